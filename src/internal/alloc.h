// Checked allocation, internal to the library: every allocation goes through here.
#ifndef BURDEN_ALLOC_H
#define BURDEN_ALLOC_H

#include <cstdlib>

#include "strsubs.h"

namespace burden {

// n zero-filled elements of T; a request that cannot be met ends the process with
// the library's one allocation message, naming the count as requested.
template <typename T>
T *zalloc(int n) {
  // A negative count widens to a size no machine has; say so before asking for it.
  if (n < 0) fatalx("Unable to allocate %d unit(s) for item \n", n);
  // calloc may return a null pointer for a zero count: that is an empty block, not a failure.
  void *p = std::calloc(static_cast<std::size_t>(n), sizeof(T));
  if (p == nullptr && n != 0) fatalx("Unable to allocate %d unit(s) for item \n", n);
  return static_cast<T *>(p);
}

}  // namespace burden

#endif
