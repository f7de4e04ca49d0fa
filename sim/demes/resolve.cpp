// Resolution and validation: the file's model filled in from its defaults and checked against
// every rule of a consistent history.
#include "demes/demes.h"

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

namespace {

using demes_detail::append_member;
using demes_detail::Disposal;
using demes_detail::fail;
using demes_detail::in_quotes;
using demes_detail::is_identifier;
using demes_detail::json;
using demes_detail::kInfinity;
using demes_detail::kMaxFileBytes;
using demes_detail::kMaxMigrations;
using demes_detail::kTolerance;
using demes_detail::ModelError;
using demes_detail::num;
using demes_detail::read_yaml;

// ---- Typed properties ----

// What a value is, for a message: "the text 'abc'", "a list", ...
std::string what(const json &v) {
  // Whole and fractional numbers both pass is_number and are shown through num as double. The last
  // return takes whatever the earlier tests left over, so a new kind of value needs its test above
  // it.
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return "the number " + num(v.get<double>());
  if (v.is_string()) return "the text " + in_quotes(v.get<std::string>());
  if (v.is_array()) return "a list";
  return "a mapping";
}

// Gives a pointer into object, valid while object is neither changed nor destroyed, or nullptr
// when the key is absent. A key that is present with the value null gives a pointer to that null,
// so "rate: null" is refused by the type checks instead of counting as left out.
const json *member(const json &object, const char *key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Callers run this before check_keys, because items() on a list would hand out the positions as
// keys and the message would complain of an unknown property '0'.
void require_mapping(const json &v, const std::string &context) {
  if (!v.is_object()) fail("", context + " must be a mapping, not " + what(v));
}

// Refuses properties other than those allowed, naming the allowed ones.
void check_keys(const json &object, std::initializer_list<const char *> allowed, const std::string &context) {
  // The first unknown key ends the reading. Without this a misspelt optional property would be
  // ignored and a default would quietly take its place.
  for (const auto &item : object.items()) {
    bool known = false;
    for (const char *a : allowed) known = known || item.key() == a;
    if (known) continue;
    std::string list;
    std::size_t k = 0;
    for (const char *a : allowed) {
      // The separator depends on the place in the list: three allowed names come out as "a, b and
      // c", a single one stands alone.
      if (k > 0) list += k + 1 == allowed.size() ? " and " : ", ";
      list += a;
      ++k;
    }
    fail(context, "unknown property " + in_quotes(item.key()) + " (the properties here are " + list + ")");
  }
}

// YAML and JSON differ in how they can give infinity, so the exact text "Infinity" is accepted
// beside real numbers; other texts, "-Infinity" among them, are refused. Ranges are not tested
// here but in checked, which decides whether an infinite value is allowed.
double number(const json &v, const std::string &context, const std::string &name) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string() && v.get<std::string>() == "Infinity") return kInfinity;
  fail(context, name + " must be a number, not " + what(v));
}

// Nothing is converted: a name given as the number 12 is refused and does not become the text
// "12".
std::string text(const json &v, const std::string &context, const std::string &name) {
  if (!v.is_string()) fail(context, name + " must be a text, not " + what(v));
  return v.get<std::string>();
}

// An element of the wrong type is named by its position, as in "ancestors[1] must be a text". An
// empty list passes; callers for which it is wrong test for that themselves.
std::vector<std::string> text_list(const json &v, const std::string &context, const std::string &name) {
  if (!v.is_array()) fail(context, name + " must be a list, not " + what(v));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i)
    out.push_back(text(v[i], context, name + "[" + std::to_string(i) + "]"));
  return out;
}

// The value ranges of the model's numbers. Every test is written so that NaN fails it.
enum class Range { StartTime, EndTime, PulseTime, Size, Rate, Proportion, GenerationTime };

// Returns v unchanged so that reading and checking can be nested in one expression. The tests are
// negated on purpose: with NaN, !(v > 0) is true and sets rule, while the seemingly equal v <= 0
// would be false and let it through. Of the ranges here, StartTime alone admits Infinity.
double checked(double v, Range range, const std::string &context, const std::string &name) {
  const char *rule = nullptr;
  switch (range) {
    case Range::StartTime:
      if (!(v > 0)) rule = "is not a positive number or Infinity";
      break;
    case Range::EndTime:
      if (!(v >= 0 && v < kInfinity)) rule = "is not a finite number at or above 0";
      break;
    case Range::PulseTime:
    case Range::Size:
    case Range::GenerationTime:
      if (!(v > 0 && v < kInfinity)) rule = "is not a positive finite number";
      break;
    case Range::Rate:
      if (!(v >= 0 && v <= 1)) rule = "is not in [0, 1]";
      break;
    case Range::Proportion:
      if (!(v > 0 && v <= 1)) rule = "is not in (0, 1]";
      break;
  }
  if (rule) fail(context, name + " " + num(v) + " " + rule);
  return v;
}

// An empty result means that the property was not given, which is kept apart from a given 0: a
// selfing_rate of 0 in an epoch must still replace a default of 0.5.
std::optional<double> optional_number(const json &object, const char *key, Range range,
                                      const std::string &context) {
  const json *v = member(object, key);
  if (!v) return std::nullopt;
  return checked(number(*v, context, key), range, context, key);
}

std::optional<std::string> optional_text(const json &object, const char *key, const std::string &context) {
  const json *v = member(object, key);
  if (!v) return std::nullopt;
  return text(*v, context, key);
}

std::optional<std::vector<std::string>> optional_names(const json &object, const char *key,
                                                       const std::string &context) {
  const json *v = member(object, key);
  if (!v) return std::nullopt;
  return text_list(*v, context, key);
}

// Each element must lie in (0, 1] by itself, so [0, 1] fails at proportions[0]. The sum is left to
// the callers, since ancestors and pulse sources follow different rules for it.
std::optional<std::vector<double>> optional_proportions(const json &object, const char *key,
                                                        const std::string &context) {
  const json *v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_array()) fail(context, std::string(key) + " must be a list, not " + what(*v));
  std::vector<double> out;
  for (std::size_t i = 0; i < v->size(); ++i) {
    const std::string name = std::string(key) + "[" + std::to_string(i) + "]";
    out.push_back(checked(number((*v)[i], context, name), Range::Proportion, context, name));
  }
  return out;
}

