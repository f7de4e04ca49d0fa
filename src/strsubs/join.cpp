// Releasing split results, trimming, joining and substring replacement.
#include <cstdlib>
#include <cstring>

#include "internal/alloc.h"
#include "strsubs.h"
#include "strsubs/newcopy.h"

namespace {

constexpr int kMaxReplacements = 50;

// Joins the n strings into sxout with sep (if not null) between consecutive ones.
void join(char *sxout, char **spt, int n, const char *sep) {
  // Every piece is appended with strcat, which needs a terminated string to start from; with n <=
  // 0 the result is just this empty string.
  sxout[0] = '\0';
  for (int i = 0; i < n; ++i) {
    if (i > 0 && sep != nullptr) std::strcat(sxout, sep);
    std::strcat(sxout, spt[i]);
  }
}

}  // namespace

extern "C" void freeup(char **strpt, int numpt) {
  // freestring nulls each slot as it goes, so null entries are skipped and a second call on the
  // same array does nothing.
  for (int i = numpt - 1; i >= 0; --i) freestring(&strpt[i]);
}

extern "C" void freestring(char **ss) {
  if (*ss == nullptr) return;
  std::free(*ss);
  *ss = nullptr;
}

extern "C" void striptrail(char *sss, char c) {
  // Each pass cuts one character: with c = '/', "a//" becomes "a/" and then "a". A string made
  // only of c ends up empty.
  for (std::size_t len = std::strlen(sss); len > 0 && sss[len - 1] == c; --len) sss[len - 1] = '\0';
}

extern "C" void chomp(char *cc) {
  const std::size_t len = std::strlen(cc);
  if (len > 0 && cc[len - 1] == '\n') cc[len - 1] = '\0';
}

extern "C" void catx(char *sxout, char **spt, int n) { join(sxout, spt, n, nullptr); }

extern "C" void catxx(char *sxout, char **spt, int n) { join(sxout, spt, n, " "); }

extern "C" void catxc(char *sxout, char **spt, int n, char c) {
  const char sep[2] = {c, '\0'};
  join(sxout, spt, n, sep);
}

extern "C" int substring(char **ap, char *inx, char *outx) { return substringx(ap, inx, outx, 0); }

extern "C" int substringx(char **ap, char *inx, char *outx, int niter) {
  // Tested before the search, so the call after a 51st replacement is fatal. This is what ends the
  // recursion when outx contains inx or inx is empty.
  if (niter > kMaxReplacements) fatalx("bad string replacement\n %s\n", *ap);
  char *old = *ap;
  char *at = std::strstr(old, inx);
  if (at == nullptr) return 0;
  const std::size_t lenin = std::strlen(inx);
  const std::size_t lenout = std::strlen(outx);
  const std::size_t before = static_cast<std::size_t>(at - old);
  char *buff = burden::zalloc<char>(static_cast<int>(std::strlen(old) + lenin + lenout + 1));
  std::memcpy(buff, old, before);
  std::memcpy(buff + before, outx, lenout);
  // Replacing "b" by "xy" in "abc" gives before = 1: "a" and "xy" are already in place, and this
  // adds "c" with its terminator. It must run before old is freed, because at points into old.
  std::strcpy(buff + before + lenout, at + lenin);
  std::free(old);
  *ap = burden::newcopy(buff);
  std::free(buff);
  // Each round searches the new string from its start, text brought in by outx included.
  return 1 + substringx(ap, inx, outx, niter + 1);
}
