// --voice on the speech recordings kept in prepare/testdata/speech (made
// once with espeak-ng and sox, see make-speech there), against --normalize
// on the same recordings: louder, never at 0 or 255 and seldom near
// either, its spectrum left in the balance the speech has, the background
// in the pauses not raised, digital silence kept, a steady tone kept
// clean, and the same bytes on every build. The table of the figures
// is printed to the test's log.
#include "prepare/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "prepare/prepare.h"
#include "prepare/testing/sndfile.h"
#ifdef _WIN32
#include "convert/testing/windows_process.h"
#endif

namespace prepare {
namespace {

using testing::Sine;
using testing::WriteRecording;

// The recording `name` where the build keeps them: in the sources on
// POSIX, beside the test program on Windows.
std::string Speech(const std::string& name) {
#ifdef _WIN32
  return flash::testing::ProgramBesideThisOne("speech\\" + name);
#else
  return std::string(WZC_SPEECH) + "/" + name;
#endif
}

Prepared PrepareFile(const std::string& path, bool voice, double rate = 8000) {
  auto recording = Recording::Open(path);
  PrepareOptions options;
  options.rate = rate;
  options.normalize = !voice;
  options.voice = voice;
  return PrepareRecording(*recording, options);
}

// RMS of v - 128 over [from, to).
double Rms(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += (v[i] - 128.0) * (v[i] - 128.0);
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The pauses of at least `min` samples in the image `v`: the stretches
// where the RMS over 20 ms stays below twice the quietest such RMS (the
// background alone), as [from, to).
std::vector<std::pair<std::size_t, std::size_t>> Pauses(
    const std::vector<std::uint8_t>& v, std::size_t min) {
  const std::size_t w = 160;
  std::vector<double> level;
  for (std::size_t i = 0; i + w <= v.size(); ++i) level.push_back(Rms(v, i, i + w));
  // The quietest level away from the fades at both ends.
  if (v.empty()) return {};
  double floor = 1e9;
  for (std::size_t i = 160; i + 320 < level.size(); ++i) floor = std::min(floor, level[i]);
  std::vector<std::pair<std::size_t, std::size_t>> pauses;
  std::size_t from = 0;
  bool in = false;
  for (std::size_t i = 0; i <= level.size(); ++i) {
    const bool quiet = i < level.size() && level[i] < 2 * floor + 0.5;
    if (quiet && !in) from = i;
    if (!quiet && in && i + w - 1 - from >= min) pauses.push_back({from, i + w - 1});
    in = quiet;
  }
  return pauses;
}

// THD+N in dB of v from `from` to `to` against its own component at `hz`:
// the sine fitted by least squares (with an offset), residual RMS over
// fitted RMS.
// Of 8-bit samples (as v - 128) or of floats.
double Centred(std::uint8_t v) { return v - 128.0; }
double Centred(float v) { return v; }
template <typename T>
double ThdPlusNoiseDb(const std::vector<T>& v, double rate, double hz,
                      std::size_t from, std::size_t to) {
  // Normal equations of v = a sin + b cos + c.
  double m[3][4] = {};
  for (std::size_t i = from; i < to; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f[3] = {Sine(hz, t), std::cos(2 * std::numbers::pi * hz * t), 1};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
      m[r][3] += f[r] * Centred(v[i]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 3; ++r) {
      if (r == k) continue;
      const double q = m[r][k] / m[k][k];
      for (int c = 0; c < 4; ++c) m[r][c] -= q * m[k][c];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
  double fit = 0, residual = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double s = a * Sine(hz, t) + b * std::cos(2 * std::numbers::pi * hz * t);
    fit += s * s;
    const double e = Centred(v[i]) - s - c;
    residual += e * e;
  }
  return 10 * std::log10(residual / fit);
}

// The share of the samples from the first to the last that is not 128
// that lie within 8 steps of 0 or 255: flattened against the ceiling.
double CeilingShare(const std::vector<std::uint8_t>& v) {
  const auto first = std::find_if(v.begin(), v.end(), [](std::uint8_t s) { return s != 128; });
  const auto last = std::find_if(v.rbegin(), v.rend(), [](std::uint8_t s) { return s != 128; });
  if (first == v.end()) return 0;
  const auto end = last.base();
  const auto near = std::count_if(first, end, [](std::uint8_t s) { return s <= 8 || s >= 247; });
  return static_cast<double>(near) / static_cast<double>(end - first);
}

// The level in dB of v - 128 (at 8,000 Hz) between `low` and `high` Hz:
// through fourth-order Butterworth high- and low-passes, each as two
// biquads of the audio EQ cookbook.
double BandDb(const std::vector<std::uint8_t>& v, double low, double high) {
  std::vector<double> y(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) y[i] = v[i] - 128.0;
  const auto run = [&](double hz, double q, bool high_pass) {
    const double w = 2 * std::numbers::pi * hz / 8000;
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    const double b0 = (high_pass ? (1 + c) : (1 - c)) / 2 / a0;
    const double b1 = (high_pass ? -(1 + c) : (1 - c)) / a0;
    const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& x : y) {
      const double out = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = out;
      x = out;
    }
  };
  for (const double q : {0.54119610014619701, 1.3065629648763766}) {
    run(low, q, true);
    run(high, q, false);
  }
  double sum = 0;
  for (const double x : y) sum += x * x;
  return 10 * std::log10(sum / static_cast<double>(y.size()) + 1e-12);
}

// The longest run of samples at 128.
std::size_t LongestSilence(const std::vector<std::uint8_t>& samples) {
  std::size_t run = 0, most = 0;
  for (const std::uint8_t s : samples) {
    run = s == 128 ? run + 1 : 0;
    most = std::max(most, run);
  }
  return most;
}

std::string Hex(std::uint64_t x) {
  std::ostringstream s;
  s << "0x" << std::hex << std::setw(16) << std::setfill('0') << x;
  return s.str();
}

struct Fixture {
  const char* name;
  std::uint64_t fingerprint;  // of the --voice image's samples at 8,000 Hz
  // Of the --normalize image's, where every build makes the same.
  std::optional<std::uint64_t> normalized;
  bool noisy = false;         // hum or hiss under the speech
  bool silent_pause = false;  // a pause of exact digital silence
};

const Fixture kSpeech[] = {
    {"en-male.flac", 0x3bfb7c82fa61889a, 0x8fa66abc1b3eedb7},
    {"en-female.flac", 0x1cf781c1a614d7cd, 0xf7fb51f770c22c15},
    {"quiet-after-loud.flac", 0x7241457416811b8a, 0xf4fdc32de0a121a3},
    {"pop.flac", 0x201c6dcd9c48fa2d, 0xd5d24c061a9ec228},
    {"hum.flac", 0x0cbeed2400f776c0, 0xb5050a3b28fd1bb6, true},
    {"hiss.flac", 0x28c02d8344a9d26f, 0xf5c14b0d6b1d7dc4, true},
    {"whisper.flac", 0xe52046383aada25a, 0xf573873965faa76f},
    {"stereo-44k.wav", 0x8ee9e1d85a925806, 0x54d9746c6743a08e},
    // Its --normalize image is 0x8873bf1111212ce9 on the Linux build and
    // another on the Windows builds: the resampler's round-off in its
    // silences, which the two C libraries' sincos make differ in the last
    // bit, takes a sample to exactly 128 on one and not on the other, and
    // the dither of every sample after it shifts (prepare/finish.h).
    {"de-float-48k.wav", 0xadb07a0647c377c3, std::nullopt},
    {"digital-silence.flac", 0x75cbcb0fb91d4217, 0xf46125ef5bb6bc54, false, true},
};

// Each speech recording: --voice is at least 2 LU louder than --normalize
// (4 LU on average), within 0..255 with a step to spare, without a
// warning, with at most 1 % of its samples within 8 steps of either end
// (the loudest syllables keep their shape, not flattened against the
// ceiling), the 2 to 3.5 kHz band at most 5 dB further above the 500 to
// 1,000 Hz band than in --normalize's image (onsets and hiss not raised
// over the vowels), the background in its pauses of 300 ms or more at
// most 3 dB above --normalize's, its digital silence kept, and the bytes
// of the Linux build, of --voice and of --normalize.
TEST(VoiceTest, SpeechIsLouderWithoutRaisingTheBackground) {
  std::ostringstream table;
  table << std::fixed << std::setprecision(1);
  table << "fixture                  normalize   voice   diff   ceiling %   "
           "tilt dB (normalize/voice)   trim s/e ms   "
           "pause noise (normalize/voice, RMS of v-128)\n";
  double total = 0;
  for (const Fixture& f : kSpeech) {
    SCOPED_TRACE(f.name);
    const Prepared n = PrepareFile(Speech(f.name), false);
    const Prepared v = PrepareFile(Speech(f.name), true);
    ASSERT_TRUE(v.voice.has_value());
    const double n_lufs = Loudness(n.samples, 8000);
    const double v_lufs = Loudness(v.samples, 8000);
    EXPECT_DOUBLE_EQ(v.voice->image_lufs, v_lufs);
    EXPECT_GE(v_lufs - n_lufs, 2);
    total += v_lufs - n_lufs;
    const double ceiling = CeilingShare(v.samples);
    EXPECT_LE(ceiling, 0.01);
    const auto tilt = [](const std::vector<std::uint8_t>& samples) {
      return BandDb(samples, 2000, 3500) - BandDb(samples, 500, 1000);
    };
    const double n_tilt = tilt(n.samples), v_tilt = tilt(v.samples);
    EXPECT_LE(v_tilt - n_tilt, 5);
    EXPECT_EQ(*std::min_element(v.samples.begin(), v.samples.end()) > 0, true);
    EXPECT_EQ(*std::max_element(v.samples.begin(), v.samples.end()) < 255, true);
    EXPECT_EQ(PrepareWarnings(v, f.name), std::vector<std::string>{});
    EXPECT_EQ(Hex(flash::testing::Fingerprint(v.samples)), Hex(f.fingerprint));
    if (f.normalized) {
      EXPECT_EQ(Hex(flash::testing::Fingerprint(n.samples)), Hex(*f.normalized));
    }

    table << std::left << std::setw(24) << f.name << std::right << std::setw(10)
          << n_lufs << std::setw(8) << v_lufs << std::setw(7) << v_lufs - n_lufs
          << std::setw(12) << 100 * ceiling << std::setw(14) << n_tilt << "/"
          << std::left << std::setw(14) << v_tilt << std::right << std::setw(8)
          << v.voice->trimmed_start_seconds * 1000 << "/"
          << std::left << std::setw(6) << v.voice->trimmed_end_seconds * 1000
          << std::right;
    // The pauses of the recordings with a background, as --normalize's
    // image has them, found again in --voice's by the silence it trimmed
    // at the start.
    if (!f.noisy) table << "  -";
    const auto shift =
        static_cast<std::size_t>(std::lround(v.voice->trimmed_start_seconds * 8000));
    int pauses = 0;
    for (const auto& [from, to] : f.noisy ? Pauses(n.samples, 2400) : Pauses({}, 0)) {
      const std::size_t mid = (from + to) / 2;
      if (from < shift || to > v.samples.size() + shift) continue;
      const double n_rms = Rms(n.samples, mid - 800, mid + 800);
      const double v_rms = Rms(v.samples, mid - 800 - shift, mid + 800 - shift);
      table << "  " << std::setprecision(2) << n_rms << "/" << v_rms
            << std::setprecision(1);
      EXPECT_LE(20 * std::log10(v_rms / n_rms), 3)
          << "pause at " << from / 8000.0 << " s to " << to / 8000.0 << " s";
      ++pauses;
    }
    table << "\n";
    if (f.noisy) {
      EXPECT_GE(pauses, 3);
    }
    if (f.silent_pause) {
      // Half a second of zeros between the words, and the synthesiser's
      // own silence either side.
      // As long as --normalize's, but for the dither of the samples either
      // side, which may or may not come out at 128 in one of them.
      const std::size_t normalized = LongestSilence(n.samples);
      EXPECT_GE(normalized, 4000u);
      EXPECT_GE(LongestSilence(v.samples) + 4, normalized);
    }
  }
  const double mean = total / static_cast<double>(std::size(kSpeech));
  table << "mean difference " << mean << " LU\n";
  EXPECT_GE(mean, 4);
  std::printf("%s", table.str().c_str());
}

// A steady 400 Hz tone at -6 dBFS stays a clean tone: THD+N from 0.2 s to
// 2.5 s at most -35 dB (dither alone gives about -39 dB at that level), so
// neither turned down much nor modulated.
TEST(VoiceTest, SteadyToneStaysClean) {
  const Prepared v = PrepareFile(Speech("tone-400.flac"), true);
  const double thd = ThdPlusNoiseDb(v.samples, 8000, 400, 1600, 20000);
  std::printf("tone-400.flac: THD+N %.1f dB, %.1f LUFS, FNV-1a %s\n", thd,
              v.voice->image_lufs, Hex(flash::testing::Fingerprint(v.samples)).c_str());
  EXPECT_LE(thd, -35);
  EXPECT_EQ(Hex(flash::testing::Fingerprint(v.samples)), Hex(0xe8039ab13d549f23));
}

// Steady tones across the band that the high-pass leaves, loud and quiet:
// the shaping gives each a steady gain (neither the rider's level nor the
// limiter's look-ahead follows the waveform), so the tone stays clean
// (THD+N of the floats, before the dither, from 0.2 s on), within the
// ceiling, and a quiet one is raised.
TEST(VoiceShapeTest, SteadyTonesGetASteadyGain) {
  struct Case {
    double hz, level;
  } cases[] = {{300, 0.5}, {300, 0.03}, {1000, 0.5}, {1000, 0.03},
               {3000, 0.5}, {3000, 0.03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.level));
    std::vector<float> x(flash::kSampleCount);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(c.level * Sine(c.hz, static_cast<double>(i) / 8000));
    }
    ShapeVoice(x, 8000, kNormalizedPeak / c.level);
    double peak = 0;
    for (const float v : x) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    EXPECT_LE(peak, kVoiceCeiling);
    EXPECT_GE(peak, 0.5);
    const double thd = ThdPlusNoiseDb(x, 8000, c.hz, 1600, x.size());
    std::printf("%g Hz at %g: THD+N %.1f dB, peak %.3f\n", c.hz, c.level, thd, peak);
    EXPECT_LE(thd, -50);
  }
}

}  // namespace
}  // namespace prepare