// A given field replaces the other as a whole and lists are not merged: [A, B] overlaid with [C]
// gives [C]. An empty list also counts as given and replaces a filled one.
template <typename T>
void overlay(std::optional<T> &field, const std::optional<T> &over) {
  if (over) field = over;
}

// An empty list sums to 0. The terms are added in plain floating point, so the result can be off
// by rounding; that is why both callers compare with kTolerance.
double sum_of(const std::vector<double> &values) {
  double s = 0;
  for (double v : values) s += v;
  return s;
}

// Each name at most once in a list.
void check_distinct(const std::vector<std::string> &names, const std::string &context, const char *role,
                    const char *list) {
  // insert reports false in second when the name is already in the set, so the first repeated name
  // in list order is the one in the message.
  std::unordered_set<std::string> seen;
  for (const std::string &n : names)
    if (!seen.insert(n).second) fail(context, std::string(role) + " " + in_quotes(n) + " is listed twice in " + list);
}

// The proportions of a deme's ancestors sum to 1, those of a pulse's sources to at most 1.
void check_ancestry_sum(const std::vector<double> &proportions, const std::string &context) {
  // An empty list passes, as a deme without ancestors has no proportions. The comparison sits
  // inside the negation so that a NaN sum is refused too.
  if (!proportions.empty() && !(std::fabs(sum_of(proportions) - 1) <= kTolerance))
    fail(context, "the proportions sum to " + num(sum_of(proportions)) + ", not 1");
}

// A sum below 1 is fine here, the rest being the share that the destination keeps: [0.4, 0.5]
// passes for a pulse, but would fail check_ancestry_sum.
void check_pulse_sum(const std::vector<double> &proportions, const std::string &context) {
  if (!(sum_of(proportions) <= 1 + kTolerance))
    fail(context, "the proportions sum to " + num(sum_of(proportions)) + ", more than 1");
}

// A deme starts at Infinity exactly when it has no ancestors.
void check_start_time(double start_time, std::size_t ancestors, const std::string &context) {
  // Needs just the number of ancestors, so it serves both the defaults, where no deme is resolved
  // yet, and the final values of a deme.
  if (std::isinf(start_time) && ancestors > 0)
    fail(context, "start_time is Infinity, but a deme with ancestors starts at a finite time");
  if (!std::isinf(start_time) && ancestors == 0)
    fail(context, "start_time " + num(start_time) + " is finite, but a deme without ancestors starts at Infinity");
}

// The properties an epoch may give, each checked as it is read.
struct EpochFields {
  // All fields are optional because the same struct holds the model's defaults, a deme's defaults
  // and an epoch's own values, which are laid over each other in that order.
  std::optional<double> end_time, start_size, end_size, selfing_rate, cloning_rate;
  std::optional<std::string> size_function;

  // The order matters for the messages: first the type, then unknown keys, then the values. A
  // property missing altogether is no error here, since a default may still supply it.
  static EpochFields read(const json &v, const std::string &context) {
    require_mapping(v, context);
    check_keys(v, {"end_time", "start_size", "end_size", "size_function", "selfing_rate", "cloning_rate"},
               context);
    EpochFields f;
    f.end_time = optional_number(v, "end_time", Range::EndTime, context);
    f.start_size = optional_number(v, "start_size", Range::Size, context);
    f.end_size = optional_number(v, "end_size", Range::Size, context);
    f.size_function = optional_text(v, "size_function", context);
    f.selfing_rate = optional_number(v, "selfing_rate", Range::Rate, context);
    f.cloning_rate = optional_number(v, "cloning_rate", Range::Rate, context);
    return f;
  }
  // Defaults are checked as far as they go alone, so that no broken value spreads.
  void check_as_defaults(const std::string &context) const {
    // Only a contradiction within one set of defaults is found here. "constant" with a start_size
    // alone passes; if an epoch then adds a different end_size, resolve_epoch refuses the
    // combination.
    if (size_function && *size_function == "constant" && start_size && end_size && *start_size != *end_size)
      fail(context, "size_function is constant, but start_size " + num(*start_size) + " and end_size " +
                        num(*end_size) + " differ");
  }
  // The fields of over replace these where over has them.
  void overlay_with(const EpochFields &over) {
    // A field added to this struct must be added here as well, or values given by a deme or an
    // epoch would be lost in favour of the defaults.
    overlay(end_time, over.end_time);
    overlay(start_size, over.start_size);
    overlay(end_size, over.end_size);
    overlay(size_function, over.size_function);
    overlay(selfing_rate, over.selfing_rate);
    overlay(cloning_rate, over.cloning_rate);
  }
};

// What a migration entry or its defaults may give, in one of two forms: demes for every pair in a
// list, or source and dest for one direction. The read method refuses a mix within one mapping;
// resolve_migration tests again after the overlay, where the two forms can meet from different
// places.
struct MigrationFields {
  std::optional<std::string> source, dest;
  std::optional<std::vector<std::string>> demes;
  std::optional<double> start_time, end_time, rate;

  static MigrationFields read(const json &v, const std::string &context) {
    require_mapping(v, context);
    check_keys(v, {"source", "dest", "demes", "start_time", "end_time", "rate"}, context);
    MigrationFields f;
    f.source = optional_text(v, "source", context);
    f.dest = optional_text(v, "dest", context);
    f.demes = optional_names(v, "demes", context);
    f.start_time = optional_number(v, "start_time", Range::StartTime, context);
    f.end_time = optional_number(v, "end_time", Range::EndTime, context);
    f.rate = optional_number(v, "rate", Range::Rate, context);
    // A migration is symmetric (demes) or asymmetric (source and dest), never both.
    if (f.demes && (f.source || f.dest))
      fail(context, "demes (a symmetric migration) cannot be given with source or dest (an asymmetric one)");
    // A list of one deme has no pairs, so without this test the entry would resolve to no
    // migration at all and vanish without a message.
    if (f.demes && f.demes->size() < 2)
      fail(context, "demes must list at least two demes, not " + std::to_string(f.demes->size()));
    return f;
  }
  // Names are compared with each other but not looked up: the defaults are resolved before the
  // demes, when index_ is still empty.
  void check_as_defaults(const std::string &context) const {
    if (demes) check_distinct(*demes, context, "deme", "demes");
    if (source && dest && *source == *dest) fail(context, "source and dest are the same deme " + in_quotes(*source));
  }
};

