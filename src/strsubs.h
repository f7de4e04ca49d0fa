/* strsubs: fatal errors, the seed, and text utilities. */
#ifndef BURDEN_STRSUBS_H
#define BURDEN_STRSUBS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define BURDEN_NORETURN __attribute__((noreturn))
#define BURDEN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define BURDEN_NORETURN
#define BURDEN_PRINTF(f, a)
#endif

/* ---- Fatal errors ---- */

/* Never returns: flushes stdout, writes "fatalx:\n" and the formatted message
   (at most 9999 characters) to stderr, and aborts. */
void fatalx(const char *fmt, ...) BURDEN_NORETURN BURDEN_PRINTF(1, 2);

/* ---- Seed ---- */

/* A seed from the process id, the user id and the clock tick count; callers pass
   its low 32 bits to the stream's seeding function. */
long seednum(void);

/* ---- Line splitting ---- */
/* Splitters fill spt[0 .. count-1] and return the count. Whitespace is that of the
   default locale, so a trailing newline separates words but is an ordinary character
   to the separator splitters. */

/* Number of whitespace-separated words of strin, cut in place in a copy held in bigbuff
   (pointers into bigbuff); words after the first maxpt are dropped. Fatal if
   strlen(strin) >= bigbufflen. */
int splitupwxbuff(char *strin, char **spt, int maxpt, char *bigbuff, int bigbufflen);
/* Number of splitc-separated fields of strin (leading splitc skipped, empty fields
   kept), pointers into bigbuff; fatal on more than maxpt fields or a line that does not
   fit bigbuff. */
int splitupxbuff(char *strin, char **spt, int maxpt, char splitc, char *bigbuff,
                 int bigbufflen);
/* Number of whitespace-separated words, stored as new copies (release with freeup). */
int splitup(char *strin, char **spt, int maxpt);
/* Number of splitc-separated fields, stored as new copies; fatal beyond maxpt fields. */
int splitupx(char *strin, char **spt, int maxpt, char splitc);
/* Number of whitespace-separated words as new copies: the older scanner, same results
   as splitup. */
int oldsplitup(char *strin, char **spt, int maxpt);
/* 2 if strin has a splitc followed by text (strpt[0] the part before, strpt[1] the part
   after, both new copies); otherwise 1, with strpt[0] a copy of the part before a final
   splitc or of the whole line, and strpt[1] null. Any line length. */
int split1(char *strin, char **strpt, char splitc);

/* ---- Words and scanning ---- */

/* 0 for a blank string, 1 for a single word (copied into xword), 2 when text follows the
   word (copied from its first non-blank character, to the end, into xrest). string may be
   one of xword or xrest. The caller sizes xword and xrest for strlen(string) + 1. */
int first_word(char *string, char *xword, char *xrest);
/* First whitespace character of ss, or null. */
char *fwhite(char *ss);
/* First character of ss that is not whitespace, or null; fatal for a null ss. */
char *fnwhite(char *ss);
/* First tab of ss, or null. */
char *ftab(char *ss);
/* First place in s1 where s2 occurs regardless of case, or null. */
char *strstrx(char *s1, char *s2);
/* The part of sss after its last '/', or sss itself. */
char *lastff(char *sss);

/* ---- Release, trimming and joining ---- */
/* The joiners empty sxout first; the caller gives sxout room for the whole result. */

/* Releases strpt[numpt-1] down to strpt[0] where not null, and nulls them. */
void freeup(char **strpt, int numpt);
/* Releases *ss if it is not null and nulls it. */
void freestring(char **ss);
/* Removes every trailing c from sss. */
void striptrail(char *sss, char c);
/* Removes one trailing newline, if there is one. */
void chomp(char *cc);
/* sxout = spt[0] spt[1] ... spt[n-1], nothing between them. */
void catx(char *sxout, char **spt, int n);
/* sxout = the n strings with one space between consecutive ones. */
void catxx(char *sxout, char **spt, int n);
/* sxout = the n strings with c between consecutive ones. */
void catxc(char *sxout, char **spt, int n, char c);

/* ---- Substitution ---- */

/* Number of replacements of inx by outx in *ap (an allocated string, replaced by a new
   one); fatal when more than 50 replacements are called for. */
int substring(char **ap, char *inx, char *outx);
/* As substring, niter being the replacements already made; fatal if niter > 50. */
int substringx(char **ap, char *inx, char *outx, int niter);

/* ---- Table readers ---- */
/* Whitespace-separated text tables: lines of any length, at most 50 fields taken per
   line, blank lines and lines whose first field starts with '#' skipped. A line with too few fields is skipped and reported on stdout
   (the first 9 per call). Field j of row r goes to column j at index r. Fatal when a
   data line arrives with maxrow rows stored. A null fname reads stdin, left open.
   Numbers are read with atof/atoi, unchecked. With numcol above 50 (49 for the readers
   whose rows start with a name) every data line is too short and is skipped. A read error
   is fatal, naming the reader and the file, and so is a line longer than an int counts. */

