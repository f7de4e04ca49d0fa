// YAML into a tree of JSON values: the scalars typed as the core schema reads them.
#include <yaml-cpp/anchor.h>
#include <yaml-cpp/emitterstyle.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>
// yaml-cpp 0.7 and later end the parser's recursion on deep nesting with YAML::DeepRecursion.
// The reader's own depth limit stops it earlier wherever the parser reports a collection; the
// guard covers the rest, so older versions without it are not accepted.
#include <yaml-cpp/depthguard.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "demes/internal.h"

namespace demes_detail {

namespace {

std::string where(const YAML::Mark &mark) {
  if (mark.is_null()) return "";
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// True when s has characters from position from on, all of them among allowed.
bool all_of_class(const std::string &s, std::size_t from, const char *allowed) {
  if (from >= s.size()) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == '\0' || std::strchr(allowed, s[i]) == nullptr) return false;
  return true;
}

// A plain scalar that is a number of YAML's core schema: decimal, octal (0o) and hexadecimal
// (0x) integers, decimal fractions with an optional exponent, .inf and .nan. Integers that fit
// 64 bits stay integers (so that metadata keeps them as written).
std::optional<json> yaml_number(const std::string &s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return json(std::nan(""));
  const std::size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  const std::string body = s.substr(sign);
  const bool negative = sign == 1 && s[0] == '-';
  if (body == ".inf" || body == ".Inf" || body == ".INF") return json(negative ? -kInfinity : kInfinity);
  const bool octal = sign == 0 && body.rfind("0o", 0) == 0 && all_of_class(body, 2, "01234567");
  const bool hex = sign == 0 && body.rfind("0x", 0) == 0 && all_of_class(body, 2, "0123456789abcdefABCDEF");
  if (octal || hex) {
    const int base = octal ? 8 : 16;
    double v = 0;
    unsigned long long exact = 0;
    bool fits = true;
    for (std::size_t i = 2; i < body.size(); ++i) {
      const int d = std::isdigit(static_cast<unsigned char>(body[i]))
                        ? body[i] - '0'
                        : std::tolower(static_cast<unsigned char>(body[i])) - 'a' + 10;
      v = v * base + d;
      if (exact > (static_cast<unsigned long long>(std::numeric_limits<long long>::max()) - d) / base)
        fits = false;
      else
        exact = exact * base + d;
    }
    if (fits) return json(static_cast<long long>(exact));
    return json(v);
  }
  if (all_of_class(body, 0, "0123456789")) {
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno != ERANGE) return json(v);
    return json(std::strtod(s.c_str(), nullptr));
  }
  // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit before the exponent.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!all_of_class(body, i, "0123456789")) return std::nullopt;
    i = body.size();
  }
  if (i != body.size()) return std::nullopt;
  return json(std::strtod(s.c_str(), nullptr));
}

// A scalar as the value YAML's core schema gives it: quoted and !!str-tagged scalars are text,
// plain ones may be null, a boolean or a number.
json scalar_value(const std::string &tag, const std::string &s) {
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return json(s);
  if (s == "null" || s == "Null" || s == "NULL" || s == "~") return json(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return json(true);
  if (s == "false" || s == "False" || s == "FALSE") return json(false);
  if (std::optional<json> n = yaml_number(s)) return *n;
  return json(s);
}

}  // namespace

// Appends a member whose key is known to be new: ordered_json's own insertion searches the
// whole object first, which makes a mapping of many keys quadratic.
void append_member(json &object, const std::string &key, json value) {
  static_cast<json::object_t::Container &>(object.get_ref<json::object_t &>())
      .emplace_back(key, std::move(value));
}

namespace {

// Builds the tree of one YAML document from the parser's events, without recursion: scalars
// as the core schema reads them, keys unique, each alias a copy of its anchor's value. Every
// value made, copies included, counts against kMaxValues and no value lies deeper than
// kMaxDepth; these stop the reading at once. Other faults (a duplicate key, a key that is not
// a text, an alias inside the node it names) are kept until the parser has read the whole
// document, so that a syntax error further on is the one reported.
class TreeBuilder : public YAML::EventHandler {
 public:
  ~TreeBuilder() override {
    dispose(root_);
    for (Open &o : stack_) dispose(o.value);
    for (auto &a : anchors_) dispose(a.second.value);
  }
  json take() { return std::move(root_); }
  const YAML::Mark &start() const { return start_; }
  // The first fault found in the document, or empty.
  const std::string &problem() const { return problem_; }

  void OnDocumentStart(const YAML::Mark &mark) override { start_ = mark; }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override {
    count(1);
    if (awaiting_key()) note(mark, "a mapping key is empty");
    place(json(nullptr), 1, 0, mark, anchor);
  }

  void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
                const std::string &value) override {
    const long long bytes = static_cast<long long>(value.size());
    count(1, bytes);
    if (!decode_utf8(value, nullptr)) note(mark, "the text is not valid UTF-8");
    // A key is its text as written: "1" and "true" are keys, not a number and a boolean.
    place(awaiting_key() ? json(value) : scalar_value(tag, value), 1, 0, mark, anchor, bytes);
  }