// What a pulse entry or its defaults may give. An empty list gets through read; resolve_pulse and
// check_as_defaults refuse it.
struct PulseFields {
  std::optional<std::vector<std::string>> sources;
  std::optional<std::string> dest;
  std::optional<double> time;
  std::optional<std::vector<double>> proportions;

  static PulseFields read(const json &v, const std::string &context) {
    require_mapping(v, context);
    check_keys(v, {"sources", "dest", "time", "proportions"}, context);
    PulseFields f;
    f.sources = optional_names(v, "sources", context);
    f.dest = optional_text(v, "dest", context);
    f.time = optional_number(v, "time", Range::PulseTime, context);
    f.proportions = optional_proportions(v, "proportions", context);
    return f;
  }
  // Relations between two fields are tested where both are present. A default list of sources
  // without proportions is fine here, as each pulse may bring its own; resolve_pulse repeats the
  // tests on the merged values.
  void check_as_defaults(const std::string &context) const {
    if (sources) {
      if (sources->empty()) fail(context, "sources is empty: a pulse has at least one source");
      check_distinct(*sources, context, "source", "sources");
      if (dest && std::find(sources->begin(), sources->end(), *dest) != sources->end())
        fail(context, "dest " + in_quotes(*dest) + " is also one of the sources");
    }
    if (proportions) {
      if (proportions->empty()) fail(context, "proportions is empty: a pulse has at least one source");
      check_pulse_sum(*proportions, context);
      if (sources && sources->size() != proportions->size())
        fail(context, std::to_string(proportions->size()) + " proportions do not match the " +
                          std::to_string(sources->size()) + " sources");
    }
  }
};

// The defaults of every deme: the properties of a deme that are not its epochs.
struct DemeFields {
  // resolve_deme consults these one by one where the deme leaves a property out, so there is no
  // overlay for them. Name and epochs are not accepted here.
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> ancestors;
  std::optional<std::vector<double>> proportions;
  std::optional<double> start_time;

  static DemeFields read(const json &v, const std::string &context) {
    require_mapping(v, context);
    check_keys(v, {"description", "ancestors", "proportions", "start_time"}, context);
    DemeFields f;
    f.description = optional_text(v, "description", context);
    f.ancestors = optional_names(v, "ancestors", context);
    f.proportions = optional_proportions(v, "proportions", context);
    f.start_time = optional_number(v, "start_time", Range::StartTime, context);
    return f;
  }
  // A start_time without ancestors beside it is not judged, because the rule needs both. A default
  // start_time of 100 alone passes, and then a deme without ancestors that takes it over is
  // refused by check_start_time.
  void check_as_defaults(const std::string &context) const {
    if (ancestors) check_distinct(*ancestors, context, "ancestor", "ancestors");
    if (proportions) check_ancestry_sum(*proportions, context);
    if (ancestors && proportions && ancestors->size() != proportions->size())
      fail(context, std::to_string(proportions->size()) + " proportions do not match the " +
                        std::to_string(ancestors->size()) + " ancestors");
    if (ancestors && start_time) check_start_time(*start_time, ancestors->size(), context);
  }
};

// "at or above its end_time E and below its start_time S": the bounds of a life, for a message.
std::string life(const DemesDeme &d, bool end_included, bool start_included) {
  // The two flags mean the same as in within. Callers pass the same pair to both, so that the
  // message states exactly the bounds that were tested; change them together.
  return std::string(end_included ? "at or above" : "above") + " its end_time " + num(d.end_time()) + " and " +
         (start_included ? "at or below" : "below") + " its start_time " + num(d.start_time);
}

// Times count back from the present, so start_time is the larger bound. For a deme living from 100
// to 20, with the end included and the start not, 20 and 60 are within and 100 is not.
bool within(double t, const DemesDeme &d, bool end_included, bool start_included) {
  const double end = d.end_time();
  return (end_included ? t >= end : t > end) && (start_included ? t <= d.start_time : t < d.start_time);
}

// ---- Resolution: the file's model filled in and checked, in the order the format defines ----

class Resolver {
 public:
  // The graph is filled in place through a reference and must outlive the resolver. A failure
  // leaves it half filled, which is why parse_demes passes a local one. The indexes gathered on
  // the way are not reset, so one resolver serves one document.
  explicit Resolver(DemesGraph *graph) : g_(*graph) {}

  // The order of steps carries the dependencies: defaults must be known before any deme is
  // resolved, and all demes before migrations and pulses, which look names up in index_ and take
  // times from the finished demes. The first broken rule ends the work through fail.
  void resolve(const json &doc) {
    if (!doc.is_object()) fail("", "the model must be a mapping of properties, not " + what(doc));
    check_keys(doc, {"description", "doi", "time_units", "generation_time", "metadata", "defaults", "demes",
                     "pulses", "migrations"},
               "");
    resolve_time_units(doc);
    if (const json *m = member(doc, "metadata")) {
      require_mapping(*m, "metadata");
      // printable runs first because dump writes infinite and NaN numbers as null. The replace
      // handler puts a substitute character for invalid UTF-8, where the default handler would
      // throw. The result is kept as text, and demes_to_json copies it in without parsing.
      g_.metadata_json = printable(*m).dump(2, ' ', false, json::error_handler_t::replace);
    } else {
      // The same text that an empty metadata mapping would give, so that the field holds a JSON
      // object in both cases.
      g_.metadata_json = "{}";
    }
    g_.description = optional_text(doc, "description", "").value_or("");
    g_.doi = optional_names(doc, "doi", "").value_or(std::vector<std::string>{});
    if (const json *d = member(doc, "defaults")) resolve_defaults(*d);

    const json *demes = member(doc, "demes");
    if (!demes) fail("", "demes is missing");
    if (!demes->is_array()) fail("", "demes must be a list, not " + what(*demes));
    if (demes->empty()) fail("", "demes is empty: a model has at least one deme");
    // A first pass collects the names of the whole list, so that resolve_deme can tell an ancestor
    // listed too late from one that does not exist. Malformed entries are skipped silently here,
    // because the second pass refuses them with a proper message.
    for (const json &d : *demes) {
      const json *name = d.is_object() ? member(d, "name") : nullptr;
      if (name && name->is_string()) listed_.insert(name->get<std::string>());
    }
    // File order is required: a deme finds just those ancestors that were resolved before it. Each
    // call appends one deme, so a deme's position in the file is also its index in g_.demes.
    for (std::size_t i = 0; i < demes->size(); ++i) resolve_deme((*demes)[i], i);

    if (const json *m = member(doc, "migrations")) {
      if (!m->is_array()) fail("", "migrations must be a list, not " + what(*m));
      for (std::size_t i = 0; i < m->size(); ++i) resolve_migration((*m)[i], i);
      // Both checks need the complete list. Overlaps come first since they give the more precise
      // message: two overlapping migrations of rate 0.6 between the same demes are reported as an
      // overlap and not as a sum of 1.2.
      check_migration_overlaps();
      check_migration_sums();
    }
    if (const json *p = member(doc, "pulses")) {
      if (!p->is_array()) fail("", "pulses must be a list, not " + what(*p));
      for (std::size_t i = 0; i < p->size(); ++i) resolve_pulse((*p)[i], i);
      // Oldest pulses first. The sort is stable so that pulses at the same time keep the order of
      // the file. It runs after the loop, so the messages of resolve_pulse number the pulses as
      // the file does.
      std::stable_sort(g_.pulses.begin(), g_.pulses.end(),
                       [](const DemesPulse &a, const DemesPulse &b) { return a.time > b.time; });
    }
  }

