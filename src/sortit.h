/* sortit: index sorting. */
#ifndef BURDEN_SORTIT_H
#define BURDEN_SORTIT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
