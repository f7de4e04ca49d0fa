#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sortit.h"
#include "testing.h"

namespace {

// The sort's result convention: ascending, each element taken from the position ind
// names, and ind a permutation of 0 .. n-1.
template <typename T>
void expect_sorted_by(const std::vector<T> &before, const std::vector<T> &after,
                      const std::vector<int> &ind) {
  const int n = static_cast<int>(before.size());
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  std::vector<int> seen(n, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_GE(ind[i], 0);
    ASSERT_LT(ind[i], n);
    ++seen[ind[i]];
    EXPECT_EQ(after[i], before[ind[i]]) << "position " << i;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
}

}  // namespace

TEST(Sortit, SortsDoublesAndReportsOrigins) {
  std::vector<double> a = {3.0, 1.0, 2.0};
  std::vector<int> ind(3, -7);
  sortit(a.data(), ind.data(), 3);
  EXPECT_EQ(a, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(ind, (std::vector<int>{1, 2, 0}));

  std::vector<int> rank(3);
  invperm(rank.data(), ind.data(), 3);
  EXPECT_EQ(rank, (std::vector<int>{2, 0, 1}));
}

TEST(Sortit, NullIndexAndSingleElement) {
  std::vector<double> a = {2.5, -1.0, 0.0, -1.0};
  sortit(a.data(), nullptr, 4);
  EXPECT_EQ(a, (std::vector<double>{-1.0, -1.0, 0.0, 2.5}));

  double one = 4.0;
  int ind = 9;
  sortit(&one, &ind, 1);
  EXPECT_EQ(one, 4.0);
  EXPECT_EQ(ind, 0);
}

TEST(Sortit, ManyKeysWithTiesKeepTheConvention) {
  bt::seed_stream(17);
  std::vector<double> before(500);
  for (double &x : before) x = static_cast<double>(bt::raw_value() % 40) - 20.0;
  std::vector<double> after = before;
  std::vector<int> ind(before.size());
  sortit(after.data(), ind.data(), static_cast<int>(after.size()));
  expect_sorted_by(before, after, ind);
}

TEST(Sortit, NotANumberKeysStayInTheArray) {
  const double nan = std::nan("");
  std::vector<double> a = {2.0, nan, 1.0, nan, 0.5};
  std::vector<int> ind(5);
  sortit(a.data(), ind.data(), 5);
  std::vector<int> seen(5, 0);
  for (int i : ind) ++seen[i];
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(std::count_if(a.begin(), a.end(), [](double x) { return std::isnan(x); }), 2);
}

TEST(Isortit, SortsIntsAndReportsOrigins) {
  bt::seed_stream(5);
  std::vector<int> before(300);
  for (int &x : before) x = static_cast<int>(bt::raw_value() % 50) - 25;
  std::vector<int> after = before;
  std::vector<int> ind(before.size());
  isortit(after.data(), ind.data(), static_cast<int>(after.size()));
  expect_sorted_by(before, after, ind);

  std::vector<int> b = {7, -3, 7, 0};
  isortit(b.data(), nullptr, 4);
  EXPECT_EQ(b, (std::vector<int>{-3, 0, 7, 7}));
}

TEST(Ipsortit, SortsRowPointersInColumnPriorityOrder) {
  int r0[] = {1, 5}, r1[] = {0, 9}, r2[] = {1, 2};
  int *rows[] = {r0, r1, r2};
  int order[] = {1, 0};
  int ind[3];
  ipsortitp(rows, ind, 3, 2, order);
  EXPECT_EQ(rows[0], r2);
  EXPECT_EQ(rows[1], r0);
  EXPECT_EQ(rows[2], r1);
  EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{2, 0, 1}));
  // Only the pointers moved.
  EXPECT_EQ(r0[0], 1);
  EXPECT_EQ(r0[1], 5);

