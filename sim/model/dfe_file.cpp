#include "model/dfe_file.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "model/digest.h"

namespace {

struct ShippedDfe {
  const char *name;
  const char *path;
  const unsigned char *bytes;
  std::size_t size;
};
#include "model/shipped_dfes.inc"

// A DFE file is a few lines; a larger one is not one (or is endless, like /dev/zero).
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
constexpr int kMaxComponents = 10000;
constexpr double kSumTolerance = 1e-12;
const char *const kDistributions = "fixed, gamma, lognormal, exponential, uniform";

struct FileError {
  std::string message;
};

// Reads the components of one file; c is the component being read (-1: none).
class Reader {
 public:
  Dfe read(const YAML::Node &doc) {
    if (!doc.IsMap()) fail_here("the file must be a mapping of description, citations and components");
    check_keys(doc, {"description", "citations", "components"}, "a DFE file");
    Dfe dfe;
    dfe.per_site = true;
    dfe.from_file = true;
    dfe.description = text(require(doc, "description", "a DFE file"), "description");
    const YAML::Node cites = require(doc, "citations", "a DFE file");
    if (!cites.IsSequence() || cites.size() == 0) fail("citations", "must be a list of at least one DOI");
    for (const YAML::Node &cite : cites) {
      const std::string doi = text(cite, "citations");
      if (doi.compare(0, 19, "https://doi.org/10.") != 0 && doi.compare(0, 3, "10.") != 0)
        fail("citations", "'" + doi + "' is not a DOI (https://doi.org/10.NNNN/...)");
      dfe.citations.push_back(doi);
    }
    const YAML::Node comps = require(doc, "components", "a DFE file");
    if (!comps.IsSequence() || comps.size() == 0) fail("components", "must be a list of at least one component");
    if (comps.size() > static_cast<std::size_t>(kMaxComponents))
      fail("components", "holds more than " + std::to_string(kMaxComponents) + " components");
    c_ = 0;
    for (const YAML::Node &node : comps) {
      dfe.components.push_back(component(node));
      ++c_;
    }
    c_ = -1;
    set_cumulative(&dfe);
    const double sum = dfe.cumulative.back();
    if (!(std::fabs(sum - 1.0) <= kSumTolerance)) {
      char text[128];
      std::snprintf(text, sizeof text, "the proportions of the components sum to %.17g, not 1 (within 1e-12)", sum);
      fail("proportion", text);
    }
    // One dominance for every site needs no array beside the table.
    const DfeComponent &first = dfe.components.front();
    dfe.per_site_h = false;
    dfe.h = first.h;
    for (const DfeComponent &k : dfe.components)
      if (k.dominance != DfeComponent::Dominance::kConstant || !(k.h == first.h)) dfe.per_site_h = true;
    if (dfe.per_site_h) dfe.h = 0;
    return dfe;
  }

 private:
  int c_ = -1;

  std::string where(const std::string &key) const {
    return (c_ >= 0 ? "component " + std::to_string(c_) + ", " : "") + "key '" + key + "': ";
  }
  [[noreturn]] void fail(const std::string &key, const std::string &why) const { throw FileError{where(key) + why}; }
  [[noreturn]] void fail_here(const std::string &why) const { throw FileError{why}; }

  void check_keys(const YAML::Node &map, std::initializer_list<const char *> allowed, const std::string &what) const {
    std::string names;
    for (const char *k : allowed) names += std::string(names.empty() ? "" : ", ") + k;
    for (const auto &item : map) {
      if (!item.first.IsScalar()) fail_here(where_component() + "a key that is not a name (the keys of " + what + " are " + names + ")");
      const std::string key = item.first.Scalar();
      bool known = false;
      for (const char *k : allowed) known = known || key == k;
      if (!known) fail(key, "unknown key (the keys of " + what + " are " + names + ")");
    }
  }
  std::string where_component() const { return c_ >= 0 ? "component " + std::to_string(c_) + ": " : ""; }

