// The Tracy-Widom table built into the library: the text of data/twtable, compiled in from a
// source generated at build time. Internal to the library.
#ifndef BURDEN_BUILTIN_TWTABLE_H
#define BURDEN_BUILTIN_TWTABLE_H

#include <cstddef>

namespace burden {

extern const char kBuiltinTwtable[];      // the file's text, NUL-terminated
extern const std::size_t kBuiltinTwtableSize;  // its length in bytes, without the NUL

}  // namespace burden

#endif
