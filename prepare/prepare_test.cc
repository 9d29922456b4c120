#include "prepare/prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "prepare/testing/sndfile.h"

namespace prepare {
namespace {

using testing::Sine;
using testing::WriteRecording;

// The sound every fixture carries: two tones well inside the gadget's band.
double Intended(double t) { return 0.3 * Sine(440, t) + 0.3 * Sine(1250, t); }

// The file's channels: in stereo each channel holds one tone at twice its
// level, so only their mean is the intended sound; above 12 kHz a 6 kHz
// tone rides on every channel, which the resampler must remove (it would
// come back as 2 kHz).
testing::Signal Channels(int rate, int channels) {
  const double ultrasonic = rate > 12000 ? 0.2 : 0.0;
  return [=](double t, int c) {
    const double hf = ultrasonic * Sine(6000, t);
    if (channels == 1) return Intended(t) + hf;
    return (c == 0 ? 0.6 * Sine(440, t) : 0.6 * Sine(1250, t)) + hf;
  };
}

// Signal-to-noise ratio in dB of `got` against the intended sound at the
// gadget's rate, faded as the preparation fades it, on the 8-bit scale;
// the best over time shifts of up to `max_lag` samples, for codecs that
// delay the sound.
double SnrDb(const std::vector<std::uint8_t>& got, std::size_t n, double rate,
             int max_lag) {
  double best = -1e9;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double signal = 0, noise = 0;
    for (std::size_t i = static_cast<std::size_t>(max_lag);
         i + static_cast<std::size_t>(max_lag) < n; ++i) {
      const std::size_t j = static_cast<std::size_t>(static_cast<long>(i) - lag);
      const double want = 128.0 * FadeGain(j, n, rate) * Intended(j / rate);
      const double e = (got[i] - 128.0) - want;
      signal += want * want;
      noise += e * e;
    }
    best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-12)));
  }
  return best;
}

class PrepareTest : public flash::testing::FolderTest {};

