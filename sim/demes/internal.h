// What the parts of the demes reader share: the JSON tree a file is read into, the bounds on
// hostile input, the error every rule throws and the texts of its messages.
#ifndef BURDENSIM_DEMES_INTERNAL_H
#define BURDENSIM_DEMES_INTERNAL_H

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace demes_detail {

using json = nlohmann::ordered_json;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How far a sum of proportions or of migration rates may miss its bound of 1: the rounding of
// decimal fractions such as 0.1 + 0.2 + 0.7.
constexpr double kTolerance = 1e-9;
// Bounds that keep hostile input from exhausting the stack, the memory or the time: nesting
// depth, values read and the bytes of their texts (an alias counts again at every use),
// resolved migrations and the file's size. Without aliases a file's texts are no longer than
// the file, so the byte bound binds only where aliases copy texts.
constexpr int kMaxDepth = 100;
constexpr long kMaxValues = 1000000;
constexpr long long kMaxTextBytes = 64LL << 20;
constexpr std::size_t kMaxMigrations = 1000000;
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// A model that cannot be read or breaks a rule; the message is the whole reason.
struct ModelError {
  std::string message;
};
// Throws the ModelError "context: rule" (the rule alone without a context).
[[noreturn]] void fail(const std::string &context, const std::string &rule);

// ---- Text ----
// The shortest decimal form that reads back as v; infinity as "Infinity".
std::string num(double v);
// A text from the file, quoted for a one-line message: control characters escaped, and a
// long text cut short (at a character boundary).
std::string in_quotes(const std::string &s);
// Decodes UTF-8; false for malformed text (stray or missing continuation bytes, overlong
// forms, surrogates, code points above U+10FFFF).
bool decode_utf8(const std::string &s, std::vector<char32_t> *out);
// A Python identifier: a letter-like character or '_' first, then letters, digits, '_' and
// combining marks (Python's own test, without its keyword list).
bool is_identifier(const std::string &s);

// ---- YAML ----
// Appends a member whose key is known to be new: ordered_json's own insertion searches the
// whole object first, which makes a mapping of many keys quadratic.
void append_member(json &object, const std::string &key, json value);
// The tree of the file's one YAML document. The parser is driven one document at a time:
// yaml-cpp 0.7's LoadAll loops without end, allocating, on text the parser cannot consume
// (a lone ','), where a second document then starts at the first one's place.
json read_yaml(const std::string &text);
// Empties a tree from its leaves up, so that destroying it allocates nothing: nlohmann's own
// destruction of a container first moves the children to a stack on the heap, which, when
// memory has run out, throws from a destructor and ends the program. The recursion is as
// deep as the tree, which the reader keeps within kMaxDepth.
void dispose(json &tree) noexcept;
// Disposes of a tree when it goes out of scope, on every path.
struct Disposal {
  json &tree;
  ~Disposal() { dispose(tree); }
};

}  // namespace demes_detail

#endif
