// Nucleotide codes, complements and the IUB ambiguity codes.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal/alloc.h"
#include "strsubs.h"

namespace {

// The order matters: a base and its complement sit at indexes that add up to 3 (A and T, C and G),
// which compbase and crevcomp rely on.
constexpr char kBases[] = "ACGT";

struct IubCode {
  char code;
  const char *bases;
};

constexpr IubCode kIub[] = {
    {'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},   {'M', "AC"},  {'R', "AG"},
    {'W', "AT"},  {'S', "CG"},  {'Y', "CT"},  {'K', "GT"},  {'V', "ACG"}, {'H', "ACT"},
    {'D', "AGT"}, {'B', "CGT"}, {'N', "ACGT"}, {'X', "ACGT"},
};

const IubCode *find_iub(char iub) {
  for (const IubCode &c : kIub) {
    if (c.code == iub) return &c;
  }
  return nullptr;
}

}  // namespace

extern "C" char num2base(int num) { return num >= 0 && num < 4 ? kBases[num] : '?'; }

extern "C" int base2num(char c) {
  // The cast keeps a negative char from reaching toupper, where it would be undefined.
  const int u = std::toupper(static_cast<unsigned char>(c));
  for (int i = 0; i < 4; ++i) {
    if (kBases[i] == u) return i;
  }
  return -1;
}

extern "C" char compbase(char x) {
  for (int i = 0; i < 4; ++i) {
    // Only upper case matches here, so 'a' comes back unchanged, unlike in base2num, which folds
    // case.
    if (kBases[i] == x) return kBases[3 - i];
  }
  return x;
}

extern "C" void crevcomp(char *sout, char *sin) {
  const int len = static_cast<int>(std::strlen(sin));
  // The zero-filled extra byte terminates the result.
  char *t = burden::zalloc<char>(len + 1);  // lets sout be sin
  for (int i = 0; i < len; ++i) {
    const char c = sin[i];
    const int code = base2num(c);
    char out = c;
    if (code >= 0) {
      out = num2base(3 - code);
      // num2base gives upper case only, so the case of the input is restored here: "AcN" becomes
      // "NgT", with N copied as it is.
      if (std::islower(static_cast<unsigned char>(c))) out = static_cast<char>(std::tolower(out));
    }
    t[len - 1 - i] = out;
  }
  std::strcpy(sout, t);
  std::free(t);
}

extern "C" int iubdekode(char *aa, char iub) {
  const IubCode *c = find_iub(iub);
  // An unlisted character, lower-case letters included, maps to the empty string, so aa is still
  // terminated and the count is 0.
  const char *bases = c != nullptr ? c->bases : "";
  if (aa != nullptr) std::strcpy(aa, bases);
  return static_cast<int>(std::strlen(bases));
}

extern "C" int isiub(char iub) { return find_iub(iub) != nullptr ? 1 : 0; }
