#include "prepare/voice.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

namespace prepare {
namespace {

// The loudness the speech is brought to before the gain rider and the
// limiter: far above what the limiter lets through, which then takes its
// peaks; the result ends some 15 LU below it.
constexpr double kDriveLufs = 3;
// The pauses keep the gain of peak normalisation, lifted by this much.
constexpr double kPauseLiftDb = 2;

// The high-pass: fourth-order Butterworth, as two biquads.
constexpr double kHighPassHz = 250;
constexpr double kButterworthQ[] = {0.54119610014619701, 1.3065629648763766};

// The gain rider: the level is the RMS over a window centred on the sample
// (so that it sees an onset half a window early); the static curve draws
// it towards the target by kRatio, within kMaxCut and kMaxBoost; below the
// gate's lower edge (that far under the target) the gain is the pause's,
// and from there to its upper edge it moves over in decibels.
constexpr double kLevelWindowSeconds = 0.020;
constexpr double kRatio = 6;
constexpr double kMaxBoostDb = 20;
constexpr double kMaxCutDb = 12;
constexpr double kGateLowDb = 45;
constexpr double kGateHighDb = 35;
// The gate also closes near the background: the level that this share of
// the short-term levels lies below, as hum or hiss under the speech or the
// room between words. Within kFloorLowDb of it the gain is the pause's, from
// kFloorHighDb above it the curve's.
constexpr double kFloorShare = 0.05;
constexpr double kFloorLowDb = 4;
constexpr double kFloorHighDb = 10;
// The gain falls fast and rises slower: time constants in seconds.
constexpr double kRiderFallSeconds = 0.003;
constexpr double kRiderRiseSeconds = 0.015;

// The limiter: look-ahead and release.
constexpr double kLimiterLookAheadSeconds = 0.004;
constexpr double kLimiterReleaseSeconds = 0.010;

struct Ebur128Deleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};

double Db(double gain) { return 20 * std::log10(gain); }
double Gain(double db) { return std::pow(10.0, db / 20); }

// The smoothing coefficient of a one-pole filter of time constant `seconds`.
double Coefficient(double seconds, double rate) {
  return 1 - std::exp(-1 / (seconds * rate));
}

std::size_t Samples(double seconds, double rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(seconds * rate)));
}

