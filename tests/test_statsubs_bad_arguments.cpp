// The statistical functions given NaN, infinities, negative counts, zero parameters and
// values past their type's range: each row is a call and what it must do, either return
// the value its header documents or end through fatalx with a message naming the function.
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "statsubs.h"
#include "testing.h"

namespace {

// NaN fails every ordered comparison, so a guard written as x < 0 lets it through while one
// written as !(x >= 0) stops it. The rows that pass it pin down which outcome each function gives:
// NaN handed back, a fatal message, or a plain count such as the 3 from firstgt, where no element
// compares greater.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Unlike NaN, infinity is ordered against finite numbers, so a tail at infinity can have an exact
// limit: ntail gives 0 here and 1 at -kInf. Inside a formula, inf - inf or inf * 0 still turns
// into NaN, so a limit has to be reached without such a step.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Results are compared as text because NaN is unequal to itself, so EXPECT_EQ on two doubles could
// not accept an expected NaN. Text also tells -0 from 0, which compare equal as numbers; the
// dawson(-inf) row relies on that.
std::string str(double x) { return bt::exact_text(x); }

// "ok" within 1e-12 relative of the reference, else the value.
std::string near(double x, double ref) { return std::fabs(x - ref) <= 1e-12 * std::fabs(ref) ? "ok" : str(x); }

// Joins n values with one space between them and none in front, and gives an empty string when n
// is 0 or less. The count is that of array entries, not of trials: genlogbin with n 3 fills
// outcomes 0 to 3, so its rows pass 4 and expect four values.
std::string strs(const double *a, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + str(a[i]);
  return s;
}

// The call is stored as a function and not as a result, so that building the table runs nothing. A
// fatal row would otherwise end the test process before the first check. The helpers below fill
// the fields by position, so a change in their order must be made there too.
struct Row {
  // Only a label for failure reports. Nothing checks it against the code in run, so the two must
  // be changed together. It is a bare pointer: pass a string literal, which lives as long as the
  // program, and not the text of a temporary string.
  const char *call;
  // The lambdas capture nothing and declare their own arrays, so each run starts from fresh input
  // and no row can see what another wrote to its buffers.
  std::function<std::string()> run;  // makes the call and says what it returned
  // Decides how expect is read. When true, expect is the whole message with its closing newline,
  // and the string that run would return is never compared.
  bool fatal;                        // the process must end with this message instead
  std::string expect;
};

// The text must match exactly, so this suits results that are limits, special values or untouched
// input. A result that carries rounding goes through near and expects "ok": for the INT_MAX row of
// rtlchsq, with a reference of about 0.5, that allows an error of about 5e-13.
Row value(const char *call, std::function<std::string()> run, std::string v) { return {call, run, false, v}; }
// The message includes the offending value, as in "sig -2", so a row also checks what is reported.
// It may carry the name of an inner function: the betaix row with NaN expects the text of betai.
// The return in such a lambda only supplies the string type that run needs, and is reached only if
// the call wrongly comes back.
Row fatal(const char *call, std::function<std::string()> run, std::string m) { return {call, run, true, m}; }

// Several rows hand over an array far shorter than the count would need, such as genbin with n
// INT_MAX and one element, so the refusal must come before anything is written. The calcfc and
// circconv rows with g -1 start from 7 and expect 7, which shows that a negative length leaves the
// output alone.
std::vector<Row> rows() {
  // Some arguments sit right at a limit. At n INT_MAX the n + 1 outcomes no longer fit an int, so
  // it is refused, while INT_MAX - 1 is accepted. 5e-324 is the smallest positive double: halving
  // it gives 0 and its reciprocal overflows. For rtlg(2e-308, 1e-300), E1 is about -0.5772 +
  // 690.7755 = 690.198, and 2e-308 times that is the reference 1.3804e-305. With g 4 and rho 0.6
  // the circulant correlation has the eigenvalue 1 - 1.2 = -0.2, which has no real square root.
  return {
      // Normal distribution.
      value("nordis(NaN)", [] { return str(nordis(kNaN)); }, "nan"),
      fatal("ndens(1, 0, 0)", [] { return str(ndens(1.0, 0.0, 0.0)); }, "(ndens) bad parameters: sig 0\n"),
      fatal("ndens(1, 0, -2)", [] { return str(ndens(1.0, 0.0, -2.0)); }, "(ndens) bad parameters: sig -2\n"),
      value("ntail(NaN)", [] { return str(ntail(kNaN)); }, "nan"),
      value("ntail(inf)", [] { return str(ntail(kInf)); }, "0"),
      value("ntail(-inf)", [] { return str(ntail(-kInf)); }, "1"),
      value("zprob(NaN)", [] { return str(zprob(kNaN)); }, "nan"),
      value("zprob(inf)", [] { return str(zprob(kInf)); }, "nan"),
      value("ifirstgt(n 0)", [] { int t[1] = {1}; return std::to_string(ifirstgt(0, t, 0)); }, "0"),
      value("firstgt(n -1)", [] { double t[1] = {1.0}; return std::to_string(firstgt(0.0, t, -1)); }, "0"),
      value("firstgt(NaN)", [] { double t[3] = {1.0, 2.0, 3.0}; return std::to_string(firstgt(kNaN, t, 3)); }, "3"),

      // Contingency and goodness-of-fit tests.
      fatal("conchi(NaN count)", [] { double a[4] = {1, kNaN, 3, 4}; return str(conchi(a, 2, 2)); },
            "(conchi) bad count nan\n"),
      fatal("conchi(inf count)", [] { double a[4] = {1, kInf, 3, 4}; return str(conchi(a, 2, 2)); },
            "(conchi) bad count inf\n"),
      fatal("conchiv(negative count)", [] { double a[4] = {1, -2, 3, 4}; return str(conchiv(a, 2, 2)); },
            "(conchiv) bad count -2\n"),
      fatal("z2x2(negative count)", [] { double a[4] = {-1, 2, 3, 4}; return str(z2x2(a)); }, "(z2x2) bad count -1\n"),
      fatal("conchi(m -1)", [] { double a[4] = {1, 2, 3, 4}; return str(conchi(a, -1, 2)); }, "(conchi) no data\n"),
      value("chitest(n -1)", [] { double a[1] = {1.0}; return str(chitest(a, nullptr, -1)); }, "0"),
      fatal("chitest(NaN count)", [] { double a[2] = {1.0, kNaN}; return str(chitest(a, nullptr, 2)); },
            "(chitest) bad count nan\n"),
      fatal("chitest(negative proportion)",
            [] { double a[2] = {1.0, 2.0}, p[2] = {-0.5, 1.5}; return str(chitest(a, p, 2)); },
            "(chitest) bad proportion -0.5\n"),
      value("probks(-1)", [] { return str(probks(-1.0)); }, "1"),
      value("probks(NaN)", [] { return str(probks(kNaN)); }, "nan"),
      value("probks(inf)", [] { return str(probks(kInf)); }, "0"),

      // Special functions.
      value("xlgamma(inf)", [] { return str(xlgamma(kInf)); }, "inf"),
      value("psi(NaN)", [] { return str(psi(kNaN)); }, "nan"),
      value("tau(inf)", [] { return str(tau(kInf)); }, "0"),
      value("li2(NaN)", [] { return str(li2(kNaN)); }, "nan"),
      value("dawson(-inf)", [] { return str(dawson(-kInf)); }, "-0"),
      fatal("mleg(0, 0)", [] { double p, l; mleg(0.0, 0.0, &p, &l); return str(p); }, "(mleg) bad parameters: a1 0 a2 0\n"),
      fatal("mleg(1, -1e-300)", [] { double p, l; mleg(1.0, -1e-300, &p, &l); return str(p); },
            "(mleg) no shape found: a1 1 a2 -1e-300\n"),
      value("mleg(inf, 0)", [] { double p, l; mleg(kInf, 0.0, &p, &l); return str(p) + " " + str(l); }, "nan nan"),
      fatal("hwstat(negative count)", [] { double x[3] = {-5, 50, 25}; return str(hwstat(x)); }, "(hwstat) bad count -5\n"),
      fatal("hwstat(NaN count)", [] { double x[3] = {25, kNaN, 25}; return str(hwstat(x)); }, "(hwstat) bad count nan\n"),

      // Chi-square, F and incomplete gamma tails.
      value("rtlchsq(3, NaN)", [] { return str(rtlchsq(3, kNaN)); }, "nan"),
      value("rtlchsq(1, -1)", [] { return str(rtlchsq(1, -1.0)); }, "1"),
      value("rtlchsq(2, -1)", [] { return str(rtlchsq(2, -1.0)); }, "1"),
      value("rtlchsq(3, inf)", [] { return str(rtlchsq(3, kInf)); }, "0"),
      value("rtlchsq(INT_MAX, INT_MAX)", [] { return near(rtlchsq(INT_MAX, 2147483647.0), 0.49999594174926254); }, "ok"),
      fatal("critchi(0, 0.05)", [] { return str(critchi(0, 0.05)); }, "(critchi) bad parameters: df 0 p 0.05\n"),
      fatal("critchi(-1, 0.05)", [] { return str(critchi(-1, 0.05)); }, "(critchi) bad parameters: df -1 p 0.05\n"),
      value("critchi(1, NaN)", [] { return str(critchi(1, kNaN)); }, "nan"),
      value("rtlf(3, 4, NaN)", [] { return str(rtlf(3, 4, kNaN)); }, "nan"),
      value("rtlf(3, 4, inf)", [] { return str(rtlf(3, 4, kInf)); }, "0"),
      value("rtlf(INT_MAX, INT_MAX, 1)", [] { return near(rtlf(INT_MAX, INT_MAX, 1.0), 0.5); }, "ok"),
      value("rtlf(1, 1, 5e-324)", [] { return str(rtlf(1, 1, 5e-324)); }, "1"),
      value("rtlg(5e-324, 1)", [] { return str(rtlg(5e-324, 1.0)); }, "0"),
      value("rtlg(2e-308, 1e-300) = 2e-308 E1(1e-300)",
            [] { return near(rtlg(2e-308, 1e-300), 1.3803966244666242e-305); }, "ok"),
      value("ltlg(5e-324, 5e-324)", [] { return str(ltlg(5e-324, 5e-324)); }, "1"),
      value("rtlf(1, INT_MAX, 1e300)", [] { return str(rtlf(1, INT_MAX, 1e300)); }, "0"),
      fatal("gammprob(1, 2, 0)", [] { return str(gammprob(1.0, 2.0, 0.0)); }, "(gammprob) bad parameters: p 2 lam 0\n"),
      value("lbeta(inf, 2)", [] { return str(lbeta(kInf, 2.0)); }, "-inf"),

      // Binomial tails.
      fatal("genlogbin(n -1)", [] { double a[1]; genlogbin(a, -1, 0.5); return str(a[0]); },
            "(genlogbin) bad parameters: n -1 p 0.5\n"),
      fatal("genlogbin(p 1.5)", [] { double a[4]; genlogbin(a, 3, 1.5); return str(a[0]); },
            "(genlogbin) bad parameters: n 3 p 1.5\n"),
      value("genlogbin(p 0)", [] { double a[4]; genlogbin(a, 3, 0.0); return strs(a, 4); }, "0 -inf -inf -inf"),
      value("genlogbin(p 1)", [] { double a[4]; genlogbin(a, 3, 1.0); return strs(a, 4); }, "-inf -inf -inf 0"),
      fatal("genbin(n INT_MAX)", [] { double a[1]; genbin(a, INT_MAX, 0.5); return str(a[0]); },
            "(genbin) bad parameters: n 2147483647 p 0.5\n"),
      value("genbin(p NaN)", [] { double a[3]; genbin(a, 2, kNaN); return strs(a, 3); }, "nan nan nan"),
      value("binomtail(10, 3, 1, +)", [] { return str(binomtail(10, 3, 1.0, '+')); }, "1"),
      value("binomtail(10, 11, 1, -)", [] { return str(binomtail(10, 11, 1.0, '-')); }, "1"),
      value("binomtail(100, 3, 0, +)", [] { return str(binomtail(100, 3, 0.0, '+')); }, "0"),
      value("binlogtail(10, 3, 0, +)", [] { return str(binlogtail(10, 3, 0.0, '+')); }, "-inf"),
      value("binlogtail(100, 0, 0, +)", [] { return str(binlogtail(100, 0, 0.0, '+')); }, "0"),
      value("binomtail(10, 3, NaN, +)", [] { return str(binomtail(10, 3, kNaN, '+')); }, "nan"),
      value("binlogtail(100, 3, NaN, -)", [] { return str(binlogtail(100, 3, kNaN, '-')); }, "nan"),
      fatal("binomtail(-1, 0, 0.5, +)", [] { return str(binomtail(-1, 0, 0.5, '+')); },
            "(binomtail) bad parameters: n -1 p 0.5\n"),
      fatal("binlogtail(10, 3, -0.1, +)", [] { return str(binlogtail(10, 3, -0.1, '+')); },
            "(binlogtail) bad parameters: n 10 p -0.1\n"),
      fatal("binomtail(INT_MAX, 5, 0.5, +)", [] { return str(binomtail(INT_MAX, 5, 0.5, '+')); },
            "(binomtail) bad parameters: n 2147483647 p 0.5\n"),
      value("binomtail(INT_MAX - 1, 5, 0.5, +)", [] { return str(binomtail(INT_MAX - 1, 5, 0.5, '+')); }, "1"),
      value("binomtail(INT_MAX - 1, INT_MAX, 0.5, -)", [] { return str(binomtail(INT_MAX - 1, INT_MAX, 0.5, '-')); },
            "1"),

      // Tracy-Widom statistics (no table is read by these).
      value("twtailx(NaN)", [] { return str(twtailx(kNaN)); }, "nan"),
      value("twdensx(inf)", [] { return str(twdensx(kInf)); }, "0"),
      value("cinterp(x0 = x1)",
            [] { double f, fp; cinterp(1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, &f, &fp); return str(f) + " " + str(fp); },
            "nan nan"),
      value("twnorm(1, 0, 5)", [] { return str(twnorm(1.0, 0.0, 5.0)); }, "-10"),
      value("twnorm(1, 1, 1)", [] { return str(twnorm(1.0, 1.0, 1.0)); }, "-10"),
      value("twnorm(1, inf, 5)", [] { return str(twnorm(1.0, kInf, 5.0)); }, "-10"),
      value("twnorm(1, NaN, 5)", [] { return str(twnorm(1.0, kNaN, 5.0)); }, "nan"),
      value("dotwcalc(NaN eigenvalue)",
            [] {
              // zn and zv start at 0 so that the expected -1 can only come from a write by
              // dotwcalc. tw starts unset, so the call must store to it before it is read below.
              double lam[3] = {kNaN, 1.0, 0.5}, tw, zn = 0.0, zv = 0.0;
              // The call stands in its own statement because it fills tw, zn and zv. Inside the
              // sum of strings below, the outputs could be read before the call had set them, as
              // the order in which operands are evaluated is not fixed.
              const double p = dotwcalc(lam, 3, &tw, &zn, &zv, 2);
              // All four results are -1, so a NaN eigenvalue gives this marker in each output and
              // does not spread as NaN.
              return str(p) + " " + str(tw) + " " + str(zn) + " " + str(zv);
            },
            "-1 -1 -1 -1"),
      value("numgtz(n -1)", [] { double a[1] = {1.0}; return std::to_string(numgtz(a, -1)); }, "0"),
      value("firstgtx(n -3)", [] { double t[1] = {1.0}; return std::to_string(firstgtx(0.0, t, -3)); }, "0"),

      // Incomplete beta and beta moments.
      fatal("betai(2, 3, NaN)", [] { return str(betai(2.0, 3.0, kNaN)); }, "Bad x in routine betai\n"),
      value("betai(NaN, 3, 0.5)", [] { return str(betai(kNaN, 3.0, 0.5)); }, "nan"),
      value("betai(inf, 3, 0.5)", [] { return str(betai(kInf, 3.0, 0.5)); }, "0"),
      value("betai(3, inf, 0.5)", [] { return str(betai(3.0, kInf, 0.5)); }, "1"),
      value("betai(5e-324, 1, 0.5)", [] { return str(betai(5e-324, 1.0, 0.5)); }, "1"),
      value("betai(1e-300, 1e10, 0.5)", [] { return str(betai(1e-300, 1e10, 0.5)); }, "1"),
      fatal("betai(1e300, 1e300, 0.5)", [] { return str(betai(1e300, 1e300, 0.5)); },
            "a or b too big, or MAXIT too small in betacf\n"),
      fatal("betai(1e200, 1, 0.999)", [] { return str(betai(1e200, 1.0, 0.999)); },
            "a or b too big, or MAXIT too small in betacf\n"),
      fatal("betaix(2, 3, NaN, 0.5)", [] { return str(betaix(2.0, 3.0, kNaN, 0.5)); }, "Bad x in routine betai\n"),
      fatal("bmoments(0, 0)", [] { double m, v; bmoments(0.0, 0.0, &m, &v); return str(m); },
            "(bmoments) bad parameters: a 0 b 0\n"),
      fatal("dirmult(negative count)", [] { double pp[2] = {1, 1}; int aa[2] = {3, -1}; return str(dirmult(pp, aa, 2)); },
            "(dirmult) bad count -1\n"),
      fatal("dirmult(parameter 0)", [] { double pp[2] = {1, 0}; int aa[2] = {3, 1}; return str(dirmult(pp, aa, 2)); },
            "(dirmult) bad parameters: 0\n"),

      // Jackknife, circulant and binomial coefficient table.
      value("calcfc(g -1)", [] { double c[1] = {7.0}; calcfc(c, -1, 0.2); return str(c[0]); }, "7"),
      fatal("calcfc(rho 0.6)", [] { double c[4]; calcfc(c, 4, 0.6); return str(c[0]); },
            "(calcfc) bad parameters: g 4 rho 0.6\n"),
      value("circconv(g -1)", [] { double c[1] = {7.0}; circconv(c, c, c, -1); return str(c[0]); }, "7"),
      fatal("setbino(INT_MAX)", [] { setbino(INT_MAX); return std::string("returned"); },
            "(setbino) bad parameters: 2147483647\n"),
      fatal("modehprob(-2, 1, 1)", [] { return std::to_string(modehprob(-2, 1, 1)); },
            "(modehprob) bad parameters: n -2 a 1 m 1\n"),
      fatal("modehprob(10, 11, 3)", [] { return std::to_string(modehprob(10, 11, 3)); },
            "(modehprob) bad parameters: n 10 a 11 m 3\n"),
  };
}

// One test walks the whole table. The checks are of the EXPECT kind, so a mismatch in one row is
// recorded and the rows after it still run.
TEST(BadArguments, DocumentedValueOrFatalNamingTheFunction) {
  // The table is built once, and the loop keeps the temporary vector alive until it ends, so the
  // reference to each row stays valid.
  for (const Row &row : rows()) {
    // Must stay inside the loop body: the trace lasts until the end of its scope, so each failure
    // is labelled with its own row only.
    SCOPED_TRACE(row.call);
    if (row.fatal) {
      // The call runs in a death-test child, so the end of the process and any state the function
      // changed stay there.
      EXPECT_FATAL(row.run(), row.expect);
    } else {
      // This call runs in the test process itself, so a row wrongly listed as a value would end
      // the whole run when its function calls fatalx.
      EXPECT_EQ(row.run(), row.expect);
    }
  }
}

}  // namespace
