/* vsubs: vector and array utilities. */
#ifndef BURDEN_VSUBS_H
#define BURDEN_VSUBS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
