// Splitting a line into words or fields.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal/alloc.h"
#include "strsubs.h"
#include "strsubs/newcopy.h"

namespace {

bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies strin into bigbuff after checking that it fits with its terminator.
void copy_into(const char *strin, char *bigbuff, int bigbufflen, const char *message) {
  const std::size_t len = std::strlen(strin);
  // The sign is tested first, because a negative size converted to size_t would look huge and
  // pass. A line of 5 characters needs at least 6 bytes.
  if (bigbufflen <= 0 || len >= static_cast<std::size_t>(bigbufflen)) fatalx("%s", message);
  std::memcpy(bigbuff, strin, len + 1);
}

// Runs one of the buffer splitters on a private buffer and stores new copies of the words.
template <typename Split>
int split_to_copies(char *strin, char **spt, int maxpt, Split split) {
  const int bufflen = static_cast<int>(std::strlen(strin)) + 1;
  char *buff = burden::zalloc<char>(bufflen);
  char **words = burden::zalloc<char *>(maxpt > 0 ? maxpt : 0);  // no words kept for maxpt < 1
  const int n = split(strin, words, maxpt, buff, bufflen);
  // The words point into buff, so they are copied before it is freed.
  for (int i = 0; i < n; ++i) spt[i] = burden::newcopy(words[i]);
  std::free(words);
  std::free(buff);
  return n;
}

}  // namespace

// The stored words point into bigbuff, so they last only as long as its contents. Runs of
// whitespace yield no empty words.
extern "C" int splitupwxbuff(char *strin, char **spt, int maxpt, char *bigbuff, int bigbufflen) {
  copy_into(strin, bigbuff, bigbufflen, "(splitupwxbuff) overflow\n");
  char *s = bigbuff;
  while (*s != '\0' && is_white(*s)) ++s;
  if (*s == '\0') return 0;
  int n = 0;
  char *word = s;
  for (; *s != '\0'; ++s) {
    if (!is_white(*s)) continue;
    if (n >= maxpt) return n;  // the words after the first maxpt are dropped
    *s = '\0';
    // On a second whitespace character in a row, word equals s and nothing is stored.
    if (s > word) spt[n++] = word;
    word = s + 1;
  }
  // A word that runs to the end of the line is still pending here; after trailing whitespace, word
  // sits on the terminator.
  if (n < maxpt && *word != '\0') spt[n++] = word;
  return n;
}

// Leading separators are skipped, but each later one ends a field: with ':' the line "::a::b:"
// gives "a", "", "b" and "".
extern "C" int splitupxbuff(char *strin, char **spt, int maxpt, char splitc, char *bigbuff,
                            int bigbufflen) {
  copy_into(strin, bigbuff, bigbufflen, "(splitupxbuff) overflow\n");
  char *s = bigbuff;
  while (*s != '\0' && *s == splitc) ++s;
  if (*s == '\0') return 0;
  int n = 0;
  char *field = s;
  for (;; ++s) {
    const bool end = *s == '\0';
    if (!end && *s != splitc) continue;
    // Too many fields are fatal here, where splitupwxbuff drops them; the empty field after a
    // trailing separator counts too.
    if (n >= maxpt) fatalx("overflow\n");
    *s = '\0';
    spt[n++] = field;
    if (end) return n;
    field = s + 1;
  }
}

extern "C" int splitup(char *strin, char **spt, int maxpt) {
  return split_to_copies(strin, spt, maxpt, [](char *in, char **out, int maxout, char *buff, int len) {
    return splitupwxbuff(in, out, maxout, buff, len);
  });
}

extern "C" int splitupx(char *strin, char **spt, int maxpt, char splitc) {
  return split_to_copies(strin, spt, maxpt,
                         [splitc](char *in, char **out, int maxout, char *buff, int len) {
                           return splitupxbuff(in, out, maxout, splitc, buff, len);
                         });
}

extern "C" int oldsplitup(char *strin, char **spt, int maxpt) {
  const std::size_t len = std::strlen(strin);
  // Each word is staged in the scratch buffer before it is copied out.
  char *scratch = burden::zalloc<char>(static_cast<int>(2 * len));
  int n = 0;
  char *s = strin;
  while (n < maxpt) {
    s = fnwhite(s);
    if (s == nullptr) break;
    char *end = fwhite(s);
    const std::size_t wlen = end != nullptr ? static_cast<std::size_t>(end - s) : std::strlen(s);
    // A nonempty line makes 2 * len at least len + 1, enough for its longest word and the
    // terminator.
    std::memcpy(scratch, s, wlen);
    scratch[wlen] = '\0';
    spt[n++] = burden::newcopy(scratch);
    if (end == nullptr) break;
    s = end;
  }
  std::free(scratch);
  return n;
}

// Cuts at the first separator only: with ':' "a:b:c" gives "a" and "b:c", while "a:" gives "a" and
// null and returns 1.
extern "C" int split1(char *strin, char **strpt, char splitc) {
  // Given '\0', strchr would find the terminator and at[1] would lie past the string, so that case
  // counts as no separator.
  const char *at = splitc != '\0' ? std::strchr(strin, splitc) : nullptr;
  if (at == nullptr) {
    strpt[0] = burden::newcopy(strin);
    strpt[1] = nullptr;
    return 1;
  }
  strpt[0] = burden::newcopy(strin, static_cast<std::size_t>(at - strin));
  if (at[1] == '\0') {
    strpt[1] = nullptr;
    return 1;
  }
  strpt[1] = burden::newcopy(at + 1);
  return 2;
}