 private:
  // For "generations" the generation time is 1, whether left out or given as 1; any other value is
  // refused. For any other unit, say "years", it must be given. The text is compared exactly, so
  // "Generations" counts as another unit and needs a generation_time.
  void resolve_time_units(const json &doc) {
    const json *units = member(doc, "time_units");
    if (!units) fail("", "time_units is missing");
    g_.time_units = text(*units, "", "time_units");
    const std::optional<double> generation_time =
        optional_number(doc, "generation_time", Range::GenerationTime, "");
    if (g_.time_units == "generations") {
      if (generation_time && *generation_time != 1)
        fail("", "generation_time " + num(*generation_time) + " is not 1, as it must be when time_units is generations");
      g_.generation_time = 1;
    } else {
      if (!generation_time)
        fail("", "generation_time is missing (it is needed when time_units is " + in_quotes(g_.time_units) + ")");
      g_.generation_time = *generation_time;
    }
  }

  // Metadata as JSON can hold: infinite and NaN numbers become the texts that name them.
  static json printable(const json &v) {
    // Only floating-point values can be infinite or NaN, so whole numbers skip the test and are
    // returned as they are at the end. Lists and mappings are rebuilt by recursion, which reaches
    // such numbers at any depth.
    if (v.is_number_float() && !std::isfinite(v.get<double>())) return json(num(v.get<double>()));
    if (v.is_array()) {
      json out = json::array();
      for (const json &item : v) out.push_back(printable(item));
      return out;
    }
    if (v.is_object()) {
      json out = json::object();
      for (const auto &item : v.items()) append_member(out, item.key(), printable(item.value()));
      return out;
    }
    return v;
  }

  // All four groups are read before any is checked as a whole, so a wrong type or range anywhere
  // in the defaults is reported ahead of a contradiction between fields. A group that is absent
  // stays empty and passes its check.
  void resolve_defaults(const json &d) {
    require_mapping(d, "defaults");
    check_keys(d, {"epoch", "migration", "pulse", "deme"}, "defaults");
    if (const json *e = member(d, "epoch")) epoch_defaults_ = EpochFields::read(*e, "defaults.epoch");
    if (const json *m = member(d, "migration")) migration_defaults_ = MigrationFields::read(*m, "defaults.migration");
    if (const json *p = member(d, "pulse")) pulse_defaults_ = PulseFields::read(*p, "defaults.pulse");
    if (const json *dd = member(d, "deme")) deme_defaults_ = DemeFields::read(*dd, "defaults.deme");
    epoch_defaults_.check_as_defaults("defaults.epoch");
    migration_defaults_.check_as_defaults("defaults.migration");
    pulse_defaults_.check_as_defaults("defaults.pulse");
    deme_defaults_.check_as_defaults("defaults.deme");
  }

  // The index of the deme of that name, which must be one of those resolved so far.
  int deme_index(const std::string &name, const std::string &context, const char *role) const {
    // Migrations and pulses call this after the last deme has been resolved, so for them a name
    // that is not found does not exist in the model at all.
    const auto it = index_.find(name);
    if (it == index_.end()) fail(context, std::string(role) + " " + in_quotes(name) + " is not a deme of the model");
    return it->second;
  }

  // The reference points into g_.demes and is invalid once a deme is appended. resolve_deme
  // therefore appends as its last step, after the last use of such references.
  const DemesDeme &resolved(int index) const { return g_.demes[static_cast<std::size_t>(index)]; }