  YAML::Node require(const YAML::Node &map, const char *key, const std::string &what) const {
    const YAML::Node v = map[key];
    if (!v) fail(key, "missing (" + what + " needs it)");
    return v;
  }
  std::string text(const YAML::Node &v, const std::string &key) const {
    if (!v.IsScalar() || v.Scalar().empty()) fail(key, "must be a text");
    return v.Scalar();
  }
  double number(const YAML::Node &v, const std::string &key) const {
    if (!v.IsScalar()) fail(key, "must be a number");
    const std::string &t = v.Scalar();
    double x = 0;
    for (const char *inf : {".inf", "+.inf", "-.inf", ".Inf", "+.Inf", "-.Inf", ".INF", "+.INF", "-.INF", ".nan", ".NaN", ".NAN"})
      if (t == inf) fail(key, "'" + t + "' is not a finite number");
    const std::string problem = number_problem(t, &x);
    if (!problem.empty()) fail(key, "'" + t + "' " + problem);
    return x;
  }
  double number_of(const YAML::Node &map, const char *key, const std::string &what) const {
    return number(require(map, key, what), key);
  }
  std::vector<double> numbers(const YAML::Node &v, const std::string &key) const {
    if (!v.IsSequence() || v.size() == 0) fail(key, "must be a list of numbers");
    std::vector<double> out;
    for (const YAML::Node &x : v) out.push_back(number(x, key));
    return out;
  }

  DfeComponent component(const YAML::Node &node) {
    if (!node.IsMap()) fail_here(where_component() + "must be a mapping of proportion, distribution and dominance");
    check_keys(node, {"proportion", "distribution", "dominance"}, "a component");
    DfeComponent k;
    k.proportion = number_of(node, "proportion", "a component");
    if (!(k.proportion >= 0 && k.proportion <= 1)) fail("proportion", "must lie between 0 and 1");
    distribution(require(node, "distribution", "a component"), &k);
    dominance(require(node, "dominance", "a component"), &k);
    return k;
  }

  void distribution(const YAML::Node &d, DfeComponent *k) const {
    using D = DfeComponent::Distribution;
    if (!d.IsMap()) fail("distribution", "must be a mapping with a type (" + std::string(kDistributions) + ")");
    const std::string type = text(require(d, "type", "a distribution"), "type");
    const std::string what = "a " + type + " distribution";
    if (type == "fixed") {
      check_keys(d, {"type", "value"}, what);
      k->distribution = D::kFixed;
      k->value = number_of(d, "value", what);
    } else if (type == "gamma") {
      check_keys(d, {"type", "mean", "shape"}, what);
      k->distribution = D::kGamma;
      k->mean = number_of(d, "mean", what);
      k->shape = number_of(d, "shape", what);
      if (k->mean == 0) fail("mean", "must not be 0");
      if (!(k->shape > 0)) fail("shape", "must be positive, not " + v(k->shape));
      if (k->shape > kMaxGammaShape) fail("shape", "must be at most 1e288");
      k->scale = std::fabs(k->mean) / k->shape;
      if (!std::isfinite(k->scale)) fail("shape", "gives the mean over the shape, not a finite scale");
      k->sign = k->mean < 0 ? -1.0 : 1.0;
    } else if (type == "lognormal") {
      check_keys(d, {"type", "meanlog", "sdlog", "sign"}, what);
      k->distribution = D::kLognormal;
      k->meanlog = number_of(d, "meanlog", what);
      k->sdlog = number_of(d, "sdlog", what);
      k->sign = number_of(d, "sign", what);
      if (!(k->sdlog > 0)) fail("sdlog", "must be positive, not " + v(k->sdlog));
      if (k->sign != -1 && k->sign != 1) fail("sign", "must be -1 or 1");
    } else if (type == "exponential") {
      check_keys(d, {"type", "mean"}, what);
      k->distribution = D::kExponential;
      k->mean = number_of(d, "mean", what);
      if (k->mean == 0) fail("mean", "must not be 0");
      k->sign = k->mean < 0 ? -1.0 : 1.0;
    } else if (type == "uniform") {
      check_keys(d, {"type", "low", "high"}, what);
      k->distribution = D::kUniform;
      k->low = number_of(d, "low", what);
      k->high = number_of(d, "high", what);
      if (!(k->low < k->high)) fail("high", "must be above low");
      if (!std::isfinite(k->high - k->low)) fail("high", "minus low is not a finite number");
    } else {
      fail("type", "unknown distribution '" + type + "' (the distributions are " + kDistributions + ")");
    }
  }

