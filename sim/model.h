// The simulator's model operations and their shared state.
#ifndef BURDENSIM_MODEL_H
#define BURDENSIM_MODEL_H
#endif