  // Builds the deme in a local object, each property taken from the deme itself, then from the
  // defaults, then from a rule, and adds it to the graph once everything holds. No index can thus
  // lead to a half-built deme, and the ancestors read here have their epochs complete.
  void resolve_deme(const json &d, std::size_t index) {
    std::string context = "deme " + std::to_string(index);
    require_mapping(d, context);
    check_keys(d, {"name", "description", "ancestors", "proportions", "start_time", "epochs", "defaults"}, context);
    DemesDeme deme;
    const json *name = member(d, "name");
    if (!name) fail(context, "name is missing");
    deme.name = text(*name, context, "name");
    if (!is_identifier(deme.name))
      fail(context, "name " + in_quotes(deme.name) +
                        " is not a valid identifier (a letter or _ followed by letters, digits and _)");
    // listed_ cannot show a duplicate, being a set filled in advance; index_ can, because it holds
    // just the demes before this one, and it also gives the position of the earlier one.
    if (const auto it = index_.find(deme.name); it != index_.end())
      fail(context, "name " + in_quotes(deme.name) + " is already that of deme " + std::to_string(it->second));
    context = "deme " + in_quotes(deme.name);

    // A copy, so that what this deme sets for its own epochs does not reach the next deme. With a
    // model default start_size of 1000 and a deme default of 500, this deme's epochs start at 500
    // and those of other demes still at 1000.
    EpochFields epoch_defaults = epoch_defaults_;
    if (const json *own = member(d, "defaults")) {
      require_mapping(*own, context + " defaults");
      check_keys(*own, {"epoch"}, context + " defaults");
      if (const json *e = member(*own, "epoch")) {
        const EpochFields fields = EpochFields::read(*e, context + " defaults.epoch");
        fields.check_as_defaults(context + " defaults.epoch");
        epoch_defaults.overlay_with(fields);
      }
    }

    deme.description = optional_text(d, "description", context).value_or(deme_defaults_.description.value_or(""));

    // An explicit empty list counts as given and is kept. It is the way for a deme to have no
    // ancestors when the defaults name some.
    std::vector<std::string> ancestors = optional_names(d, "ancestors", context)
                                             .value_or(deme_defaults_.ancestors.value_or(std::vector<std::string>{}));
    // Must come before the lookup below: the deme's own name is in listed_ but not yet in index_,
    // so it would otherwise be reported as listed after itself.
    for (const std::string &a : ancestors)
      if (a == deme.name) fail(context, "the deme is listed among its own ancestors");
    check_distinct(ancestors, context, "ancestor", "ancestors");
    for (const std::string &a : ancestors) {
      const auto it = index_.find(a);
      if (it == index_.end())
        fail(context, "ancestor " + in_quotes(a) +
                          (listed_.count(a) ? " is listed after this deme (ancestors must come before their descendants)"
                                            : " is not a deme of the model"));
      // Keeps the order of the names, since proportions are matched to ancestors by position.
      deme.ancestors.push_back(it->second);
    }

    // In order: the deme's own list, the default one, 1 for a single ancestor, nothing for none.
    // Default proportions apply to a deme without ancestors as well, and the size test below then
    // refuses it unless the deme gives an empty list itself.
    if (std::optional<std::vector<double>> p = optional_proportions(d, "proportions", context))
      deme.proportions = *p;
    else if (deme_defaults_.proportions)
      deme.proportions = *deme_defaults_.proportions;
    else if (ancestors.size() == 1)
      deme.proportions = {1.0};
    else if (!ancestors.empty())
      fail(context, "proportions are missing (a deme with " + std::to_string(ancestors.size()) +
                        " ancestors needs them)");
    if (deme.proportions.size() != ancestors.size())
      fail(context, std::to_string(deme.proportions.size()) + " proportions do not match its " +
                        std::to_string(ancestors.size()) + " ancestors");
    check_ancestry_sum(deme.proportions, context);

    // In order: the deme's own value, the default, Infinity without ancestors, the end of a single
    // ancestor. With several ancestors their ends may differ, so there the time must be given.
    if (std::optional<double> t = optional_number(d, "start_time", Range::StartTime, context)) {
      deme.start_time = *t;
    } else if (deme_defaults_.start_time) {
      deme.start_time = *deme_defaults_.start_time;
    } else if (ancestors.empty()) {
      deme.start_time = kInfinity;
    } else if (ancestors.size() == 1) {
      const DemesDeme &a = resolved(deme.ancestors[0]);
      // A start_time must be above 0, so an ancestor that lives to the present offers no usable
      // split time. An ancestor that ends at 50 makes the deme start at 50.
      if (!(a.end_time() > 0))
        fail(context, "start_time is missing, and its ancestor " + in_quotes(a.name) +
                          " lives to time 0 (so the split time cannot be taken from it)");
      deme.start_time = a.end_time();
    } else {
      fail(context, "start_time is missing (a deme with " + std::to_string(ancestors.size()) +
                        " ancestors needs it)");
    }
    // Judges the result whatever its source; a finite default start_time taken over by a deme
    // without ancestors is caught here.
    check_start_time(deme.start_time, ancestors.size(), context);
    // The ancestor's end is included, so a deme may begin at the very moment its ancestor ends,
    // and the ancestor's start is not. With an ancestor living from 100 to 20, starts of 20 and 60
    // pass and 100 does not.
    for (int a : deme.ancestors) {
      const DemesDeme &anc = resolved(a);
      if (!within(deme.start_time, anc, true, false))
        fail(context, "start_time " + num(deme.start_time) + " is not within the life of ancestor " +
                          in_quotes(anc.name) + ": it must be " + life(anc, true, false));
    }

    const json *epochs = member(d, "epochs");
    if (epochs && !epochs->is_array()) fail(context, "epochs must be a list, not " + what(*epochs));
    // A deme without epochs is treated as having one empty epoch, which takes its values from the
    // defaults; if they give no size, resolve_epoch refuses it. The list is declared at this level
    // because epochs may point to it throughout the loop below.
    const json no_epochs = json::array({json::object()});
    if (!epochs) epochs = &no_epochs;
    if (epochs->empty()) fail(context, "epochs is empty: a deme has at least one epoch");
    for (std::size_t i = 0; i < epochs->size(); ++i)
      resolve_epoch((*epochs)[i], i, i + 1 == epochs->size(), epoch_defaults, context, &deme);

    // The current size is the index the deme gets one line later. The name must be read before the
    // move, which may leave it empty.
    index_.emplace(deme.name, static_cast<int>(g_.demes.size()));
    g_.demes.push_back(std::move(deme));
  }

