// UTF-8 text: the length of each well-formed sequence, and whether a whole text is well formed.
#ifndef BURDENSIM_DEMES_UTF8_H
#define BURDENSIM_DEMES_UTF8_H

#include <cstddef>
#include <string>

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i], with its code point
// in *cp when cp is not null; 0 when none starts there (a stray or missing continuation byte,
// an overlong form, a surrogate, a code point above U+10FFFF, or i at the end).
int utf8_sequence(const std::string &s, std::size_t i, char32_t *cp = nullptr);

// Whether the whole of s is well-formed UTF-8.
bool is_utf8(const std::string &s);

#endif
