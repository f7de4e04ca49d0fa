/*
 * Mixes process and user ids, shifted left 15 bits, with the times() tick count.
 */
#include <sys/times.h>
#include <unistd.h>

#include "strsubs.h"

extern "C" long seednum(void) {
  struct tms tbuff;
  const long a = static_cast<long>(getpid());
  const long b = static_cast<long>(static_cast<unsigned int>(getuid()));
  const long d = static_cast<long>(times(&tbuff));
  return ((a + b) << 15) ^ d;
}