  // Resolves epoch i from its own fields laid over the merged defaults. It reads the previous
  // epoch from the deme being built, so the epochs must be passed in order, after the deme's
  // start_time has been set.
  static void resolve_epoch(const json &e, std::size_t i, bool last, const EpochFields &defaults,
                            const std::string &deme_context, DemesDeme *deme) {
    const std::string context = deme_context + " epoch " + std::to_string(i);
    const EpochFields own = EpochFields::read(e, context);
    EpochFields f = defaults;
    f.overlay_with(own);
    DemesEpoch epoch;
    // An epoch begins where the one before ends, so there are no gaps. A deme starting at 100 with
    // end times 40 and none given has the epochs 100 to 40 and 40 to 0.
    epoch.start_time = i == 0 ? deme->start_time : deme->epochs.back().end_time;
    if (f.end_time)
      epoch.end_time = *f.end_time;
    else if (last)
      epoch.end_time = 0;
    else
      fail(context, "end_time is missing (only the last epoch's end_time may be left out)");
    // Strictly below, so an epoch has a length and the end times fall from one to the next. A
    // default end_time of 10 therefore cannot serve two epochs of one deme: the second would run
    // from 10 to 10.
    if (!(epoch.end_time < epoch.start_time))
      fail(context, "end_time " + num(epoch.end_time) + " is not below the epoch's start_time " + num(epoch.start_time));

    // There is no earlier size to continue from, so either size may stand for both: an end_size of
    // 500 alone gives a constant 500.
    if (i == 0) {
      if (!f.start_size && !f.end_size) fail(context, "start_size and end_size are both missing (the first epoch needs one)");
      epoch.start_size = f.start_size ? *f.start_size : *f.end_size;
    } else {
      // Continues at the size reached before. A start_size from the defaults goes first, though:
      // with a default of 100 and a previous end_size of 200, an epoch without its own start_size
      // starts at 100.
      epoch.start_size = f.start_size ? *f.start_size : deme->epochs.back().end_size;
    }
    epoch.end_size = f.end_size ? *f.end_size : epoch.start_size;
    // Time without a beginning leaves no finite span in which a size could change, so both sizes
    // must be equal and the function constant.
    const bool forever = std::isinf(epoch.start_time);
    if (forever && epoch.start_size != epoch.end_size)
      fail(context, "start_size " + num(epoch.start_size) + " and end_size " + num(epoch.end_size) +
                        " differ, but an epoch that starts at Infinity has a constant size");
    // Without a given function the sizes decide: 1000 to 1000 is "constant", 1000 to 2000
    // "exponential".
    epoch.size_function = f.size_function ? *f.size_function
                                          : epoch.start_size == epoch.end_size ? "constant" : "exponential";
    if (forever && epoch.size_function != "constant")
      fail(context, "size_function " + in_quotes(epoch.size_function) +
                        " is not constant, as it must be in an epoch that starts at Infinity");
    // Repeats the test made on the defaults, now on merged values, where the function may come
    // from the defaults and the sizes from the epoch.
    if (epoch.size_function == "constant" && epoch.start_size != epoch.end_size)
      fail(context, "size_function is constant, but start_size " + num(epoch.start_size) + " and end_size " +
                        num(epoch.end_size) + " differ");
    epoch.selfing_rate = f.selfing_rate.value_or(0);
    epoch.cloning_rate = f.cloning_rate.value_or(0);
    deme->epochs.push_back(epoch);
  }

  // Turns one entry into one migration, or for a symmetric entry into one for each ordered pair of
  // its demes, and checks every one against the lives of both demes. Overlaps and sums have to
  // wait for the whole list.
  void resolve_migration(const json &m, std::size_t index) {
    const std::string context = "migration " + std::to_string(index);
    const MigrationFields own = MigrationFields::read(m, context);
    MigrationFields f = migration_defaults_;
    overlay(f.rate, own.rate);
    overlay(f.source, own.source);
    overlay(f.dest, own.dest);
    overlay(f.demes, own.demes);
    overlay(f.start_time, own.start_time);
    overlay(f.end_time, own.end_time);
    if (!f.rate) fail(context, "rate is missing");

    std::vector<std::pair<int, int>> pairs;
    const bool symmetric = f.demes.has_value();
    if (symmetric && !f.source && !f.dest) {
      const std::vector<std::string> &names = *f.demes;
      std::vector<int> ids;
      check_distinct(names, context, "deme", "demes");
      for (const std::string &n : names) ids.push_back(deme_index(n, context, "deme"));
      const std::size_t n = ids.size();
      // Tested before any pair is built, so an oversized list costs no memory for pairs. The limit
      // is compared with the room left instead of a sum, and std::min keeps that unsigned
      // subtraction from going below 0. Three demes need room for 3 * 2 = 6 migrations.
      if (n * (n - 1) > kMaxMigrations - std::min(kMaxMigrations, g_.migrations.size()))
        fail("", "the model has more than " + std::to_string(kMaxMigrations) + " migrations");
      // Each unordered pair is visited once and yields both directions: A, B, C give A-B, B-A,
      // A-C, C-A, B-C and C-B.
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
          pairs.emplace_back(ids[a], ids[b]);
          pairs.emplace_back(ids[b], ids[a]);
        }
    } else if (!symmetric && f.source && f.dest) {
      const int source = deme_index(*f.source, context, "source");
      const int dest = deme_index(*f.dest, context, "dest");
      if (source == dest) fail(context, "source and dest are the same deme " + in_quotes(*f.source));
      if (g_.migrations.size() >= kMaxMigrations)
        fail("", "the model has more than " + std::to_string(kMaxMigrations) + " migrations");
      pairs.emplace_back(source, dest);
    } else if (symmetric) {
      // Reached when one form comes from the defaults and the other from the entry, for example
      // demes by default and a source of its own; within a single mapping read has already refused
      // it.
      fail(context, "demes (a symmetric migration) cannot be given with source or dest (an asymmetric one)");
    } else {
      fail(context, f.source ? "dest is missing" : f.dest ? "source is missing"
                             : "source and dest (or demes, for a symmetric migration) are missing");
    }

