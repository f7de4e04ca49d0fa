// Text output of flat matrices and of long strings.
#include <cstdio>
#include <cstring>

#include "vsubs.h"

namespace {

// Each row: the elements in fmt (which ends in a space), "  ...\n" after every w-th element
// that is not the row's last, then "\n". A width below 1 never breaks a row.
template <typename T>
void print_rows(FILE *f, const T *a, int m, int n, int w, const char *fmt) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      std::fprintf(f, fmt, a[i * n + j]);
      if (w >= 1 && (j + 1) % w == 0 && j < n - 1) std::fputs("  ...\n", f);
    }
    std::fputs("\n", f);
  }
}

constexpr int kDoubleWidth = 5;
constexpr int kIntWidth = 10;

}  // namespace

extern "C" {

void printmatwfile(double *a, int m, int n, int w, FILE *fff) { print_rows(fff, a, m, n, w, "%9.3f "); }

void printmatfile(double *a, int m, int n, FILE *fff) { printmatwfile(a, m, n, kDoubleWidth, fff); }

void printmatw(double *a, int m, int n, int w) { printmatwfile(a, m, n, w, stdout); }

void printmat(double *a, int m, int n) { printmatw(a, m, n, kDoubleWidth); }

void printmatwl(double *a, int m, int n, int w) { print_rows(stdout, a, m, n, w, "%15.9f "); }

void printmatl(double *a, int m, int n) { printmatwl(a, m, n, kDoubleWidth); }

void printmatwf(double *a, int m, int n, int w, char *format) {
  if (format == nullptr) {
    printmatw(a, m, n, w);
    return;
  }
  print_rows(stdout, a, m, n, w, format);
}

void printimatw(int *a, int m, int n, int w) { print_rows(stdout, a, m, n, w, "%5d "); }

void printimat(int *a, int m, int n) { printimatw(a, m, n, kIntWidth); }

void printimatl(int *a, int m, int n) { print_rows(stdout, a, m, n, kIntWidth, "%10d "); }

void printstring(char *ss, int w) {
  const int len = static_cast<int>(std::strlen(ss));
  const int piece = w >= 1 ? w : len;
  for (int pos = 0; pos < len; pos += piece) std::printf("%.*s\n", piece, ss + pos);
}

}  // extern "C"