  void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end()) {
      note(mark, "the alias refers to a node that contains it");
      count(1);
      place(json(nullptr), 1, 0, mark, YAML::NullAnchor);
      return;
    }
    count(it->second.count, it->second.bytes);
    place(it->second.value, it->second.count, it->second.height, mark, YAML::NullAnchor, it->second.bytes);
  }

  void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(json::array(), mark, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(json::object(), mark, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    json value;
    YAML::anchor_t anchor = YAML::NullAnchor;
    YAML::Mark mark;
    long count = 1;  // values in it, itself included
    long long bytes = 0;  // bytes of the texts in it
    int height = 0;  // levels below it
    bool have_key = false;  // in a mapping: a key read, its value awaited
    std::string key;
    std::unordered_set<std::string> keys;
  };
  struct Anchored {
    json value;
    long count;
    long long bytes;
    int height;
  };

  void note(const YAML::Mark &mark, const std::string &what) {
    if (problem_.empty()) problem_ = where(mark) + ": " + what;
  }

  void count(long n, long long bytes = 0) {
    values_ += n;
    if (values_ > kMaxValues)
      fail("", "the model holds more than " + std::to_string(kMaxValues) +
                   " values (an alias counts again wherever it is used)");
    text_bytes_ += bytes;
    if (text_bytes_ > kMaxTextBytes)
      fail("", "the model holds more than " + std::to_string(kMaxTextBytes >> 20) +
                   " MiB of text (an alias counts again wherever it is used)");
  }

  bool awaiting_key() const {
    return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().have_key;
  }

  void open(json value, const YAML::Mark &mark, YAML::anchor_t anchor) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) too_deep(mark);
    count(1);
    Open o;
    o.value = std::move(value);
    o.anchor = anchor;
    o.mark = mark;
    stack_.push_back(std::move(o));
  }

  void close() {
    if (stack_.empty()) return;  // the parser pairs its events; nothing to end otherwise
    Open done = std::move(stack_.back());
    stack_.pop_back();
    place(std::move(done.value), done.count, done.height, done.mark, done.anchor, done.bytes);
  }

  [[noreturn]] static void too_deep(const YAML::Mark &mark) {
    fail(where(mark), "the YAML is nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }

  // Puts a finished value into the open collection (as a mapping's key or value, or a list's
  // item), or makes it the document's value.
  void place(json value, long n, int height, const YAML::Mark &mark, YAML::anchor_t anchor, long long bytes = 0) {
    if (stack_.size() + static_cast<std::size_t>(height) > static_cast<std::size_t>(kMaxDepth)) too_deep(mark);
    if (anchor != YAML::NullAnchor) {
      count(n, bytes);  // the copy kept for the aliases is memory too
      anchors_[anchor] = Anchored{value, n, bytes, height};
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open &parent = stack_.back();
    parent.count += n;
    parent.bytes += bytes;
    parent.height = std::max(parent.height, height + 1);
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
    } else if (!parent.have_key) {
      if (!value.is_string() && !value.is_null()) note(mark, "a mapping key is not a plain text");
      // A faulty key still takes a place of its own, so that reading goes on to the end.
      parent.key = value.is_string() ? value.get<std::string>() : "\xff" + std::to_string(parent.keys.size());
      if (!parent.keys.insert(parent.key).second) note(mark, "duplicate key " + in_quotes(parent.key));
      parent.have_key = true;
    } else {
      append_member(parent.value, parent.key, std::move(value));
      parent.have_key = false;
    }
  }

  std::vector<Open> stack_;
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  json root_;
  YAML::Mark start_;
  std::string problem_;
  long values_ = 0;
  long long text_bytes_ = 0;
};

// Notes where a document starts and ignores the rest: enough to tell that there is one.
class DocumentStart : public YAML::EventHandler {
 public:
  YAML::Mark mark;
  void OnDocumentStart(const YAML::Mark &m) override { mark = m; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark &, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// yaml-cpp's message, with the place it names.
std::string yaml_problem(const YAML::Exception &e) {
  const std::string at = where(e.mark);
  return "not valid YAML" + (at.empty() ? "" : " (" + at + ")") + ": " + e.msg;
}

}  // namespace

void dispose(json &tree) noexcept {
  if (tree.is_array()) {
    json::array_t &items = tree.get_ref<json::array_t &>();
    for (json &v : items) dispose(v);
    items.clear();
  } else if (tree.is_object()) {
    json::object_t &members = tree.get_ref<json::object_t &>();
    for (auto &m : members) dispose(m.second);
    members.clear();
  }
}

// The tree of the file's one YAML document. The parser is driven one document at a time:
// yaml-cpp 0.7's LoadAll loops without end, allocating, on text the parser cannot consume
// (a lone ','), where a second document then starts at the first one's place.
json read_yaml(const std::string &text) {
  std::istringstream in(text);
  TreeBuilder tree;
  try {
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(tree)) fail("", "the file holds no model (it is empty)");
    DocumentStart next;
    if (parser.HandleNextDocument(next)) {
      if (next.mark.pos == tree.start().pos)
        fail("", "not valid YAML (" + where(next.mark) + "): no value can be read there");
      fail("", "the file holds more than one YAML document, a model is one");
    }
    if (!tree.problem().empty()) fail("", tree.problem());
  } catch (const YAML::DeepRecursion &e) {
    const std::string at = where(e.mark);
    fail("", "the YAML is nested too deeply" + (at.empty() ? "" : " (" + at + ")"));
  } catch (const YAML::Exception &e) {
    fail("", yaml_problem(e));
  }
  return tree.take();
}

}  // namespace demes_detail
