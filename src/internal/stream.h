// The one process-wide stream of raw values, internal to the library.
#ifndef BURDEN_STREAM_H
#define BURDEN_STREAM_H

#include <cstdlib>

namespace burden {

// The next raw value of the stream, 0 .. 2^31 - 1. Every deviate of the library reads
// the stream through here and nowhere else.
inline long raw_random() { return random(); }

}  // namespace burden

#endif
