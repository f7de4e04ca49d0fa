// Index sorting: the data is copied aside and an index array is sorted against the copy,
// so each element moves once and the permutation applied comes back to the caller.
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "internal/alloc.h"
#include "sortit.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

double *ttt = nullptr;   // keys of the sortit in progress
int *ittt = nullptr;     // keys of the isortit in progress
int **pttt = nullptr;    // rows of the ipsortitp in progress
int plen = 0;            // row length of the column order
int *porder = nullptr;   // column order of row comparisons; null means 0, 1, 2, ...

// A strict weak order, as the platform sort needs: a NaN compares above every number and
// equal to another NaN.
template <typename T>
int compare(T x, T y) {
  if (x < y) return -1;
  if (x > y) return 1;
  if constexpr (std::is_floating_point_v<T>) {
    const bool xnan = std::isnan(x), ynan = std::isnan(y);
    if (xnan != ynan) return xnan ? 1 : -1;
  }
  return 0;
}

int index_at(const void *p) { return *static_cast<const int *>(p); }

int *identity_index(int len) {
  int *index = burden::zalloc<int>(len);
  for (int i = 0; i < len; ++i) index[i] = i;
  return index;
}

// Hands the index array back to the caller if asked, and releases it.
void return_index(int *index, int *ind, int len) {
  if (ind != nullptr) copyiarr(index, ind, len);
  std::free(index);
}

}  // namespace

extern "C" int compit(const void *a1, const void *a2) {
  return compare(ttt[index_at(a1)], ttt[index_at(a2)]);
}

extern "C" int icompit(const void *a1, const void *a2) {
  return compare(ittt[index_at(a1)], ittt[index_at(a2)]);
}

extern "C" int ipcompit(const void *a1, const void *a2) {
  return compiarr(pttt[index_at(a1)], pttt[index_at(a2)], plen);
}

namespace {

// Sorts a[0 .. len-1] by an index sorted against a copy held in keys (where the comparison
// function reads it), and hands the permutation to ind; name goes into the empty-array message.
template <typename T>
void sort_by_index(T *a, int *ind, int len, T *&keys, int (*compar)(const void *, const void *),
                   const char *name) {
  if (len == 0) fatalx("(%s) len = 0\n", name);
  keys = burden::zalloc<T>(len);
  int *index = identity_index(len);
  for (int i = 0; i < len; ++i) keys[i] = a[i];
  std::qsort(index, static_cast<std::size_t>(len), sizeof(int), compar);
  for (int i = 0; i < len; ++i) a[i] = keys[index[i]];
  std::free(keys);
  keys = nullptr;
  return_index(index, ind, len);
}

}  // namespace

extern "C" void sortit(double *a, int *ind, int len) { sort_by_index(a, ind, len, ttt, compit, "sortit"); }

extern "C" void isortit(int *a, int *ind, int len) { sort_by_index(a, ind, len, ittt, icompit, "isortit"); }

extern "C" void ipsortit(int **a, int *ind, int len, int rlen) { ipsortitp(a, ind, len, rlen, nullptr); }

extern "C" void ipsortitp(int **a, int *ind, int len, int rlen, int *order) {
  if (len == 0) fatalx("(ipsortit) len = 0\n");
  pttt = burden::zalloc<int *>(len);
  int *index = burden::zalloc<int>(len);
  setorder(order, rlen);
  for (int i = 0; i < len; ++i) {
    if (a[i] == nullptr) fatalx("(ipsortit) array pointer %d NULL\n", i);
    index[i] = i;
  }
  copyiparr(a, pttt, len);
  std::qsort(index, static_cast<std::size_t>(len), sizeof(int), ipcompit);
  for (int i = 0; i < len; ++i) a[i] = pttt[index[i]];
  return_index(index, ind, len);
  std::free(pttt);
  pttt = nullptr;
}

extern "C" void setorder(int *pp, int rlen) {
  if (plen > 0 && porder != nullptr) {
    std::free(porder);
    porder = nullptr;
  }
  if (pp == nullptr) {
    porder = nullptr;
    plen = rlen;
    return;
  }
  porder = burden::zalloc<int>(rlen);
  int *priority = burden::zalloc<int>(rlen);
  copyiarr(pp, priority, rlen);
  isortit(priority, porder, rlen);  // porder[i] = the column with the i-th smallest priority
  std::free(priority);
  plen = rlen;
}

extern "C" int compiarr(int *a, int *b, int len) {
  for (int i = 0; i < len; ++i) {
    const int k = porder != nullptr && i < plen ? porder[i] : i;
    if (a[k] < b[k]) return -1;
    if (a[k] > b[k]) return 1;
  }
  return 0;
}

extern "C" void invperm(int *a, int *b, int n) {
  if (n == 0) return;
  int *t = burden::zalloc<int>(n);
  ivclear(t, -1, n);
  for (int i = 0; i < n; ++i) {
    if (b[i] >= 0 && b[i] < n) t[b[i]] = i;
  }
  copyiarr(t, a, n);
  std::free(t);
}