    // The references to the demes stay valid in this loop because it appends to g_.migrations and
    // leaves g_.demes alone.
    for (const auto &[s, d] : pairs) {
      const DemesDeme &source = resolved(s);
      const DemesDeme &dest = resolved(d);
      const std::string pair_context =
          symmetric ? context + " (from " + in_quotes(source.name) + " to " + in_quotes(dest.name) + ")" : context;
      DemesMigration mig;
      mig.source = s;
      mig.dest = d;
      mig.rate = *f.rate;
      // Left-out times span the period in which both demes live, from the later beginning to the
      // earlier end. With lives of 100 to 0 and 60 to 20 that is 60 to 20. In a symmetric entry
      // this is worked out for each pair, so the times may differ between pairs.
      mig.start_time = f.start_time ? *f.start_time : std::min(source.start_time, dest.start_time);
      mig.end_time = f.end_time ? *f.end_time : std::max(source.end_time(), dest.end_time());
      // Strictly above, so a migration has a length. Demes living from 100 to 50 and from 50 to 0
      // give 50 for both times and are refused as never alive together.
      if (!(mig.start_time > mig.end_time)) {
        if (!f.start_time && !f.end_time)
          fail(pair_context, "the demes " + in_quotes(source.name) + " and " + in_quotes(dest.name) +
                                 " are never alive at the same time");
        fail(pair_context, "start_time " + num(mig.start_time) + " is not above end_time " + num(mig.end_time));
      }
      // Both bounds are included, since a migration may last as long as the deme itself. Derived
      // times satisfy this by construction; the test matters for times from the entry or the
      // defaults.
      for (const DemesDeme *x : {&source, &dest}) {
        const char *role = x == &source ? "source" : "dest";
        for (const auto &[name, t] : {std::pair<const char *, double>{"start_time", mig.start_time},
                                      std::pair<const char *, double>{"end_time", mig.end_time}}) {
          if (!within(t, *x, true, true))
            fail(pair_context, std::string(name) + " " + num(t) + " is not within the life of " + role + " " +
                                   in_quotes(x->name) + ": it must be " + life(*x, true, true));
        }
      }
      g_.migrations.push_back(mig);
      // Runs parallel to g_.migrations: the same position in both belongs to the same migration,
      // and a symmetric entry repeats its number. Sorting one without the other would make
      // messages point at the wrong entry.
      migration_index_.push_back(index);
    }
  }

  // At most one migration between the same source and dest at any time.
  void check_migration_overlaps() const {
    // Sorts positions instead of the migrations, because the graph must keep its order and
    // migration_index_ depends on it. After sorting, the migrations of one source and dest stand
    // next to each other, so one walk is enough.
    const std::vector<DemesMigration> &m = g_.migrations;
    std::vector<std::size_t> order(m.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&m](std::size_t a, std::size_t b) {
      if (m[a].source != m[b].source) return m[a].source < m[b].source;
      if (m[a].dest != m[b].dest) return m[a].dest < m[b].dest;
      if (m[a].start_time != m[b].start_time) return m[a].start_time > m[b].start_time;
      // Equal entries are ordered by position, so the same file gives the same message each time.
      return a < b;
    });
    // Walking one pair's migrations from the oldest start on, a migration overlaps an earlier
    // one exactly when it starts above the lowest end_time among them.
    std::size_t lowest = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const DemesMigration &cur = m[order[k]];
      const bool same_pair = k > 0 && m[order[k - 1]].source == cur.source && m[order[k - 1]].dest == cur.dest;
      // Touching is allowed: after a migration from 100 to 50, one that starts at 50 passes and
      // one that starts at 60 is refused.
      if (same_pair && m[lowest].end_time < cur.start_time) {
        // Positions in g_.migrations follow the file, so the smaller one is the earlier entry. The
        // message blames the later entry and refers back to the earlier one, whichever is older in
        // time.
        const std::size_t first = std::min(lowest, order[k]), second = std::max(lowest, order[k]);
        fail("migration " + std::to_string(migration_index_[second]),
             "its migration from " + in_quotes(resolved(cur.source).name) + " to " + in_quotes(resolved(cur.dest).name) +
                 " (times " + num(m[second].start_time) + " to " + num(m[second].end_time) +
                 ") overlaps that of migration " + std::to_string(migration_index_[first]) + " (times " +
                 num(m[first].start_time) + " to " + num(m[first].end_time) + ")");
      }
      // Begins anew with each pair. The first round always comes through here, as same_pair is
      // false for k = 0, so lowest is set before it is compared.
      if (!same_pair || cur.end_time < m[lowest].end_time) lowest = order[k];
    }
  }

  // The rates into one deme sum to at most 1 at every time.
  void check_migration_sums() const {
    // Groups the migrations by destination and then, for each deme, walks from the past to the
    // present, adding a rate where a migration starts and taking it away where it ends. The sum
    // can change at these times only, so testing it there covers all times.
    std::vector<std::vector<std::size_t>> into(g_.demes.size());
    for (std::size_t i = 0; i < g_.migrations.size(); ++i)
      into[static_cast<std::size_t>(g_.migrations[i].dest)].push_back(i);
    for (std::size_t d = 0; d < into.size(); ++d) {
      // A single rate is at most 1 by its range, so there is nothing to add up.
      if (into[d].size() < 2) continue;
      std::vector<std::pair<double, double>> changes;  // (time, change of the sum below it)
      for (std::size_t i : into[d]) {
        changes.emplace_back(g_.migrations[i].start_time, g_.migrations[i].rate);
        changes.emplace_back(g_.migrations[i].end_time, -g_.migrations[i].rate);
      }
      std::sort(changes.begin(), changes.end(),
                [](const std::pair<double, double> &a, const std::pair<double, double> &b) { return a.first > b.first; });
      double total = 0;
      // With rates of 0.6 from 100 to 20 and 0.5 from 50 to 0, the total is 0.6 at 100 and 1.1 at
      // 50, so the model is refused for the times between 50 and 20.
      for (std::size_t k = 0; k < changes.size();) {
        // All changes at one time are applied before the test, so their order in the sort does not
        // matter. A rate of 0.7 that ends at 50 and one of 0.6 that starts there are not counted
        // together.
        const double t = changes[k].first;
        while (k < changes.size() && changes[k].first == t) total += changes[k++].second;
        // changes[k] in the message exists: after the last group every rate has been taken away
        // again and the total is back near 0, so a total above 1 means that later changes remain.
        if (total > 1 + kTolerance)
          fail("deme " + in_quotes(g_.demes[d].name),
               "the rates of the migrations into it sum to " + num(total) + " between times " + num(t) + " and " +
                   num(changes[k].first) + ", more than 1");
      }
    }
  }

  // Merges the entry with the defaults, then checks everything on the result, as each field may
  // come from either. The names are looked up in index_, so all demes must be resolved by now.
  void resolve_pulse(const json &p, std::size_t index) {
    const std::string context = "pulse " + std::to_string(index);
    const PulseFields own = PulseFields::read(p, context);
    PulseFields f = pulse_defaults_;
    overlay(f.sources, own.sources);
    overlay(f.proportions, own.proportions);
    overlay(f.dest, own.dest);
    overlay(f.time, own.time);
    if (!f.sources) fail(context, "sources is missing");
    if (!f.proportions) fail(context, "proportions is missing");
    if (!f.dest) fail(context, "dest is missing");
    if (!f.time) fail(context, "time is missing");
    if (f.sources->empty()) fail(context, "sources is empty: a pulse has at least one source");
    DemesPulse pulse;
    pulse.time = *f.time;
    std::unordered_set<std::string> seen;
    check_distinct(*f.sources, context, "source", "sources");
    for (const std::string &s : *f.sources) {
      seen.insert(s);
      // Stored in the order of the names, since sources and proportions are matched by position.
      pulse.sources.push_back(deme_index(s, context, "source"));
    }
    pulse.dest = deme_index(*f.dest, context, "dest");
    if (seen.count(*f.dest)) fail(context, "dest " + in_quotes(*f.dest) + " is also one of its sources");
    pulse.proportions = *f.proportions;
    if (pulse.proportions.size() != pulse.sources.size())
      fail(context, std::to_string(pulse.proportions.size()) + " proportions do not match its " +
                        std::to_string(pulse.sources.size()) + " sources");
    check_pulse_sum(pulse.proportions, context);
    // A source must be alive just before the pulse, and the destination just after it.
    for (int s : pulse.sources) {
      // The source's end is included and its start is not: one living from 100 to 20 can give at
      // 20 but not at 100. For the destination below it is the other way round: one living from 60
      // to 10 can receive at 60 but not at 10.
      if (!within(pulse.time, resolved(s), true, false))
        fail(context, "time " + num(pulse.time) + " is not within the life of source " + in_quotes(resolved(s).name) +
                          ": it must be " + life(resolved(s), true, false));
    }
    if (!within(pulse.time, resolved(pulse.dest), false, true))
      fail(context, "time " + num(pulse.time) + " is not within the life of dest " + in_quotes(resolved(pulse.dest).name) +
                        ": it must be " + life(resolved(pulse.dest), false, true));
    g_.pulses.push_back(std::move(pulse));
  }

  DemesGraph &g_;
  std::unordered_map<std::string, int> index_;  // names of the demes resolved so far
  std::unordered_set<std::string> listed_;      // names of all demes of the file
  std::vector<std::size_t> migration_index_;    // each resolved migration's place in the file
  // The four sets of defaults are filled by resolve_defaults and then left unchanged; entries work
  // on copies or read single fields, so no entry affects the next.
  EpochFields epoch_defaults_;
  MigrationFields migration_defaults_;
  PulseFields pulse_defaults_;
  DemeFields deme_defaults_;
};

