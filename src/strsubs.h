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

#ifdef __cplusplus
}
#endif

#endif
