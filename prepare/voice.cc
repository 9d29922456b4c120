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
// limiter, in LUFS: far above what the limiter lets through, which then
// takes its peaks; the result ends some 12 to 16 LU below it.
constexpr double kDriveLufs = 3;

// The high-pass: fourth-order Butterworth, as two biquads.
constexpr double kHighPassHz = 250;
constexpr double kButterworthQ[] = {0.54119610014619701, 1.3065629648763766};

// The gain rider. The level is the RMS over a window centred on the sample
// (so that it sees an onset half a window early; for a steady tone above
// the high-pass it is steady). The static curve draws it towards
// kDriveLufs by kRatio, within kMaxCutDb and kMaxBoostDb.
constexpr double kLevelWindowSeconds = 0.020;
constexpr double kRatio = 6;
constexpr double kMaxBoostDb = 20;
constexpr double kMaxCutDb = 12;
// The gate, which gives the pauses the gain of peak normalisation (lifted
// by kPauseLiftDb) so that the background does not swell in them: closed
// kGateLowDb below the drive and open from kGateHighDb below it; and
// closed within kFloorLowDb of the background, open from kFloorHighDb
// above it. The background is the level that kFloorShare of the
// short-term levels lie below: hum or hiss under the speech, the room
// between the words (none in digital silence).
constexpr double kGateLowDb = 45;
constexpr double kGateHighDb = 35;
constexpr double kFloorShare = 0.05;
constexpr double kFloorLowDb = 4;
constexpr double kFloorHighDb = 10;
constexpr double kPauseLiftDb = 2;
// The gain falls fast and rises slower: time constants in seconds. The
// gate's opening follows the same.
constexpr double kRiderFallSeconds = 0.003;
constexpr double kRiderRiseSeconds = 0.015;

// Presence where the gate is open: a second-order high-pass of the speech
// added to it, up to +6 dB above some 2 kHz, where a small speaker is
// heard best.
constexpr double kPresenceHz = 1500;
constexpr double kPresenceDb = 6;

// The limiter: look-ahead and release. The look-ahead holds the least
// gain over 2 ms, longer than half a period of anything the high-pass
// lets through, so that a steady tone gets a steady gain.
constexpr double kLimiterLookAheadSeconds = 0.002;
constexpr double kLimiterReleaseSeconds = 0.030;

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

// A biquad of the audio EQ cookbook's high-pass, from silence.
class HighPassBiquad {
 public:
  HighPassBiquad(double hz, double q, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    b0_ = (1 + c) / 2 / a0;
    b1_ = -(1 + c) / a0;
    a1_ = -2 * c / a0;
    a2_ = (1 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b0_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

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

// The gain rider's gain at each sample in decibels, and in `open` how far
// its gate is open, 0 to 1.
std::vector<double> RiderGainDb(const std::vector<double>& y, double rate,
                                double pause_db, std::vector<double>* open) {
  const std::size_t n = y.size();
  // Running sums of squares: sum[i] is that of y[0..i).
  std::vector<double> sum(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + y[i] * y[i];
  const std::size_t half = Samples(kLevelWindowSeconds, rate) / 2;
  std::vector<double> level(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(n, i + half);
    const double power =
        std::max(0.0, sum[to] - sum[from]) / static_cast<double>(to - from);
    level[i] = power > 0 ? 10 * std::log10(power) : -HUGE_VAL;
  }
  std::vector<double> sorted = level;
  const auto floor_at = static_cast<std::ptrdiff_t>(kFloorShare * static_cast<double>(n));
  std::nth_element(sorted.begin(), sorted.begin() + floor_at, sorted.end());
  const double floor_db = sorted[static_cast<std::size_t>(floor_at)];
  // How far the gate is closed at a level, 0 to 1: the more closed of what
  // the distance below the drive and that above the background say.
  const auto closed = [&](double level_db) {
    if (!std::isfinite(level_db)) return 1.0;
    double t = std::clamp(
        (kDriveLufs - level_db - kGateHighDb) / (kGateLowDb - kGateHighDb), 0.0, 1.0);
    if (std::isfinite(floor_db)) {
      t = std::max(t, std::clamp((floor_db + kFloorHighDb - level_db) /
                                     (kFloorHighDb - kFloorLowDb),
                                 0.0, 1.0));
    }
    return t;
  };

  const double fall = Coefficient(kRiderFallSeconds, rate);
  const double rise = Coefficient(kRiderRiseSeconds, rate);
  std::vector<double> gain(n);
  open->assign(n, 0.0);
  double g = 0, o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double shut = closed(level[i]);
    double want = pause_db;
    if (std::isfinite(level[i])) {
      want = std::clamp((kDriveLufs - level[i]) * (1 - 1 / kRatio), -kMaxCutDb,
                        kMaxBoostDb);
      want += (pause_db - want) * shut;
    }
    if (i == 0) {
      g = want;  // no ramp from nothing at the start
      o = 1 - shut;
    }
    g += (want - g) * (want < g ? fall : rise);
    o += ((1 - shut) - o) * ((1 - shut) < o ? fall : rise);
    gain[i] = g;
    (*open)[i] = o;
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
  // held[j]: the least need over [j, j + look), with the release.
  std::vector<double> held(n);
  std::deque<std::size_t> window;  // indices, their needs rising
  const double release = Coefficient(kLimiterReleaseSeconds, rate);
  double last = 1;
  std::size_t next = 0;
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::size_t end = std::min(n, j + look); next < end; ++next) {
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
    // Before the look-ahead's length the missing values count as 1; the
    // min with the need keeps the rounding of the running sum from
    // letting a peak through.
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
  std::vector<double> y(x.begin(), x.end());
  for (const double q : kButterworthQ) {
    HighPassBiquad high_pass(kHighPassHz, q, rate);
    for (double& v : y) v = high_pass(v);
  }

  const double lufs = LoudnessOf(y, rate);
  // Too short or too quiet to measure: taken as it would be in a pause.
  const double gain = std::isfinite(lufs) ? Gain(kDriveLufs - lufs) : pause_gain;
  for (double& v : y) v *= gain;

  // The pause's gain in the rider, after what the loudness gain gave.
  const double pause_db = Db(pause_gain / gain) + kPauseLiftDb;
  std::vector<double> open;
  const std::vector<double> rider = RiderGainDb(y, rate, pause_db, &open);
  HighPassBiquad presence(kPresenceHz, std::numbers::sqrt2 / 2, rate);
  const double presence_gain = Gain(kPresenceDb) - 1;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = y[i];
    y[i] = (v + presence_gain * open[i] * presence(v)) * Gain(rider[i]);
  }

  const std::vector<double> limit = LimiterGain(y, rate);
  double peak = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    // Digital silence stays silence, without the filters' ringing into it.
    if (x[i] == 0) continue;
    const double v = std::clamp(y[i] * limit[i], -kVoiceCeiling, kVoiceCeiling);
    x[i] = static_cast<float>(v);
    peak = std::max(peak, std::fabs(static_cast<double>(x[i])));
  }
  return peak;
}

}  // namespace prepare
