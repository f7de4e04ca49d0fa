// Copies, reversals, permutations, compaction and swaps.
#include <cstring>
#include <vector>

#include "testing.h"
#include "vsubs.h"

namespace {

using V = std::vector<double>;
using IV = std::vector<int>;

// These three calls take source, destination and count, the reverse of the destination-first order
// of revarr and fliparr. The fourth slot of y lies past the count and has to keep its 0.
TEST(VsubsCopies, CopiesTakeTheSourceFirst) {
  V x = {1, 2, 3}, y(4, 0.0);
  copyarr(x.data(), y.data(), 3);
  EXPECT_EQ(y, (V{1, 2, 3, 0}));
  EXPECT_EQ(x, (V{1, 2, 3}));
  IV ix = {4, 5}, iy(2, 0);
  copyiarr(ix.data(), iy.data(), 2);
  EXPECT_EQ(iy, (IV{4, 5}));
  copyiarr(ix.data(), iy.data(), 0);
  int p = 1, q = 2;
  int *src[2] = {&p, &q}, *dst[2] = {nullptr, nullptr};
  copyiparr(src, dst, 2);
  EXPECT_EQ(dst[0], &p);
  EXPECT_EQ(dst[1], &q);
}

TEST(VsubsCopies, ReversalsInPlaceAndIntoAnotherArray) {
  V a = {1, 2, 3, 4};
  // Input and output are the same array, so a value must be saved before its slot is overwritten.
  // Plain copying from the far end would give {4, 3, 3, 4}.
  revarr(a.data(), a.data(), 4);
  EXPECT_EQ(a, (V{4, 3, 2, 1}));
  V one = {7}, none = {8};
  revarr(one.data(), one.data(), 1);
  revarr(none.data(), none.data(), 0);
  revarr(none.data(), none.data(), -2);
  EXPECT_EQ(one, (V{7}));
  EXPECT_EQ(none, (V{8}));

  V b = {1, 2, 3}, out(3);
  fliparr(out.data(), b.data(), 3);
  EXPECT_EQ(out, (V{3, 2, 1}));
  EXPECT_EQ(b, (V{1, 2, 3}));
  revarr(out.data(), b.data(), 3);  // the same operation, destination first
  EXPECT_EQ(out, (V{3, 2, 1}));

  IV ia = {1, 2, 3, 4, 5};
  reviarr(ia.data(), ia.data(), 5);
  EXPECT_EQ(ia, (IV{5, 4, 3, 2, 1}));
  IV ib(5);
  flipiarr(ib.data(), ia.data(), 5);
  EXPECT_EQ(ib, (IV{1, 2, 3, 4, 5}));
  // A count of 2 reverses just the first pair; the other three elements stay in place.
  flipiarr(ib.data(), ib.data(), 2);
  EXPECT_EQ(ib, (IV{2, 1, 3, 4, 5}));
  std::vector<unsigned int> u = {1, 4000000000u, 3};
  revuiarr(u.data(), u.data(), 3);
  EXPECT_EQ(u, (std::vector<unsigned int>{3, 4000000000u, 1}));
}

// Element i of the result is old element ind[i]. With {2, 0, 1}, slot 0 takes old element 2,
// giving {30, 10, 20}; scattering to ind[i] instead would give {20, 30, 10}. An index may repeat,
// as {0, 0, 0} shows, so the old values have to survive until all slots are filled.
TEST(VsubsCopies, PermutationsGatherThroughTheIndex) {
  struct {
    IV ind;
    V want;
  } cases[] = {
      {{2, 0, 1}, {30, 10, 20}},
      {{0, 0, 0}, {10, 10, 10}},
      {{0, 1, 2}, {10, 20, 30}},
      {{2, 1, 0}, {30, 20, 10}},
  };
  for (const auto &t : cases) {
    V a = {10, 20, 30};
    IV ind = t.ind;
    dpermute(a.data(), ind.data(), 3);
    EXPECT_EQ(a, t.want);
    // The range constructor converts the expected doubles to int, which is exact for these values.
    IV ia = {10, 20, 30}, want(t.want.begin(), t.want.end());
    ipermute(ia.data(), ind.data(), 3);
    EXPECT_EQ(ia, want);
  }
  // The pointer forms move the row pointers, not the rows.
  double r0[1] = {0}, r1[1] = {1}, r2[1] = {2};
  double *rows[3] = {r0, r1, r2};
  IV ind = {1, 2, 0};
  dppermute(rows, ind.data(), 3);
  EXPECT_EQ(rows[0], r1);
  EXPECT_EQ(rows[1], r2);
  EXPECT_EQ(rows[2], r0);
  EXPECT_EQ(r0[0], 0.0);
  int i0 = 0, i1 = 1;
  int *irows[2] = {&i0, &i1};
  IV swapind = {1, 0};
  ippermute(irows, swapind.data(), 2);
  EXPECT_EQ(irows[0], &i1);
  EXPECT_EQ(irows[1], &i0);
  double untouched = 5;
  dpermute(&untouched, ind.data(), 0);
  EXPECT_EQ(untouched, 5.0);
}

TEST(VsubsCopies, IdentityPermutation) {
  // The array has one slot more than the count, so the final -1 shows where idperm stops.
  IV a(5, -1);
  idperm(a.data(), 4);
  EXPECT_EQ(a, (IV{0, 1, 2, 3, -1}));
}

TEST(VsubsCopies, CompactionByKeepMask) {
  V b = {1, 2, 3}, a(3, 0.0);
  IV x = {0, -1, 5};
  // A mask entry of 0 or above keeps its element and a negative one drops it. Here 0 and 5 keep
  // the values 1 and 3, the result is the number kept, and the output slot after them is not
  // written.
  EXPECT_EQ(stripit(a.data(), b.data(), x.data(), 3), 2);
  EXPECT_EQ(a, (V{1, 3, 0}));
  IV drop = {-1, -2, -3};
  V c(3, 9.0);
  EXPECT_EQ(stripit(c.data(), b.data(), drop.data(), 3), 0);
  EXPECT_EQ(c, (V{9, 9, 9}));
  // In place.
  V d = {1, 2, 3, 4};
  IV keep = {-1, 0, -1, 0};
  // Kept elements move towards the front: 2 goes to slot 0 and 4 to slot 1. The assertions look no
  // further than the returned count.
  EXPECT_EQ(stripit(d.data(), d.data(), keep.data(), 4), 2);
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[1], 4.0);

  IV ib = {7, 8, 9};
  EXPECT_EQ(istripit(ib.data(), ib.data(), x.data(), 3), 2);
  EXPECT_EQ(ib[0], 7);
  EXPECT_EQ(ib[1], 9);

  char s0[] = "a", s1[] = "b", s2[] = "c";
  char *names[3] = {s0, s1, s2}, *kept[3] = {nullptr, nullptr, nullptr};
  IV mask = {-1, 0, 0};
  EXPECT_EQ(cstripit(kept, names, mask.data(), 3), 2);
  EXPECT_EQ(kept[0], s1);  // the pointers are copied, not the text
  EXPECT_EQ(kept[1], s2);
  EXPECT_EQ(kept[2], nullptr);
}

TEST(VsubsCopies, Swaps) {
  double p = 1.5, q = -2;
  swap(&p, &q);
  EXPECT_EQ(p, -2.0);
  EXPECT_EQ(q, 1.5);
  int i = 3, j = 4;
  iswap(&i, &j);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(j, 3);
  char s[] = "abc";
  cswap(&s[0], &s[2]);
  EXPECT_STREQ(s, "cba");
}

}  // namespace
