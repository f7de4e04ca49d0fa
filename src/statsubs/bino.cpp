#include <climits>
#include <cmath>

#include "statsubs.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

// bcotable[i][j] = i choose j for 0 <= j <= i < bcosize; bcosize -1 means no table.
double **bcotable = nullptr;
int bcosize = -1;

}  // namespace

extern "C" void setbino(int maxbco) {
  if (maxbco < bcosize) return;  // already covered
  // maxbco + 1 rows must be a count an int holds.
  if (maxbco == INT_MAX) fatalx("(setbino) bad parameters: %d\n", maxbco);
  if (bcosize >= 0) destroy_bino();
  bcotable = initarray_2Ddouble(maxbco + 1, maxbco + 1, 0.0);
  bcosize = maxbco + 1;
  for (int i = 0; i <= maxbco; ++i) {
    for (int j = 0; j <= i; ++j) bcotable[i][j] = std::exp(logbino(i, j));
  }
}

extern "C" double bino(int a, int b) {
  // b > a comes first, so it answers 0 even for negative arguments and without a table.
  if (b > a) return 0.0;
  if (a < 0 || b < 0) fatalx("bad bino\n");
  if (a >= bcosize) fatalx("bino overflow %d %d\n", a, bcosize - 1);
  return bcotable[a][b];
}

extern "C" void destroy_bino(void) {
  if (bcosize < 0) return;
  free2D(&bcotable, bcosize);
  bcosize = -1;
}

extern "C" int modehprob(int n, int a, int m) {
  if (n < 0 || a < 0 || a > n || m < 0 || m > n)
    fatalx("(modehprob) bad parameters: n %d a %d m %d\n", n, a, m);
  // The sums and the product and quotient in double (the sums are exact there, and do not
  // overflow); when v is a whole number both v - 1 and v are modes and the rounding of
  // v - 0.5 picks the even one.
  const double v =
      (static_cast<double>(m) + 1.0) * (static_cast<double>(a) + 1.0) / (static_cast<double>(n) + 2.0);
  return nnint(v - 0.5);
}
