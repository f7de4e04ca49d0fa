#include "model/dfe.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gds.h"

const char *const kDfeForms = "fixed, gamma:MEAN,SHAPE or neutral:F,gamma:MEAN,SHAPE";

namespace {

// The largest shape the library's gamma deviate takes.
constexpr double kMaxShape = 1e288;

// The reason a field is not wholly a finite decimal number, or empty with its value in *out.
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

struct Reader {
  const std::string &dist;
  std::string *message;

  bool fail(const std::string &why) const {
    *message = "option --dfe '" + dist + "': " + why + " (the forms are " + kDfeForms + ")\n";
    return false;
  }
  // One named number of the distribution.
  bool number(const char *name, const std::string &text, double *out) const {
    const std::string problem = number_problem(text, out);
    return problem.empty() || fail(std::string(name) + " '" + text + "' " + problem);
  }
};

// "MEAN,SHAPE" of a gamma form.
bool read_gamma(const Reader &r, const std::string &rest, Dfe *out) {
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos) return r.fail("gamma needs two numbers, MEAN,SHAPE");
  const std::string mean = rest.substr(0, comma), shape = rest.substr(comma + 1);
  if (shape.find(',') != std::string::npos)
    return r.fail("gamma takes two numbers, MEAN,SHAPE, but more follow");
  double m = 0, a = 0;
  if (!r.number("MEAN", mean, &m) || !r.number("SHAPE", shape, &a)) return false;
  if (m == 0) return r.fail("MEAN must not be 0");
  if (!(a > 0)) return r.fail("SHAPE '" + shape + "' must be positive");
  if (a > kMaxShape) return r.fail("SHAPE '" + shape + "' must be at most 1e288");
  const double scale = std::fabs(m) / a;
  if (!std::isfinite(scale)) return r.fail("MEAN '" + mean + "' over SHAPE '" + shape + "' is not a finite scale");
  out->per_site = true;
  out->mean = std::fabs(m);
  out->shape = a;
  out->scale = scale;
  return true;
}

bool starts_with(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool parse_dfe(const std::string &dist, Dfe *out, std::string *message) {
  const Reader r{dist, message};
  Dfe dfe;
  if (dist == "fixed") {
    *out = dfe;
    return true;
  }
  if (starts_with(dist, "gamma:")) {
    if (!read_gamma(r, dist.substr(6), &dfe)) return false;
  } else if (starts_with(dist, "neutral:")) {
    const std::string rest = dist.substr(8);
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos || !starts_with(rest.substr(comma + 1), "gamma:"))
      return r.fail("neutral:F must be followed by ,gamma:MEAN,SHAPE");
    const std::string share = rest.substr(0, comma);
    if (!r.number("F", share, &dfe.neutral)) return false;
    if (!(dfe.neutral >= 0 && dfe.neutral <= 1)) return r.fail("F '" + share + "' must lie between 0 and 1");
    if (!read_gamma(r, rest.substr(comma + 1 + 6), &dfe)) return false;
  } else {
    return r.fail("unknown form");
  }
  *out = dfe;
  return true;
}

double draw_coefficient(const Dfe &dfe) {
  if (dfe.neutral > 0 && drand2() < dfe.neutral) return 0.0;
  return -(rangam(dfe.shape) * dfe.scale);
}
