// The table readers over an open stream, internal to the library: the same line reading,
// splitting and number conversion as numlines and getxx, for text that is not a named file.
#ifndef BURDEN_TABLES_H
#define BURDEN_TABLES_H

#include <cstdio>

namespace burden {

// As numlines, over fff from its current place to its end; routine and name are for messages.
int numlines_stream(FILE *fff, const char *routine, const char *name);

// As getxx, over fff from its current place to its end; the stream is left open.
int getxx_stream(double **xx, int maxrow, int numcol, FILE *fff, const char *routine, const char *name);

}  // namespace burden

#endif
