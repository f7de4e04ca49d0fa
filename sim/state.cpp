#include "state.h"

FILE *fout = nullptr;
int totmuts = 0;
int fixedmuts = 0;
