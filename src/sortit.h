/* sortit: index sorting. */
#ifndef BURDEN_SORTIT_H
#define BURDEN_SORTIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Each sort puts a[0 .. len-1] in ascending order and, when ind is not null, writes
   ind[i] = the position before the sort of the element now at i. The platform sort is
   not stable: equal keys end up adjacent in no set order. A len of 0 is fatal, and a
   negative one fails at allocation (with the allocation message). */

/* ---- Index sorting ---- */

/* Sorts the doubles of a (NaNs last, in no set order among themselves). */
void sortit(double *a, int *ind, int len);
/* Sorts the ints of a. */
void isortit(int *a, int *ind, int len);
/* Sorts the len row pointers of a by their rows of rlen ints, column 0 first; only the
   pointers move. */
void ipsortit(int **a, int *ind, int len, int rlen);
/* As ipsortit, comparing the columns in ascending order of their priority order[k]
   (null: columns 0, 1, 2, ...); the order is kept for later calls of compiarr. */
void ipsortitp(int **a, int *ind, int len, int rlen, int *order);

/* ---- Row order and comparison ---- */

/* Sets the column order of later row comparisons from the priorities pp of rlen columns
   (null: natural order). */
void setorder(int *pp, int rlen);
/* -1, 0 or 1 as row a compares with row b over len columns in the current column order;
   columns beyond the order's length follow in natural order. */
int compiarr(int *a, int *b, int len);

/* ---- Permutations ---- */

/* Writes into a the inverse of the permutation b of n entries: a[b[i]] = i (the later i
   wins a repeated entry); positions b never names get -1, entries of b outside 0 .. n-1
   are ignored; a may be b. */
void invperm(int *a, int *b, int n);

/* ---- Comparisons used by the platform sort ---- */
/* Each compares the keys at two indices (pointers to int) of the copy held by the sort
   in progress, and returns -1, 0 or 1; meaningful only during that sort. */

/* Keys of sortit. */
int compit(const void *a1, const void *a2);
/* Keys of isortit. */
int icompit(const void *a1, const void *a2);
/* Rows of ipsortitp, compared with compiarr. */
int ipcompit(const void *a1, const void *a2);

#ifdef __cplusplus
}
#endif

#endif
