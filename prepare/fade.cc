#include "prepare/fade.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <numeric>

#include "prepare/fade_table.h"

namespace prepare {
namespace {

// A double-double: hi + lo, with |lo| at most half a step of hi. The
// steps are the classic error-free ones (Knuth's two-sum, Dekker's
// product), which hold only when every operation is rounded once, as a
// double: this file is built without contraction into fused multiply-adds
// (prepare/CMakeLists.txt), and the builds do double arithmetic in SSE2.
struct Dd {
  double hi, lo;
};

Dd TwoSum(double a, double b) {
  const double s = a + b, v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// For |a| >= |b|.
Dd FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

Dd TwoProduct(double a, double b) {
  // Each split into halves of 26 bits, whose products are exact.
  const auto split = [](double x, double& high, double& low) {
    const double t = 134217729.0 * x;  // 2^27 + 1
    high = t - (t - x);
    low = x - high;
  };
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(s.hi, s.lo + t.lo);
}

Dd Multiply(Dd a, Dd b) {
  const Dd p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd Divide(Dd a, double b) {
  const double q = a.hi / b;
  const Dd p = TwoProduct(q, b);
  return FastTwoSum(q, (((a.hi - p.hi) - p.lo) + a.lo) / b);
}

// For |x| <= pi/4: cos x (odd = false) or sin x / x (odd = true), as
// 1 - x^2/(1*2) (1 - x^2/(3*4) (1 - ...)) or 1 - x^2/(2*3) (1 - ...), to
// the 15th term; those left out are below 2^-110. From the 9th on the
// terms are below 2^-56 of the sum, so plain doubles carry them closely
// enough (within 2^-105 of it).
Dd Series(Dd x, bool odd) {
  const auto divisor = [odd](int n) {
    return odd ? (2.0 * n) * (2.0 * n + 1) : (2.0 * n - 1) * (2.0 * n);
  };
  const Dd x2 = Multiply(x, x);
  double tail = 1;
  for (int n = 15; n > 8; --n) tail = 1 - x2.hi * tail / divisor(n);
  Dd t{tail, 0};
  for (int n = 8; n >= 1; --n) {
    const Dd term = Divide(Multiply(x2, t), divisor(n));
    t = Add({1, 0}, {-term.hi, -term.lo});
  }
  return t;
}

// pi/2 as three doubles, the first two of them std::numbers::pi / 2 and
// the rest, to some 160 bits.
constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;

// One step of a double up (direction > 0) or down, for a value that is
// neither 0 nor infinite.
double Step(double c, int direction) {
  const auto bits = std::bit_cast<std::uint64_t>(c);
  const bool away = (direction > 0) == (c > 0);
  return std::bit_cast<double>(away ? bits + 1 : bits - 1);
}

// Whether the sorted table holds the point.
template <std::size_t N>
bool Holds(const std::uint32_t (&table)[N], std::uint32_t point) {
  return std::binary_search(std::begin(table), std::end(table), point);
}

}  // namespace

double Cosine(double a) {
  Dd c;
  if (a <= std::numbers::pi / 4) {
    c = Series({a, 0}, false);
  } else if (a <= 3 * std::numbers::pi / 4) {
    // cos a = -sin(a - pi/2); a - kHalfPi1 is exact.
    Dd r = TwoSum(a - kHalfPi1, -kHalfPi2);
    r = FastTwoSum(r.hi, r.lo - kHalfPi3);
    c = Multiply(r, Series(r, true));
    c = {-c.hi, -c.lo};
  } else {
    // cos a = -cos(pi - a); 2 kHalfPi1 - a is exact.
    Dd s = TwoSum(2 * kHalfPi1 - a, 2 * kHalfPi2);
    s = FastTwoSum(s.hi, s.lo + 2 * kHalfPi3);
    c = Series(s, false);
    c = {-c.hi, -c.lo};
  }
  return c.hi + c.lo;
}

double FadeCurve(std::size_t k, std::size_t length) {
  const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(length);
  double c = Cosine(std::numbers::pi * t);
  if (length <= kLongestTabledFade) {
    // t = (2k + 1) / (2 length), in lowest terms.
    const auto numerator = static_cast<std::uint32_t>(2 * k + 1);
    const auto denominator = static_cast<std::uint32_t>(2 * length);
    const std::uint32_t common = std::gcd(numerator, denominator);
    const std::uint32_t point =
        (denominator / common) * kFadePointScale + numerator / common;
    if (Holds(kCosineStepAbove, point)) c = Step(c, 1);
    if (Holds(kCosineStepBelow, point)) c = Step(c, -1);
  }
  return 0.5 - 0.5 * c;
}

}  // namespace prepare
