// Element counts of flat matrices, checked, internal to the library: the units that
// allocate or index an m x n matrix (vsubs, linsubs, gds) take its count from here.
#ifndef BURDEN_VSUBS_COUNTS_H
#define BURDEN_VSUBS_COUNTS_H

#include "strsubs.h"

namespace burden {

// m * n for dimensions that are not negative; a product beyond the int range, in which
// the library counts elements, is fatal, with name opening the message.
inline int element_count(int m, int n, const char *name) {
  int count;
  if (__builtin_mul_overflow(m, n, &count))
    fatalx("(%s) %d x %d elements are more than an int counts\n", name, m, n);
  return count;
}

// The same, with a negative dimension fatal too.
inline int checked_count(int m, int n, const char *name) {
  if (m < 0 || n < 0) fatalx("(%s) bad dimensions: %d %d\n", name, m, n);
  return element_count(m, n, name);
}

}  // namespace burden

#endif
