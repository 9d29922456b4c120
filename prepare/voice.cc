#include "prepare/voice.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>
#ifdef WZC_VOICE_TUNING
#include <cstdlib>
#include <stdexcept>
#include <string>
#endif

namespace prepare {
namespace {

// The chain's settings. The shipped program has these and no other; a
// development build configured with -DWZC_VOICE_TUNING=ON also reads
// changes to them from $WZC_VOICE_TUNING ("name=value,name=value"), so
// that variants can be compared on the intelligibility benchmark without
// a build for each.
struct Settings {
  // The high-pass: fourth-order Butterworth. At 150 Hz the lowest
  // harmonics of a voice stay, which carry the shape of its syllables even
  // through a small speaker; hum's fundamental goes.
  double high_pass_hz = 150;
  // The loudness the speech is brought to before the rider, in LUFS: low
  // enough that the limiter takes only some 6 dB off the loudest
  // syllables, and leaves the rest of them their shape.
  double drive_lufs = -6;
  // The gain rider: the short-term level drawn towards the drive by
  // `ratio`, within `max_cut_db` and `max_boost_db`. The level is the RMS
  // over `level_seconds` centred on the sample (so that it sees an onset
  // half a window early; for a steady tone above the high-pass it is
  // steady).
  double level_seconds = 0.020;
  double ratio = 3;
  double max_boost_db = 12;
  double max_cut_db = 6;
  // The gate, which gives the pauses the gain of peak normalisation so
  // that the background does not swell in them: closed `gate_low_db`
  // below the drive and open from `gate_high_db` below it; and closed
  // within `floor_low_db` of the background, open from `floor_high_db`
  // above it. The background is the level that `floor_share` of the
  // short-term levels lie below.
  double gate_low_db = 45;
  double gate_high_db = 35;
  double floor_share = 0.05;
  double floor_low_db = 3;
  double floor_high_db = 8;
  // The rider's gain falls fast and rises slower, in seconds.
  double fall_seconds = 0.003;
  double rise_seconds = 0.015;
  // Second-order all-passes at frequencies spaced evenly on a log scale
  // from `allpass_low_hz` to `allpass_high_hz`: they turn the phases of
  // a voice's harmonics apart, which lowers its peaks and leaves its
  // spectrum as it was.
  double allpasses = 4;
  double allpass_low_hz = 300;
  double allpass_high_hz = 1900;
  double allpass_q = 0.7;
  // A low shelf of `low_shelf_db` below `low_shelf_hz`: the small speaker
  // plays the lowest harmonics of a voice weakly (its own fall starts
  // near 500 Hz), and they carry the shape of its syllables.
  double low_shelf_hz = 500;
  double low_shelf_db = 3;
  // The limiter's release, in seconds.
  double release_seconds = 0.030;
};

#ifdef WZC_VOICE_TUNING
Settings ReadSettings() {
  Settings s;
  const char* text = std::getenv("WZC_VOICE_TUNING");
  if (!text) return s;
  struct Field {
    const char* name;
    double Settings::*value;
  } const fields[] = {
      {"high_pass_hz", &Settings::high_pass_hz},
      {"drive_lufs", &Settings::drive_lufs},
      {"ratio", &Settings::ratio},
      {"level_seconds", &Settings::level_seconds},
      {"release_seconds", &Settings::release_seconds},
      {"max_boost_db", &Settings::max_boost_db},
      {"max_cut_db", &Settings::max_cut_db},
      {"gate_low_db", &Settings::gate_low_db},
      {"gate_high_db", &Settings::gate_high_db},
      {"floor_share", &Settings::floor_share},
      {"floor_low_db", &Settings::floor_low_db},
      {"floor_high_db", &Settings::floor_high_db},
      {"fall_seconds", &Settings::fall_seconds},
      {"rise_seconds", &Settings::rise_seconds},
      {"allpasses", &Settings::allpasses},
      {"allpass_low_hz", &Settings::allpass_low_hz},
      {"allpass_high_hz", &Settings::allpass_high_hz},
      {"allpass_q", &Settings::allpass_q},
      {"low_shelf_hz", &Settings::low_shelf_hz},
      {"low_shelf_db", &Settings::low_shelf_db},
  };
  std::string all(text);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const std::size_t eq = item.find('=');
    bool known = false;
    for (const Field& f : fields) {
      if (eq != std::string::npos && item.substr(0, eq) == f.name) {
        s.*f.value = std::stod(item.substr(eq + 1));
        known = true;
      }
    }
    if (!known) throw std::invalid_argument("WZC_VOICE_TUNING: unknown '" + item + "'");
    at = end + 1;
  }
  return s;
}
#else
Settings ReadSettings() { return Settings(); }
#endif

constexpr double kButterworthQ[] = {0.54119610014619701, 1.3065629648763766};

// Input samples below this (-120 dBFS, a thousandth of a step of the
// 8-bit scale) for at least kRingingSeconds on end are taken as digital
// silence.
constexpr double kRinging = 1e-6;
constexpr double kRingingSeconds = 0.002;

// The limiter's look-ahead holds the least gain over 6 ms, longer than
// half a period of anything the high-pass lets through (it passes 100 Hz
// some 14 dB down), so that a steady tone gets a steady gain.
constexpr double kLimiterLookAheadSeconds = 0.006;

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

// A biquad of the audio EQ cookbook, from silence.
class Biquad {
 public:
  static Biquad HighPass(double hz, double q, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return Biquad((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  // Its phase turns by 360 degrees through `hz`; its gain is 1 everywhere.
  static Biquad AllPass(double hz, double q, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return Biquad(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
  }
  // A shelf of `db` below `hz` (slope 1).
  static Biquad LowShelf(double hz, double db, double rate) {
    const double a = std::pow(10.0, db / 40);
    const double w = 2 * std::numbers::pi * hz / rate;
    const double c = std::cos(w), alpha = std::sin(w) / std::numbers::sqrt2;
    const double r = 2 * std::sqrt(a) * alpha;
    return Biquad(a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c),
                  a * ((a + 1) - (a - 1) * c - r), (a + 1) + (a - 1) * c + r,
                  -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - r);
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }
  void Run(std::vector<double>& y) {
    for (double& v : y) v = (*this)(v);
  }

 private:
  Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
      : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0) {}
  double b0_, b1_, b2_, a1_, a2_;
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

// The gain rider's gain at each sample in decibels. It follows what the
// level asks for with a fast fall and a slower rise both forwards and
// backwards in time, and takes the lower of the two: so it is down before
// a loud syllable begins as well as after it, and a syllable's onset is
// not louder than its vowel.
std::vector<double> RiderGainDb(const std::vector<double>& y, double rate,
                                double pause_db, const Settings& s) {
  const std::size_t n = y.size();
  // Running sums of squares: sum[i] is that of y[0..i).
  std::vector<double> sum(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + y[i] * y[i];
  const std::size_t half = Samples(s.level_seconds, rate) / 2;
  std::vector<double> level(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(n, i + half);
    const double power =
        std::max(0.0, sum[to] - sum[from]) / static_cast<double>(to - from);
    level[i] = power > 0 ? 10 * std::log10(power) : -HUGE_VAL;
  }
  std::vector<double> sorted = level;
  const auto floor_at = static_cast<std::ptrdiff_t>(s.floor_share * static_cast<double>(n));
  std::nth_element(sorted.begin(), sorted.begin() + floor_at, sorted.end());
  const double floor_db = sorted[static_cast<std::size_t>(floor_at)];
  // How far the gate is closed at a level, 0 to 1: the more closed of what
  // the distance below the drive and that above the background say.
  const auto closed = [&](double level_db) {
    if (!std::isfinite(level_db)) return 1.0;
    double t = std::clamp((s.drive_lufs - level_db - s.gate_high_db) /
                              (s.gate_low_db - s.gate_high_db),
                          0.0, 1.0);
    if (std::isfinite(floor_db)) {
      t = std::max(t, std::clamp((floor_db + s.floor_high_db - level_db) /
                                     (s.floor_high_db - s.floor_low_db),
                                 0.0, 1.0));
    }
    return t;
  };

  std::vector<double> want(n);
  for (std::size_t i = 0; i < n; ++i) {
    double w = pause_db;
    if (std::isfinite(level[i])) {
      w = std::clamp((s.drive_lufs - level[i]) * (1 - 1 / s.ratio), -s.max_cut_db,
                     s.max_boost_db);
      w += (pause_db - w) * closed(level[i]);
    }
    want[i] = w;
  }
  const double fall = Coefficient(s.fall_seconds, rate);
  const double rise = Coefficient(s.rise_seconds, rate);
  std::vector<double> gain(n);
  double g = want[0];  // no ramp from nothing at the start
  for (std::size_t i = 0; i < n; ++i) {
    g += (want[i] - g) * (want[i] < g ? fall : rise);
    gain[i] = g;
  }
  g = want[n - 1];
  for (std::size_t i = n; i-- > 0;) {
    g += (want[i] - g) * (want[i] < g ? fall : rise);
    gain[i] = std::min(gain[i], g);
  }
  return gain;
}

// The limiter's gain at each sample: at most kVoiceCeiling / |z| there.
// The least gain needed over the look-ahead, released slowly, then
// averaged over the look-ahead: each of the averaged values is at most the
// gain that the sample needs, so their mean is too.
std::vector<double> LimiterGain(const std::vector<double>& z, double rate,
                                const Settings& s) {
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
  const double release = Coefficient(s.release_seconds, rate);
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

void ShapeVoice(std::span<float> x, double rate, double pause_gain) {
  if (x.empty()) return;
  const Settings s = ReadSettings();
  std::vector<double> y(x.begin(), x.end());
  for (const double q : kButterworthQ) Biquad::HighPass(s.high_pass_hz, q, rate).Run(y);
  const auto allpasses = static_cast<int>(std::lround(s.allpasses));
  for (int k = 0; k < allpasses; ++k) {
    const double t = allpasses > 1 ? static_cast<double>(k) / (allpasses - 1) : 0;
    const double hz = s.allpass_low_hz * std::pow(s.allpass_high_hz / s.allpass_low_hz, t);
    if (hz < rate / 2) Biquad::AllPass(hz, s.allpass_q, rate).Run(y);
  }

  if (s.low_shelf_hz < rate / 2) {
    Biquad::LowShelf(s.low_shelf_hz, s.low_shelf_db, rate).Run(y);
  }

  const double lufs = LoudnessOf(y, rate);
  // Too short or too quiet to measure: taken as it would be in a pause.
  const double gain = std::isfinite(lufs) ? Gain(s.drive_lufs - lufs) : pause_gain;
  for (double& v : y) v *= gain;

  // The pause's gain in the rider, after what the loudness gain gave.
  const double pause_db = Db(pause_gain / gain);
  const std::vector<double> rider = RiderGainDb(y, rate, pause_db, s);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] *= Gain(rider[i]);

  const std::vector<double> limit = LimiterGain(y, rate, s);
  // The runs of at least kRingingSeconds in which every input sample is
  // below kRinging: silence, not a sound that crosses zero.
  std::vector<bool> silent(y.size(), false);
  const std::size_t run = Samples(kRingingSeconds, rate);
  for (std::size_t i = 0; i < y.size();) {
    std::size_t j = i;
    while (j < y.size() && std::fabs(x[j]) < kRinging) ++j;
    if (j - i >= run) std::fill(silent.begin() + i, silent.begin() + j, true);
    i = j + 1;
  }
  for (std::size_t i = 0; i < y.size(); ++i) {
    // Digital silence stays silence, without the filters' ringing into it;
    // so does what the resampler's filter rings into it, far below a step
    // of the 8-bit scale (and not quite the same on every machine).
    if (x[i] == 0 || silent[i]) {
      x[i] = 0;
      continue;
    }
    // The limiter's gain keeps |y| at the ceiling already; the clamp only
    // holds it there against rounding.
    x[i] = static_cast<float>(std::clamp(y[i] * limit[i], -kVoiceCeiling, kVoiceCeiling));
  }
}

}  // namespace prepare
