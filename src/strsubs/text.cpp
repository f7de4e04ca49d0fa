// Case conversion, the processor clock, string lookup and small printers.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "strsubs.h"
#include "strsubs/newcopy.h"

// Converts in place. The cast matters because toupper is undefined for negative values other than
// EOF.
extern "C" void mkupper(char *sx) {
  for (; *sx != '\0'; ++sx) *sx = static_cast<char>(std::toupper(static_cast<unsigned char>(*sx)));
}

extern "C" void mklower(char *sx) {
  for (; *sx != '\0'; ++sx) *sx = static_cast<char>(std::tolower(static_cast<unsigned char>(*sx)));
}

// Processor time in seconds: POSIX fixes CLOCKS_PER_SEC at one million, whatever the real clock
// resolution.
extern "C" double clocktime(void) { return static_cast<double>(std::clock()) / 1000000.0; }

// Returns the lowest matching index, comparing case-sensitively, or -1 when nothing matches or len
// is not positive.
extern "C" int indxstring(char **namelist, int len, char *strid) {
  for (int i = 0; i < len; ++i) {
    if (std::strcmp(namelist[i], strid) == 0) return i;
  }
  return -1;
}

extern "C" void printbl(int n) {
  for (int i = 0; i < n; ++i) std::putchar(' ');
}

extern "C" void printnl(void) { std::putchar('\n'); }

// Source first, destination second; pointers already in sb are overwritten without being freed.
extern "C" void copystrings(char **sa, char **sb, int n) {
  for (int i = 0; i < n; ++i) sb[i] = burden::newcopy(sa[i]);
}

extern "C" void printstrings(char **ss, int n) {
  for (int i = 0; i < n; ++i) std::printf("%s\n", ss[i]);
}
