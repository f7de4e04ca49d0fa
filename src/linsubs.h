/* linsubs: linear algebra. */
#ifndef BURDEN_LINSUBS_H
#define BURDEN_LINSUBS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
