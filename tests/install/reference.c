/* The first deviates of hello.c computed from the platform's srandom()/random():
   three uniforms (coarse part, then fine part scaled by 2^-31 - 2^-52) and three
   residues (reduced by 2^30 - 1, then by 1000). Built with the C library only. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  unsigned int seed = argc > 1 ? (unsigned int) strtoul(argv[1], NULL, 10) : 7u;
  const double eps = 0.9999999999999998 - 0.9999999995343387;
  int i;
  srandom(seed);
  for (i = 0; i < 3; i++) {
    double x = (double) (random() % 2147483647L) / 2147483647.0;
    double y = (double) (random() % 2147483647L) / 2147483647.0;
    double fine = eps * y;
    printf("drand2 %.17g\n", x + fine);
  }
  for (i = 0; i < 3; i++) printf("ranmod %ld\n", (random() % 1073741823L) % 1000L);
  return 0;
}