// Reads the whole file ("-": standard input), refusing one too large to be a model (or
// endless, like /dev/zero).
bool read_model_file(const std::string &path, std::string *text, std::string *problem) {
  // Cleared so that a message built from errno does not show what an earlier call left behind. The
  // content is appended to text, so the caller passes an empty one.
  errno = 0;
  const bool standard_input = path == "-";
  FILE *f = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // Standard input belongs to the process and stays open; only a file opened here is closed.
  const auto close = [f, standard_input] {
    if (!standard_input) std::fclose(f);
  };
  char buffer[1 << 16];
  std::size_t n;
  // fread gives 0 both at the end and on an error, and ferror tells them apart after the loop. The
  // size is tested after each block, so at most one buffer of 65536 bytes is held beyond the
  // limit, even if the input has no end.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, n);
    if (text->size() > kMaxFileBytes) {
      close();
      *problem = "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, too large for a model";
      return false;
    }
  }
  // Saved before close, because fclose may change errno and the message would then name the wrong
  // cause.
  const int e = errno;
  const bool failed = std::ferror(f) != 0;
  close();
  if (failed) *problem = std::string("cannot be read: ") + std::strerror(e);
  return !failed;
}

// Any control character left in a message (from yaml-cpp's own texts) is escaped: the
// message stays one line.
std::string one_line(const std::string &message) {
  std::string out;
  for (char c : message) {
    // The cast is needed where char is signed: bytes of UTF-8 letters would be negative there,
    // count as below 0x20 and be escaped. A line feed, value 10, becomes the four characters \x0a.
    if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Reads the text into a JSON tree and resolves it into a graph. On success out receives the graph;
// on failure it stays as it was, false is returned and error, which may be null, gets a single
// line. Exceptions from reading and resolving end here.
bool parse_demes(const std::string &text, DemesGraph *out, std::string *error) {
  std::string problem;
  try {
    json doc = read_yaml(text);
    // Declared after doc and so destroyed before it, also when resolve throws; it refers to doc,
    // which must still exist at that point.
    const Disposal disposal{doc};
    DemesGraph graph;
    Resolver(&graph).resolve(doc);
    *out = std::move(graph);
    return true;
  } catch (const ModelError &e) {
    // The handlers go from the specific to the general. std::bad_alloc derives from
    // std::exception, so placed after that one it would lose its own message.
    problem = e.message;
  } catch (const std::bad_alloc &) {
    problem = kDemesTooLarge;
  } catch (const std::exception &e) {
    problem = std::string("the model cannot be read: ") + e.what();
  } catch (...) {
    problem = "the model cannot be read";
  }
  if (error != nullptr) *error = one_line(problem);
  return false;
}

// Used by both parse_demes and load_demes, so running out of memory reads the same whichever of
// them notices it.
const char *const kDemesTooLarge = "the model is too large to read (out of memory)";

std::string demes_file_name(const std::string &path) { return path == "-" ? "standard input" : path; }

// Reads the file, then parses it; the short circuit leaves out parsed text when reading fails, and
// problem holds the message of the step that failed. On success text_out, if not null, receives
// the text as read. On failure error, if not null, gets the message with the file's name in front.
bool load_demes(const std::string &path, DemesGraph *out, std::string *error, std::string *text_out) {
  std::string text, problem;
  try {
    if (read_model_file(path, &text, &problem) && parse_demes(text, out, &problem)) {
      if (text_out != nullptr) *text_out = std::move(text);
      return true;
    }
  } catch (const std::bad_alloc &) {
    // parse_demes deals with memory running out during its own reading and resolving; this handler
    // covers the growth of text while the file is read.
    problem = kDemesTooLarge;
  }
  if (error != nullptr) *error = demes_file_name(path) + ": " + problem;
  return false;
}
