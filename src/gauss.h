/* gauss: the normal deviate. */
#ifndef BURDEN_GAUSS_H
#define BURDEN_GAUSS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
