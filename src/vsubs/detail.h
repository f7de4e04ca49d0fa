// Helpers shared by the vsubs sources.
#ifndef BURDEN_VSUBS_DETAIL_H
#define BURDEN_VSUBS_DETAIL_H

#include <type_traits>

#include "internal/alloc.h"

namespace burden {
namespace vsubs_detail {

// A scratch vector of n elements; a negative count, which processes nothing, gets an
// empty block instead of an allocation failure.
template <typename T>
T *scratch(int n) {
  return burden::zalloc<T>(n > 0 ? n : 0);
}

// Integer arithmetic: no overflow test is made, and a result that does not fit wraps
// around in two's complement (done in the unsigned type, so it is defined).

template <typename T>
T add(T x, T y) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(x) + static_cast<U>(y));
  } else {
    return x + y;
  }
}

template <typename T>
T sub(T x, T y) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(x) - static_cast<U>(y));
  } else {
    return x - y;
  }
}

template <typename T>
T mul(T x, T y) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(x) * static_cast<U>(y));
  } else {
    return x * y;
  }
}

}  // namespace vsubs_detail
}  // namespace burden

#endif