// Each encoding libsndfile reads, written by libsndfile itself, prepared
// and compared with the intended sound. The tolerance: the lossless ones
// come within 3 dB of the 8-bit scale's own noise (about 38 dB for this
// sound, dither and rounding), the rest lose what their coding loses
// (measured: 8-bit at 22 kHz 35.9 dB, A-law 35.6, mu-law 34.4, Vorbis
// 35.0, Opus 27.4, MP3 36.8), with 2 to 4 dB to spare. A pipeline that
// drops a channel, aliases the 6 kHz tone or shifts the sound falls far
// below all of them.
TEST_F(PrepareTest, EveryEncodingGivesTheIntendedSound) {
  struct Case {
    const char* name;
    int format, rate, channels;
    double min_snr_db;
    int max_lag;
  } cases[] = {
      {"WAV 8-bit mono 8 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 35, 0},
      {"WAV 8-bit mono 22.05 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 33, 0},
      {"WAV 16-bit stereo 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 35, 0},
      {"WAV 24-bit stereo 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 35, 0},
      {"WAV 32-bit mono 96 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 96000, 1, 35, 0},
      {"WAV float stereo 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 35, 0},
      {"WAV double mono 32 kHz", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 32000, 1, 35, 0},
      {"WAV A-law mono 8 kHz", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1, 32, 0},
      {"WAV mu-law mono 8 kHz", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 31, 0},
      {"WAVE_FORMAT_EXTENSIBLE 16-bit stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 2, 35, 0},
      {"WAVE_FORMAT_EXTENSIBLE float stereo", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, 2, 35, 0},
      {"RF64 16-bit stereo", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2, 35, 0},
      {"AIFF 16-bit stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 35, 0},
      {"FLAC 16-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 35, 0},
      {"FLAC 24-bit mono 96 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 1, 35, 0},
      {"Ogg Vorbis stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 31, 0},
      {"Ogg Opus stereo", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 24, 0},
      {"MP3 stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 32, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Path("in");
    ASSERT_EQ(WriteRecording(path, c.format, c.rate, c.channels, 1.0,
                             Channels(c.rate, c.channels)),
              "")
        << c.name;
    auto recording = Recording::Open(path);
    Prepared p = PrepareRecording(*recording, {});
    const std::size_t n = 8000;  // 1 s at the gadget's 8 kHz
    EXPECT_EQ(p.samples.size(), n) << c.name;
    EXPECT_FALSE(p.cut) << c.name;
    EXPECT_TRUE(PrepareWarnings(p, "f").empty()) << c.name;
    const double snr = SnrDb(p.samples, std::min(n, p.samples.size()), 8000, c.max_lag);
    EXPECT_GE(snr, c.min_snr_db) << c.name;
  }
}

// What is taken of a recording, and what the warnings say about the rest.
TEST_F(PrepareTest, LengthsStartsAndWarnings) {
  const auto tone = [](double t, int) { return 0.5 * Sine(440, t); };
  const auto silence = [](double, int) { return 0.0; };
  const auto loud = [](double t, int) { return 1.5 * Sine(440, t); };
  struct Case {
    const char* name;
    int format, rate;
    double seconds, start;
    testing::Signal signal;
    std::size_t samples;
    std::vector<std::string> warnings;
  } cases[] = {
      {"shorter than the image", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
       0, tone, 8000, {}},
      {"longer: cut", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 5, 0, tone,
       flash::kSampleCount,
       {"'f' lasts 5.000 s, the image takes 2.731 s of it from 0.000 s on: "
        "2.269 s are cut"}},
      {"longer, from 1.5 s on", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 5,
       1.5, tone, flash::kSampleCount,
       {"'f' lasts 5.000 s, the image takes 2.731 s of it from 1.500 s on: "
        "0.769 s are cut"}},
      {"the rest fits after the start", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       44100, 3, 0.5, tone, 20000, {}},
      {"an odd count of samples is made even with silence",
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1001.0 / 8000, 0, tone, 1002,
       {}},
      {"silence", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0, silence, 8000,
       {"'f' holds no sound from 0.000 s on: the image is silence"}},
      {"louder than full scale", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 0,
       loud, 8000,
       {"'f' is louder than full scale: 4,183 of its samples in the image "
        "are clipped (--normalize scales it to fit)"}},
  };
  for (const Case& c : cases) {
    const std::string path = Path("in");
    ASSERT_EQ(WriteRecording(path, c.format, c.rate, 1, c.seconds, c.signal), "")
        << c.name;
    auto recording = Recording::Open(path);
    PrepareOptions options;
    options.start_seconds = c.start;
    Prepared p = PrepareRecording(*recording, options);
    EXPECT_EQ(p.samples.size(), c.samples) << c.name;
    EXPECT_EQ(PrepareWarnings(p, "f"), c.warnings) << c.name;
    if (c.samples % 2 == 0 && c.samples > 1001) continue;
    EXPECT_EQ(p.samples.back(), flash::kFillValue) << c.name;
  }
}

// The notes tell how loud --voice found what it took and made the image;
// without --voice there is nothing to tell.
TEST(PrepareNotesTest, LoudnessOfVoice) {
  const double quiet = -HUGE_VAL;
  struct Case {
    const char* name;
    std::optional<VoiceReport> voice;
    double start, taken;
    std::vector<std::string> notes;
  } cases[] = {
      {"without --voice", std::nullopt, 0, 2.5, {}},
      {"both measured", VoiceReport{-27.34, -11.76, 0.32, 0.1}, 0, 2.414,
       {"'f': 2.41 s from 0.32 s on at -27.3 LUFS; the image plays it at "
        "-11.8 LUFS"}},
      {"after --start", VoiceReport{-30, -12, 0.25, 0}, 1.5, 1.2,
       {"'f': 1.20 s from 1.75 s on at -30.0 LUFS; the image plays it at "
        "-12.0 LUFS"}},
      {"too quiet to measure", VoiceReport{quiet, -41.04, 0, 0}, 0, 0.5,
       {"'f': 0.50 s from 0.00 s on is too quiet to measure; the image plays "
        "it at -41.0 LUFS"}},
      {"the image too", VoiceReport{quiet, quiet, 0, 0}, 0, 0.5,
       {"'f': 0.50 s from 0.00 s on is too quiet to measure, and so is the "
        "image"}},
      // Under one block of loudness.
      {"too short to measure", VoiceReport{quiet, quiet, 0, 0}, 0, 0.3,
       {"'f': 0.30 s from 0.00 s on is too short to measure, and so is the "
        "image"}},
  };
  for (const Case& c : cases) {
    Prepared p;
    p.voice = c.voice;
    p.start_seconds = c.start;
    p.taken_seconds = c.taken;
    EXPECT_EQ(PrepareNotes(p, "f"), c.notes) << c.name;
  }
}

// A float recording may hold values that are not numbers at all: each NaN
// is prepared as silence and each infinity as full scale, as soon as it is
// decoded (before the channels are mixed), so that the image is that of
// the same recording with those values in their place; a warning counts
// them in what the image takes. A double too large for a float is no
// infinity: it is held within 2^20, as the largest float is.
TEST_F(PrepareTest, ValuesThatAreNotFiniteAreSilenceOrFullScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string one =
      "'f' holds 1 sample that is not finite (NaN or infinity) in what the "
      "image takes: NaN is taken as silence, infinity as full scale";
  struct Case {
    const char* name;
    int channels;
    double seconds;
    long at;      // the frame that holds it, -1 for every frame
    int channel;  // the channel that holds it, -1 for every channel
    double value, heard_as;
    bool normalize;
    std::vector<std::string> warnings;
    int encoding = SF_FORMAT_FLOAT;
  } cases[] = {
      {"one NaN", 1, 1, 20000, -1, nan, 0, false, {one}},
      {"all NaN", 1, 1, -1, -1, nan, 0, false,
       {"'f' holds 44,100 samples that are not finite (NaN or infinity) in "
        "what the image takes: NaN is taken as silence, infinity as full scale",
        "'f' holds no sound from 0.000 s on: the image is silence"}},
      {"+Inf with --normalize", 1, 1, 20000, -1, inf, 1, true, {one}},
      {"-Inf", 1, 1, 20000, -1, -inf, -1, false, {one}},
      {"NaN in one channel of two", 2, 1, 20000, 1, nan, 0, false, {one}},
      {"NaN past what the image takes", 1, 5, 44100 * 274 / 100, -1, nan, 0,
       false,
       {"'f' lasts 5.000 s, the image takes 2.731 s of it from 0.000 s on: "
        "2.269 s are cut"}},
      // The mean of two such channels would be infinite.
      {"the largest float in both channels", 2, 1, 20000, -1, 3.4e38, 0x1p20,
       false,
       {"'f' is louder than full scale: 205 of its samples in the image are "
        "clipped (--normalize scales it to fit)"}},
      // Doubles beyond the range of a float are finite all the same: too
      // loud, not infinite.
      {"1e300 in a recording of doubles", 1, 1, 20000, -1, 1e300, 0x1p20, false,
       {"'f' is louder than full scale: 205 of its samples in the image are "
        "clipped (--normalize scales it to fit)"},
       SF_FORMAT_DOUBLE},
      {"-1e300 in a recording of doubles, with --normalize", 2, 1, 20000, 0,
       -1e300, -0x1p20, true, {}, SF_FORMAT_DOUBLE},
      {"+Inf in a recording of doubles", 1, 1, 20000, -1, inf, 1, false, {one},
       SF_FORMAT_DOUBLE},
  };
  for (const Case& c : cases) {
    auto with = [&c](double value) {
      return [&c, value](double t, int channel) {
        const bool here = (c.at < 0 || std::lround(t * 44100) == c.at) &&
                          (c.channel < 0 || channel == c.channel);
        return here ? value : 0.5 * Sine(440, t);
      };
    };
    PrepareOptions options;
    options.normalize = c.normalize;
    const std::string path = Path("in.wav");
    ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | c.encoding, 44100,
                             c.channels, c.seconds, with(c.value)),
              "")
        << c.name;
    Prepared p = PrepareRecording(*Recording::Open(path), options);
    EXPECT_EQ(PrepareWarnings(p, "f"), c.warnings) << c.name;
    ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | c.encoding, 44100,
                             c.channels, c.seconds, with(c.heard_as)),
              "")
        << c.name;
    Prepared heard = PrepareRecording(*Recording::Open(path), options);
    EXPECT_EQ(p.samples, heard.samples) << c.name;
  }
}

// --start skips what comes before: of one second of silence and one of a
// tone, the image from 1 s on is the tone, and from 0 s on it is silence:
// exactly 128 until the resampler's filter first reaches the tone, and no
// more than the dither's noise in the last 0.1 s before it.
TEST_F(PrepareTest, StartChoosesThePart) {
  const std::string path = Path("in.wav");
  ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2,
                           [](double t, int) { return t < 1 ? 0.0 : 0.5 * Sine(440, t); }),
            "");
  auto level = [](const std::vector<std::uint8_t>& s, std::size_t from,
                  std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += (s[i] - 128.0) * (s[i] - 128.0);
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  PrepareOptions from_start, from_one;
  from_one.start_seconds = 1.0;
  auto r = Recording::Open(path);
  Prepared all = PrepareRecording(*r, from_start);
  r = Recording::Open(path);
  Prepared tone = PrepareRecording(*r, from_one);
  ASSERT_EQ(all.samples.size(), 16000u);
  ASSERT_EQ(tone.samples.size(), 8000u);
  for (std::size_t i = 0; i < 4000; ++i) ASSERT_EQ(all.samples[i], 128) << i;
  EXPECT_LT(level(all.samples, 4000, 7800), 0.6);
  EXPECT_NEAR(level(tone.samples, 100, 7900), 128 * 0.5 / std::sqrt(2.0), 1.0);

  from_one.start_seconds = 5;
  r = Recording::Open(path);
  try {
    PrepareRecording(*r, from_one);
    FAIL() << "no error";
  } catch (const RecordingError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + path + "' lasts 2.000 s: there is nothing from 5.000 s on");
  }
}

}  // namespace
}  // namespace prepare
