/* A C program built against the installed burden library: seeds the stream and
   prints a few deviates, one per line, then a Tracy-Widom tail from the library's table.
   Usage: hello [SEED] (default 7). */
#include <stdio.h>
#include <stdlib.h>

#include <strsubs.h>
#include <gds.h>
#include <gauss.h>
#include <vsubs.h>
#include <sortit.h>
#include <statsubs.h>
#include <linsubs.h>

int main(int argc, char **argv) {
  unsigned int seed = argc > 1 ? (unsigned int) strtoul(argv[1], NULL, 10) : 7u;
  int i;
  ranseed(seed);
  for (i = 0; i < 3; i++) printf("drand2 %.17g\n", drand2());
  for (i = 0; i < 3; i++) printf("ranmod %d\n", ranmod(1000));
  printf("ranpoiss %.0f\n", ranpoiss(3.5));
  printf("ranbinom %d\n", ranbinom(100, 0.25));
  printf("gauss %.17g\n", gauss());
  printf("twtail %.17g\n", twtail(0.9793));
  return 0;
}
