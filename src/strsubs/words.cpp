// Words and scanning: the first word of a line, whitespace and tab scanners, a
// case-blind search and the last component of a path.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "strsubs.h"

namespace {

bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace

extern "C" int first_word(char *string, char *xword, char *xrest) {
  // The private copy lets the caller pass string again as xword or xrest.
  const std::size_t len = std::strlen(string);
  char *copy = static_cast<char *>(std::calloc(len + 1, 1));
  if (copy == nullptr) {
    std::printf("strdup fails\n%s\n", string);
    fatalx("first_word... strdup fails\n");
  }
  std::memcpy(copy, string, len);
  xword[0] = '\0';
  xrest[0] = '\0';

  int result = 0;
  char *word = copy;
  while (*word != '\0' && is_white(*word)) ++word;
  if (*word != '\0') {
    char *end = word;
    while (*end != '\0' && !is_white(*end)) ++end;
    char *rest = end;
    while (*rest != '\0' && is_white(*rest)) ++rest;
    *end = '\0';
    std::strcpy(xword, word);
    result = 1;
    if (*rest != '\0') {
      std::strcpy(xrest, rest);
      result = 2;
    }
  }
  std::free(copy);
  return result;
}

extern "C" char *fwhite(char *ss) {
  for (; *ss != '\0'; ++ss) {
    if (is_white(*ss)) return ss;
  }
  return nullptr;
}

extern "C" char *fnwhite(char *ss) {
  if (ss == nullptr) fatalx("fnwhite: logic bug\n");
  for (; *ss != '\0'; ++ss) {
    if (!is_white(*ss)) return ss;
  }
  return nullptr;
}

extern "C" char *ftab(char *ss) { return std::strchr(ss, '\t'); }

extern "C" char *strstrx(char *s1, char *s2) {
  for (char *start = s1;; ++start) {
    std::size_t k = 0;
    while (s2[k] != '\0' && start[k] != '\0' && lower(start[k]) == lower(s2[k])) ++k;
    if (s2[k] == '\0') return start;
    if (*start == '\0') return nullptr;
  }
}

extern "C" char *lastff(char *sss) {
  char *slash = std::strrchr(sss, '/');
  return slash != nullptr ? slash + 1 : sss;
}
