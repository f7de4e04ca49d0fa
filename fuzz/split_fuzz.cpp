// Fuzz target: the line splitters, word scanners, joiners and substitution of strsubs.
// Input layout: a separator byte, a field-limit byte, the lengths of a search text and a
// replacement text (one byte each), those two texts, then the line itself (up to its first
// NUL). The harness checks every result against a plain reference computed here, and calls
// a routine only with arguments for which it is documented to return: a line the buffer
// holds, a field limit the line does not exceed, at most 50 replacements. So any abort,
// including a fatalx, is a finding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strsubs.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> reference_words(const std::string &s) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : s) {
    if (white(c)) {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

// Fields at each splitc after the leading run of splitc; none if nothing follows that run.
std::vector<std::string> reference_fields(const std::string &s, char splitc) {
  std::size_t start = 0;
  while (start < s.size() && s[start] == splitc) ++start;
  std::vector<std::string> f;
  if (start == s.size()) return f;
  std::string cur;
  for (std::size_t i = start; i < s.size(); ++i) {
    if (s[i] == splitc) {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  f.push_back(cur);
  return f;
}

// The string substringx leaves and the replacements it makes, or -1 beyond 50.
int reference_substitution(std::string &s, const std::string &inx, const std::string &outx) {
  int n = 0;
  for (;;) {
    const std::size_t at = s.find(inx);
    if (at == std::string::npos) return n;
    if (n == 50) return -1;
    s = s.substr(0, at) + outx + s.substr(at + inx.size());
    ++n;
  }
}

// A writable, terminated copy of s on the heap, so that the sanitizers see its bounds.
struct Buffer {
  std::vector<char> b;
  Buffer(const std::string &s, std::size_t room) : b(room > s.size() ? room : s.size() + 1, '\0') {
    std::memcpy(b.data(), s.data(), s.size());
  }
  char *get() { return b.data(); }
};

void check_word_splitters(const std::string &line, int maxpt) {
  const std::vector<std::string> ref = reference_words(line);
  const std::size_t expect = ref.size() < static_cast<std::size_t>(maxpt) ? ref.size() : maxpt;
  Buffer in(line, 0);

  // In a buffer of exactly strlen + 1 characters, the smallest one accepted.
  std::vector<char> big(line.size() + 1);
  std::vector<char *> spt(maxpt + 1, nullptr);
  int n = splitupwxbuff(in.get(), spt.data(), maxpt, big.data(), static_cast<int>(big.size()));
  require(n >= 0 && static_cast<std::size_t>(n) == expect);
  for (int i = 0; i < n; ++i) {
    require(spt[i] >= big.data() && spt[i] < big.data() + big.size());
    require(ref[i] == spt[i]);
  }

  std::vector<char *> copies(maxpt + 1, nullptr), old(maxpt + 1, nullptr);
  n = splitup(in.get(), copies.data(), maxpt);
  require(static_cast<std::size_t>(n) == expect);
  const int nold = oldsplitup(in.get(), old.data(), maxpt);
  require(nold == n);
  std::size_t total = 0;
  for (int i = 0; i < n; ++i) {
    require(ref[i] == copies[i] && ref[i] == old[i]);
    total += ref[i].size() + 1;
  }
  require(std::string(in.get()) == line);  // the input is left as it was

  // Joining the words back.
  std::vector<char> joined(total + 1, 'x');
  std::string plain, spaced;
  for (int i = 0; i < n; ++i) {
    plain += ref[i];
    spaced += (i > 0 ? " " : "") + ref[i];
  }
  catx(joined.data(), copies.data(), n);
  require(plain == joined.data());
  catxx(joined.data(), copies.data(), n);
  require(spaced == joined.data());
  freeup(copies.data(), n);
  freeup(old.data(), nold);
  for (int i = 0; i < n; ++i) require(copies[i] == nullptr && old[i] == nullptr);

  // The first word and the rest, with the output aliasing the input.
  Buffer word(line, line.size() + 1), rest(line, line.size() + 1);
  const int fw = first_word(word.get(), word.get(), rest.get());
  if (ref.empty()) {
    require(fw == 0 && word.get()[0] == '\0' && rest.get()[0] == '\0');
  } else {
    require(ref[0] == word.get());
    require(fw == (ref.size() > 1 ? 2 : 1));
    if (fw == 2) {
      const std::size_t after = line.find(ref[0]) + ref[0].size();
      const std::size_t from = line.find_first_not_of(" \t\n\v\f\r", after);
      require(line.substr(from) == rest.get());
    }
  }

  // Scanners.
  char *ws = fwhite(in.get());
  const std::size_t wpos = line.find_first_of(" \t\n\v\f\r");
  require(wpos == std::string::npos ? ws == nullptr : ws == in.get() + wpos);
  char *nws = fnwhite(in.get());
  const std::size_t npos = line.find_first_not_of(" \t\n\v\f\r");
  require(npos == std::string::npos ? nws == nullptr : nws == in.get() + npos);
  char *tab = ftab(in.get());
  require(line.find('\t') == std::string::npos ? tab == nullptr : tab == in.get() + line.find('\t'));
  char *last = lastff(in.get());
  const std::size_t slash = line.rfind('/');
  require(last == in.get() + (slash == std::string::npos ? 0 : slash + 1));
}

void check_field_splitters(const std::string &line, int maxpt, char splitc) {
  const std::vector<std::string> ref = reference_fields(line, splitc);
  if (ref.size() > static_cast<std::size_t>(maxpt)) maxpt = static_cast<int>(ref.size());
  Buffer in(line, 0);
  std::vector<char> big(line.size() + 1);
  std::vector<char *> spt(maxpt + 1, nullptr);
  const int n = splitupxbuff(in.get(), spt.data(), maxpt, splitc, big.data(), static_cast<int>(big.size()));
  require(n >= 0 && static_cast<std::size_t>(n) == ref.size());
  for (int i = 0; i < n; ++i) require(ref[i] == spt[i]);

  std::vector<char *> copies(maxpt + 1, nullptr);
  const int nc = splitupx(in.get(), copies.data(), maxpt, splitc);
  require(nc == n);
  for (int i = 0; i < n; ++i) require(ref[i] == copies[i]);
  // Joined at the separator, the fields give back the line after its leading separators.
  if (splitc != '\0') {
    std::vector<char> joined(line.size() + 2, 'x');
    catxc(joined.data(), copies.data(), nc, splitc);
    const std::size_t start = line.find_first_not_of(splitc);
    require((start == std::string::npos ? std::string() : line.substr(start)) == joined.data());
  }
  freeup(copies.data(), nc);

  // Splitting once, for lines that fit its 10000-character buffers.
  if (line.size() < 10000) {
    char *two[2] = {nullptr, nullptr};
    const int k = split1(in.get(), two, splitc);
    const std::size_t at = splitc == '\0' ? std::string::npos : line.find(splitc);
    if (at == std::string::npos) {
      require(k == 1 && line == two[0] && two[1] == nullptr);
    } else if (at + 1 == line.size()) {
      require(k == 1 && line.substr(0, at) == two[0] && two[1] == nullptr);
    } else {
      require(k == 2 && line.substr(0, at) == two[0] && line.substr(at + 1) == two[1]);
    }
    freeup(two, 2);
  }

  // Trimming.
  Buffer t(line, 0);
  striptrail(t.get(), splitc);
  std::string trimmed = line;
  while (!trimmed.empty() && trimmed.back() == splitc) trimmed.pop_back();
  require(trimmed == t.get());
  Buffer c(line, 0);
  chomp(c.get());
  require((!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line) == c.get());
}

void check_search(const std::string &line, const std::string &inx, const std::string &outx) {
  Buffer hay(line, 0), needle(inx, 0);
  // A case-blind search finds the text wherever a case-blind comparison matches first.
  std::string lhay = line, lneedle = inx;
  for (char &ch : lhay) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (char &ch : lneedle) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  char *found = strstrx(hay.get(), needle.get());
  const std::size_t at = lhay.find(lneedle);
  require(at == std::string::npos ? found == nullptr : found == hay.get() + at);

  std::string expect = line;
  const int count = reference_substitution(expect, inx, outx);
  if (count < 0) return;  // a 51st replacement ends the process by design
  char *ap = static_cast<char *>(std::malloc(line.size() + 1));
  std::memcpy(ap, line.c_str(), line.size() + 1);
  Buffer in(inx, 0), out(outx, 0);
  require(substring(&ap, in.get(), out.get()) == count);
  require(expect == ap);
  std::free(ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const char splitc = static_cast<char>(data[0]);
  const int maxpt = data[1] % 64;
  std::size_t pos = 4;
  const std::size_t lin = data[2] % 8, lout = data[3] % 8;
  if (size < pos + lin + lout) return 0;
  auto text = [&](std::size_t from, std::size_t n) {
    std::string s(reinterpret_cast<const char *>(data + from), n);
    return s.substr(0, s.find('\0'));
  };
  const std::string inx = text(pos, lin), outx = text(pos + lin, lout);
  pos += lin + lout;
  const std::string line = text(pos, size - pos);

  check_word_splitters(line, maxpt);
  check_field_splitters(line, maxpt, splitc);
  check_search(line, inx, outx);
  return 0;
}