/* Number of rows read; xx[j][r] = field j of row r, for j < numcol. */
int getxx(double **xx, int maxrow, int numcol, char *fname);
/* Number of rows read; (*pnames)[j][r] = a new copy of field j, for j < numcol. */
int getnames(char ****pnames, int maxrow, int numcol, char *fname);
/* Number of rows read; (*pnames)[r] = a copy of field 0 (none kept if pnames is null),
   xx[j][r] = field j + 1. */
int getxxnames(char ***pnames, double **xx, int maxrow, int numcol, char *fname);
/* As getxxnames from the open stream fff (not null), which is left open. */
int getxxnamesf(char ***pnames, double **xx, int maxrow, int numcol, FILE *fff);
/* Number of rows read; (*pnames)[r] = a copy of field 0, jj[j][r] = field j + 1 as int. */
int getjjnames(char ***pnames, int **jj, int maxrow, int numcol, char *fname);
/* Number of rows read; ss[r] = a copy of field 0; ss must hold every data line. */
int getss(char **ss, char *fname);

/* ---- Table counting ---- */

/* As the readers read a file (a read error is fatal), without storing anything. */

/* Number of data lines (neither blank nor comments) of the named file. */
int numlines(char *name);
/* Number of fields (at most 50) of the first data line of the named file, 0 if none. */
int numcols(char *name);

/* ---- Files and paths ---- */

/* Opens name with mode type into *fff; on failure reports on stdout and ends the process. */
void openit(char *name, FILE **fff, char *type);
/* Writes fname, or dirname/fname unless dirname is null or fname is absolute, into
   outname of maxstr characters; fatal if it does not fit. */
void makedfn(char *dirname, char *fname, char *outname, int maxstr);
/* Removes the file, leaving its permissions alone: 0 on success, -1 on failure. */
int ridfile(char *fname);

/* ---- Nucleotides ---- */
/* Codes A = 0, C = 1, G = 2, T = 3; the complement of code c is 3 - c. */

/* 'A', 'C', 'G' or 'T' for 0 .. 3, '?' otherwise. */
char num2base(int num);
/* 0 .. 3 for A, C, G, T in either case, -1 otherwise. */
int base2num(char c);
/* Complement of an upper-case A, C, G or T; any other character unchanged. */
char compbase(char x);
/* Writes the reverse complement of sin into sout (case kept, other characters as they
   are); sout may be sin. */
void crevcomp(char *sout, char *sin);
/* Number of bases (1 to 4) an upper-case IUB code stands for, 0 for a non-code; if aa is
   not null it receives those bases (room for 5 characters). */
int iubdekode(char *aa, char iub);
/* 1 if iub is one of the sixteen IUB codes, else 0. */
int isiub(char iub);

/* ---- Number strings ---- */

/* The len (0 to 99) lowest base-base (2 to 208) digits of a >= 0, with leading zeros,
   digit d written as '0' + d; a buffer of its own, valid until the next call. Any other
   len, base or a is fatal. */
char *int_string(int a, int len, int base);
/* The len (0 to 99) lowest binary digits of a >= 0; a buffer of its own, valid until the
   next call. Any other len or a is fatal. */
char *binary_string(int a, int len);
/* Value of a string of '0' and '1' read as a binary number; fatal on any other character
   and on a value that does not fit an int (more than 31 digits from the first 1). */
int string_binary(char *sx);
/* cc - '0'. */
int char2int(char cc);
/* The character x + '0' (the low 8 bits of the sum, for any x). */
char int2char(int x);
/* 1 if c is a decimal digit, '+' or '-', else 0. */
int KVisnumber(char c);
/* 1 if str is an optional leading sign, digits and at most one '.', else 0. */
int isnumword(char *str);

/* ---- Text utilities ---- */

/* Converts sx to upper case in place. */
void mkupper(char *sx);
/* Converts sx to lower case in place. */
void mklower(char *sx);
/* Processor time used so far, in seconds. */
double clocktime(void);
/* Index of the first of the len strings equal to strid, or -1. */
int indxstring(char **namelist, int len, char *strid);
/* Writes n spaces (none for n <= 0) to stdout. */
void printbl(int n);
/* Writes one newline to stdout. */
void printnl(void);
/* sb[i] = a new copy of sa[i], for i < n. */
void copystrings(char **sa, char **sb, int n);
/* Writes each of the n strings to stdout, each followed by a newline. */
void printstrings(char **ss, int n);

#ifdef __cplusplus
}
#endif

#endif