  void dominance(const YAML::Node &d, DfeComponent *k) const {
    using H = DfeComponent::Dominance;
    if (d.IsScalar()) {
      k->dominance = H::kConstant;
      k->h = number(d, "dominance");
      return;
    }
    if (!d.IsMap()) fail("dominance", "must be a number, {breaks: [...], values: [...]} or {h_s: {intercept: I, rate: R}}");
    if (d["h_s"]) {
      check_keys(d, {"h_s"}, "an h-s relationship");
      const YAML::Node hs = d["h_s"];
      if (!hs.IsMap()) fail("h_s", "must be a mapping of intercept and rate");
      check_keys(hs, {"intercept", "rate"}, "an h-s relationship");
      k->dominance = H::kHs;
      k->intercept = number_of(hs, "intercept", "an h-s relationship");
      k->rate = number_of(hs, "rate", "an h-s relationship");
      if (k->intercept == 0) fail("intercept", "must not be 0");
      return;
    }
    check_keys(d, {"breaks", "values"}, "a dominance by effect size");
    k->dominance = H::kBreaks;
    k->breaks = numbers(require(d, "breaks", "a dominance by effect size"), "breaks");
    k->values = numbers(require(d, "values", "a dominance by effect size"), "values");
    for (std::size_t i = 1; i < k->breaks.size(); ++i)
      if (!(k->breaks[i - 1] < k->breaks[i])) fail("breaks", "must be increasing");
    if (k->values.size() != k->breaks.size() + 1)
      fail("values", "must hold one value more than breaks (" + std::to_string(k->breaks.size() + 1) + "), not " +
                         std::to_string(k->values.size()));
  }

  static std::string v(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
  }
};

bool read_file(const std::string &path, std::string *text, std::string *problem) {
  errno = 0;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, n);
    if (text->size() > kMaxFileBytes) {
      std::fclose(f);
      *problem = "is larger than 1 MiB, too large for a DFE file";
      return false;
    }
  }
  const int e = errno;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) *problem = std::string("cannot be read: ") + std::strerror(e);
  return !failed;
}

// The message stays one line whatever the file holds.
std::string one_line(const std::string &message) {
  std::string out;
  for (char ch : message) out += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
  return out;
}

const ShippedDfe *find_shipped(const std::string &name) {
  for (const ShippedDfe &d : kShippedDfes)
    if (name == d.name) return &d;
  return nullptr;
}

}  // namespace

std::string number_problem(const std::string &text, double *out) {
  const char *begin = text.c_str();
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0') return "is not a number";
  if (!std::isfinite(v)) return "is not a finite number";
  // strtod also reads C's hexadecimal form, which no coefficient is written in.
  if (text.find_first_of("xX") != std::string::npos) return "is not a decimal number";
  if (v == 0.0 && errno == ERANGE) return "is too small to be told from 0";
  *out = v;
  return "";
}

bool parse_dfe_text(const std::string &text, Dfe *out, std::string *problem) {
  std::string why;
  try {
    const YAML::Node doc = YAML::Load(text);
    Dfe dfe = Reader().read(doc);
    dfe.source = out->source;
    dfe.file_name = out->file_name;
    dfe.sha256 = out->sha256;
    *out = std::move(dfe);
    return true;
  } catch (const FileError &e) {
    why = e.message;
  } catch (const YAML::Exception &e) {
    why = "not valid YAML" + (e.mark.is_null() ? std::string() : " (line " + std::to_string(e.mark.line + 1) + ")") +
          ": " + e.msg;
  } catch (const std::bad_alloc &) {
    why = "the file is too large to read (out of memory)";
  } catch (const std::exception &e) {
    why = std::string("the file cannot be read: ") + e.what();
  }
  *problem = one_line(why);
  return false;
}

bool load_dfe_file(const std::string &path, Dfe *out, std::string *problem) {
  std::string text;
  if (!read_file(path, &text, problem)) return false;
  Dfe dfe;
  dfe.file_name = path;
  dfe.sha256 = sha256_hex(text);
  if (!parse_dfe_text(text, &dfe, problem)) return false;
  *out = std::move(dfe);
  return true;
}

bool load_shipped_dfe(const std::string &name, Dfe *out, std::string *problem) {
  problem->clear();
  const ShippedDfe *d = find_shipped(name);
  if (d == nullptr) return false;
  const std::string text(reinterpret_cast<const char *>(d->bytes), d->size);
  Dfe dfe;
  dfe.file_name = d->path;
  dfe.sha256 = sha256_hex(text);
  if (!parse_dfe_text(text, &dfe, problem)) return false;
  *out = std::move(dfe);
  return true;
}

std::vector<std::string> shipped_dfe_names() {
  std::vector<std::string> names;
  for (const ShippedDfe &d : kShippedDfes) names.emplace_back(d.name);
  return names;
}

std::string shipped_dfe_list() {
  std::string out;
  for (const ShippedDfe &d : kShippedDfes) {
    Dfe dfe;
    std::string problem;
    load_shipped_dfe(d.name, &dfe, &problem);
    out += std::string(d.name) + "\t" + one_line(dfe.description) + "\n";
  }
  return out;
}
