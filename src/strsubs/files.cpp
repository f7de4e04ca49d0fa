// Opening files, building paths and removing files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "strsubs.h"

namespace {
constexpr int kErrorTextSize = 256;
}  // namespace

extern "C" void openit(char *name, FILE **fff, char *type) {
  if (name == nullptr) fatalx("\n(openit) null name\n");
  FILE *f = std::fopen(name, type);
  if (f != nullptr) {
    *fff = f;
    return;
  }
  // The error text is taken before printing, which may change errno.
  char info[kErrorTextSize];
  std::snprintf(info, sizeof info, "%s", std::strerror(errno));
  std::printf("bad open %s\n", name);
  fatalx("can't open file %s of type %s\n error info: %s\n", name, type, info);
}

extern "C" void makedfn(char *dirname, char *fname, char *outname, int maxstr) {
  const bool alone = dirname == nullptr || fname[0] == '/';
  const std::size_t need = alone ? std::strlen(fname) : std::strlen(dirname) + std::strlen(fname) + 1;
  if (maxstr <= 0 || need >= static_cast<std::size_t>(maxstr)) fatalx("(makedfn) maxstr too short\n");
  if (alone) {
    std::strcpy(outname, fname);
  } else {
    std::strcpy(outname, dirname);
    std::strcat(outname, "/");
    std::strcat(outname, fname);
  }
}

extern "C" int ridfile(char *fname) {
  // Unlinking needs no permission on the file itself, so its mode is left as it is.
  return unlink(fname) == 0 ? 0 : -1;
}