void HighPass(std::span<float> x, double rate, std::vector<double>* out) {
  out->assign(x.begin(), x.end());
  const double w = 2 * std::numbers::pi * kHighPassHz / rate;
  for (const double q : kButterworthQ) {
    // The audio EQ cookbook's high-pass.
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
    const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : *out) {
      const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
}

double LoudnessOf(std::span<const double> x, double rate) {
  std::unique_ptr<ebur128_state, Ebur128Deleter> st(
      ebur128_init(1, static_cast<unsigned long>(std::lround(rate)), EBUR128_MODE_I));
  if (!st || x.empty()) return -HUGE_VAL;
  double lufs = -HUGE_VAL;
  if (ebur128_add_frames_double(st.get(), x.data(), x.size()) != EBUR128_SUCCESS ||
      ebur128_loudness_global(st.get(), &lufs) != EBUR128_SUCCESS) {
    return -HUGE_VAL;
  }
  return lufs;
}

// The gain rider's gain at each sample, in decibels.
std::vector<double> RiderGainDb(const std::vector<double>& y, double rate,
                                double target_db, double pause_db) {
  const std::size_t n = y.size();
  // Running sums of squares: sum[i] is that of y[0..i).
  std::vector<double> sum(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + y[i] * y[i];
  const std::size_t half = Samples(kLevelWindowSeconds, rate) / 2;
  const double fall = Coefficient(kRiderFallSeconds, rate);
  const double rise = Coefficient(kRiderRiseSeconds, rate);
  std::vector<double> level(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(n, i + half);
    const double power = std::max(0.0, sum[to] - sum[from]) / static_cast<double>(to - from);
    level[i] = power > 0 ? 10 * std::log10(power) : -HUGE_VAL;
  }
  std::vector<double> sorted = level;
  const auto floor_at = static_cast<std::ptrdiff_t>(kFloorShare * static_cast<double>(n));
  std::nth_element(sorted.begin(), sorted.begin() + floor_at, sorted.end());
  const double floor_db = sorted[static_cast<std::size_t>(floor_at)];
  // How far towards the pause's gain, 0 to 1, at each sample: the larger
  // of what the distance below the target and above the floor say.
  const auto closed = [&](double level_db) {
    double t = std::clamp((target_db - level_db - kGateHighDb) / (kGateLowDb - kGateHighDb),
                          0.0, 1.0);
    if (std::isfinite(floor_db)) {
      t = std::max(t, std::clamp((floor_db + kFloorHighDb - level_db) /
                                     (kFloorHighDb - kFloorLowDb),
                                 0.0, 1.0));
    }
    return t;
  };
  std::vector<double> gain(n);
  double g = pause_db;
  bool started = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double level_db = level[i];
    double want = std::isfinite(level_db)
                      ? std::clamp((target_db - level_db) * (1 - 1 / kRatio), -kMaxCutDb,
                                   kMaxBoostDb)
                      : pause_db;
    want += (pause_db - want) * (std::isfinite(level_db) ? closed(level_db) : 1.0);
    if (!started) {
      g = want;  // no ramp from nothing at the start
      started = true;
    }
    g += (want - g) * (want < g ? fall : rise);
    gain[i] = g;
  }
  return gain;
}

// The limiter's gain at each sample: at most kVoiceCeiling / |z| there.
// The least gain needed over the look-ahead, released slowly, then
// averaged over the look-ahead: each of the averaged values is at most the
// gain that the sample needs, so their mean is too.
std::vector<double> LimiterGain(const std::vector<double>& z, double rate) {
  const std::size_t n = z.size();
  const std::size_t look = Samples(kLimiterLookAheadSeconds, rate);
  std::vector<double> need(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::fabs(z[i]);
    need[i] = a > kVoiceCeiling ? kVoiceCeiling / a : 1.0;
  }
  // held[j]: the least need over [j, j + look), with a release.
  std::vector<double> held(n);
  std::deque<std::size_t> window;  // indices of rising need
  const double release = Coefficient(kLimiterReleaseSeconds, rate);
  double last = 1;
  std::size_t next = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t end = std::min(n, j + look);
    for (; next < end; ++next) {
      while (!window.empty() && need[window.back()] >= need[next]) window.pop_back();
      window.push_back(next);
    }
    while (window.front() < j) window.pop_front();
    last = std::min(need[window.front()], last + (1 - last) * release);
    held[j] = last;
  }
  std::vector<double> gain(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += held[i];
    if (i >= look) sum -= held[i - look];
    // Before the first `look` samples the missing values count as 1's,
    // which the held gains at the very start are anyway not above.
    const std::size_t count = std::min(i + 1, look);
    gain[i] = std::min(need[i], (sum + static_cast<double>(look - count)) /
                                    static_cast<double>(look));
  }
  return gain;
}

}  // namespace

std::size_t FirstSound(std::span<const float> x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) >= kSoundLevel) return i;
  }
  return x.size();
}

std::size_t LastSound(std::span<const float> x) {
  for (std::size_t i = x.size(); i > 0; --i) {
    if (std::fabs(x[i - 1]) >= kSoundLevel) return i;
  }
  return 0;
}

double Loudness(std::span<const float> x, double rate) {
  const std::vector<double> d(x.begin(), x.end());
  return LoudnessOf(d, rate);
}

double Loudness(std::span<const std::uint8_t> v, double rate) {
  std::vector<double> d(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) d[i] = (v[i] - 128.0) / 128.0;
  return LoudnessOf(d, rate);
}

double ShapeVoice(std::span<float> x, double rate, double pause_gain) {
  if (x.empty()) return 0;
  std::vector<double> y;
  HighPass(x, rate, &y);
  const double lufs = LoudnessOf(y, rate);
  // Too short or too quiet to measure: left as peak normalisation has it.
  const double gain = std::isfinite(lufs) ? Gain(kDriveLufs - lufs) : pause_gain;
  for (double& v : y) v *= gain;
  // The pause's gain relative to what the loudness gain already gave.
  const double pause_db = Db(pause_gain / gain) + kPauseLiftDb;
  const std::vector<double> rider = RiderGainDb(y, rate, kDriveLufs, pause_db);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] *= Gain(rider[i]);
  const std::vector<double> limit = LimiterGain(y, rate);
  double peak = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = std::clamp(y[i] * limit[i], -kVoiceCeiling, kVoiceCeiling);
    x[i] = static_cast<float>(v);
    peak = std::max(peak, std::fabs(static_cast<double>(x[i])));
  }
  return peak;
}

}  // namespace prepare