  int *rows2[] = {r0, r1, r2};
  ipsortitp(rows2, ind, 3, 2, nullptr);
  EXPECT_EQ(rows2[0], r1);
  EXPECT_EQ(rows2[1], r2);
  EXPECT_EQ(rows2[2], r0);
  EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{1, 2, 0}));

  int *rows3[] = {r0, r1, r2};
  ipsortit(rows3, nullptr, 3, 2);
  EXPECT_EQ(rows3[0], r1);
  EXPECT_EQ(rows3[2], r0);
}

TEST(Ipsortit, ColumnOrderOutlivesTheSortUntilReset) {
  int x[] = {0, 9}, y[] = {1, 2};
  int *rows[] = {x, y};
  int order[] = {1, 0};
  ipsortitp(rows, nullptr, 2, 2, order);
  EXPECT_EQ(compiarr(x, y, 2), 1);  // column 1 first: 9 > 2
  ipsortit(rows, nullptr, 2, 2);
  EXPECT_EQ(compiarr(x, y, 2), -1);  // natural order again: 0 < 1
}

TEST(Compiarr, FollowsTheOrderSetBySetorder) {
  int a[] = {1, 2, 3}, b[] = {1, 3, 0}, c[] = {1, 2, 3};
  setorder(nullptr, 3);
  EXPECT_EQ(compiarr(a, b, 3), -1);
  EXPECT_EQ(compiarr(b, a, 3), 1);
  EXPECT_EQ(compiarr(a, c, 3), 0);
  int pp[] = {5, 9, 1};  // column 2 first, then 0, then 1
  setorder(pp, 3);
  EXPECT_EQ(compiarr(a, b, 3), 1);
  EXPECT_EQ(pp[0], 5);  // the priorities are not changed
  // Rows longer than the order: the remaining columns follow in natural order.
  int pq[] = {0};
  setorder(pq, 1);
  int d[] = {4, 1, 7}, e[] = {4, 1, 8};
  EXPECT_EQ(compiarr(d, e, 3), -1);
  setorder(nullptr, 0);
}

TEST(Invperm, InvertsAndMarksUnnamedPositions) {
  struct Case {
    std::vector<int> b;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{1, 2, 0}, {2, 0, 1}},
      {{1, 1, 0}, {2, 1, -1}},   // repeated entry: the later index wins
      {{0}, {0}},
      {{5, -1, 0}, {2, -1, -1}},  // entries outside 0 .. n-1 are ignored
  };
  for (const Case &c : cases) {
    std::vector<int> a(c.b.size(), 42);
    invperm(a.data(), const_cast<int *>(c.b.data()), static_cast<int>(c.b.size()));
    EXPECT_EQ(a, c.expected);
  }
  std::vector<int> same = {2, 0, 3, 1};
  invperm(same.data(), same.data(), 4);
  EXPECT_EQ(same, (std::vector<int>{1, 3, 0, 2}));
  int untouched = 8;
  invperm(&untouched, &untouched, 0);
  EXPECT_EQ(untouched, 8);
}

TEST(SortitDeath, BadLengthsAndNullRows) {
  double d[1] = {0};
  int i[1] = {0};
  int r0[] = {1}, r2[] = {2};
  int *rows[] = {r0, nullptr, r2};
  EXPECT_FATAL(sortit(d, nullptr, 0), "(sortit) len = 0\n");
  EXPECT_FATAL(isortit(i, nullptr, 0), "(isortit) len = 0\n");
  EXPECT_FATAL(ipsortit(rows, nullptr, 0, 1), "(ipsortit) len = 0\n");
  EXPECT_FATAL(ipsortit(rows, nullptr, 3, 1), "(ipsortit) array pointer 1 NULL\n");
  EXPECT_FATAL(setorder(i, 0), "(isortit) len = 0\n");
}

TEST(SortitDeath, NegativeLengthFailsAtAllocation) {
  double d[1] = {0};
  volatile int negative = -3;
  EXPECT_FATAL(sortit(d, nullptr, negative), "Unable to allocate -3 unit(s) for item \n");
}
