// A new copy of a string through the library's checked allocation, internal to strsubs.
#ifndef BURDEN_STRSUBS_NEWCOPY_H
#define BURDEN_STRSUBS_NEWCOPY_H

#include <cstring>

#include "internal/alloc.h"

namespace burden {

// The first n characters of s as a new terminated string (released with free()).
inline char *newcopy(const char *s, std::size_t n) {
  char *t = zalloc<char>(static_cast<int>(n + 1));
  std::memcpy(t, s, n);
  return t;
}

inline char *newcopy(const char *s) { return newcopy(s, std::strlen(s)); }

}  // namespace burden

#endif
