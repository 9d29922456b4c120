// The stages of PrepareRecording each on its own (stages.h), and the trims
// of --voice through the whole chain; the rest of the chain is tested in
// prepare_test.cc and voice_test.cc.
#include "prepare/stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/flash_image.h"
#include "convert/testing/file.h"
#include "prepare/testing/sndfile.h"
#include "prepare/voice.h"

namespace prepare {
namespace {

using testing::Sine;
using testing::WriteRecording;

class StagesTest : public flash::testing::FolderTest {
 protected:
  // `seconds` of a float recording at `rate` whose frame i holds value(i).
  std::unique_ptr<Recording> Written(int rate, double seconds,
                                     const std::function<double(long)>& value) {
    const std::string path = Path("in.wav");
    const std::string error =
        WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, seconds,
                       [&](double t, int) { return value(std::lround(t * rate)); });
    EXPECT_EQ(error, "");
    return Recording::Open(path);
  }
};

double Ramp(long frame) { return static_cast<double>(frame) / 65536; }

// --start moves on by whole frames, rounded; past the end it says how long
// the recording is.
TEST_F(StagesTest, SkipToStartMovesOnOrSaysWhereTheRecordingEnds) {
  auto recording = Written(8000, 1, Ramp);
  SkipToStart(*recording, 0.25001);
  float next = 0;
  ASSERT_EQ(recording->ReadMono(std::span(&next, 1)), 1u);
  EXPECT_EQ(next, static_cast<float>(Ramp(2000)));

  recording = Written(8000, 1, Ramp);
  try {
    SkipToStart(*recording, 1.5);
    FAIL() << "no error";
  } catch (const RecordingError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + Path("in.wav") +
                                         "' lasts 1.000 s: there is nothing "
                                         "from 1.500 s on");
  }
}

// Each read decodes no more frames than asked for (nor more than a block),
// and the read that finds the end gives what the resampler still holds:
// one second at any rate is one second at the gadget's, and at the
// gadget's own rate the samples are the recording's.
TEST_F(StagesTest, ResampledReadsWhatIsAskedAndFlushesAtTheEnd) {
  struct Case {
    int rate;
    std::size_t ask;
  } cases[] = {{8000, 1000}, {44100, 1000}, {48000, kBlock + 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto recording = Written(c.rate, 1, [](long i) { return 0.5 * Sine(440, i / 8000.0); });
    Resampled resampled(*recording, 8000);
    std::vector<float> out;
    std::uint64_t before = 0;
    while (resampled.Read(c.ask, &out)) {
      const std::uint64_t read = resampled.frames() - before;
      EXPECT_EQ(read, std::min<std::uint64_t>(
                          {c.ask, kBlock, static_cast<std::uint64_t>(c.rate) - before}));
      before = resampled.frames();
    }
    EXPECT_EQ(resampled.frames(), static_cast<std::uint64_t>(c.rate));
    ASSERT_EQ(out.size(), 8000u);
    if (c.rate == 8000) {
      for (std::size_t i = 0; i < out.size(); i += 997) {
        EXPECT_EQ(out[i], static_cast<float>(0.5 * Sine(440, i / 8000.0))) << i;
      }
    }
  }
}

// The trim of --voice before the first sound, fed the blocks a read
// gives: 5 ms (40 samples at 8 kHz) of the silence before the sound kept,
// across the blocks if need be; until the sound comes the head keeps the
// first image's worth of samples.
TEST(StartTrimTest, KeepsTheLeadBeforeTheFirstSound) {
  struct Block {
    std::size_t silence, sound;
  };
  const double kQuiet = kSoundLevel / 2, kLoud = 0.5;
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    bool found;
    std::size_t trimmed, kept, head;
  } cases[] = {
      {"sound after 100 samples", {{100, 50}}, true, 60, 90, 0},
      {"sound within the lead", {{10, 50}}, true, 0, 60, 0},
      {"the lead taken from the block before", {{300, 0}, {300, 0}, {20, 10}},
       true, 580, 50, 600},
      {"sound at a block's start", {{300, 0}, {0, 10}}, true, 260, 50, 300},
      {"no sound", {{10000, 0}, {10000, 0}, {10000, 0}}, false, 29960, 40,
       flash::kSampleCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTrim trim(8000);
    std::vector<float> samples;
    std::size_t given = 0;
    for (const Block& b : c.blocks) {
      const std::size_t from = samples.size();
      samples.insert(samples.end(), b.silence, static_cast<float>(kQuiet));
      samples.insert(samples.end(), b.sound, static_cast<float>(kLoud));
      const bool head_took = trim.Take(samples, from);
      EXPECT_EQ(head_took, !trim.found() && given < flash::kSampleCount);
      given += b.silence + b.sound;
    }
    EXPECT_EQ(trim.found(), c.found);
    EXPECT_EQ(trim.trimmed(), c.trimmed);
    EXPECT_EQ(samples.size(), c.kept);
    EXPECT_EQ(trim.head().size(), c.head);
    if (c.found) {
      // The first sound lies 40 samples in, or where it lay if that was
      // less.
      EXPECT_EQ(FirstSound(samples), c.trimmed > 0 ? 40 : c.blocks.back().silence);
    }
  }
}

// --voice's trim at the end keeps 30 ms (240 samples at 8 kHz) after the
// last sound.
TEST(TrimEndTest, KeepsTheTailAfterTheLastSound) {
  struct Case {
    std::size_t sound, silence, trimmed;
  } cases[] = {{1000, 0, 0}, {1000, 100, 0}, {1000, 240, 0}, {1000, 1000, 760}};
  for (const Case& c : cases) {
    std::vector<float> samples(c.sound, 0.5f);
    samples.insert(samples.end(), c.silence, 0.0f);
    EXPECT_EQ(TrimEnd(samples, 8000), c.trimmed) << c.silence;
    EXPECT_EQ(samples.size(), c.sound + c.silence - c.trimmed) << c.silence;
  }
}

// What the image holds of what was taken, and what is told of the rest.
TEST(CutToImageTest, CutsAtTheImageAndSaysWhatIsLeft) {
  const double image = flash::kSampleCount / 8000.0;  // 2.73075 s
  struct Case {
    const char* name;
    std::size_t sound, silence;  // taken: sound, then silence
    bool ended;
    std::size_t trimmed;
    std::optional<double> recording_seconds;
    double start;
    bool voice;
    std::size_t samples;
    bool cut;
    std::optional<double> cut_seconds;
    double trimmed_end = 0;
    bool sound_found = true;
  } cases[] = {
      {"ends within the image", 8000, 0, true, 0, 1.0, 0, false, 8000, false, {}},
      {"goes on: cut at the image", 30000, 0, false, 0, 5.0, 0, false,
       flash::kSampleCount, true, 5 - image},
      {"ends right where the image does", flash::kSampleCount, 0, false, 0,
       image, 0, false, flash::kSampleCount, false, {}},
      {"its length not known", 30000, 0, false, 0, {}, 0, false,
       flash::kSampleCount, true, {}},
      {"--voice, after --start and a trimmed start", 30000, 0, false, 8000,
       5.0, 0.5, true, flash::kSampleCount, true, 5 - 0.5 - 1 - image},
      {"--voice, ending in silence", 4000, 4000, true, 0, 1.0, 0, true, 4240,
       false, {}, 3760 / 8000.0},
      {"--voice, silence alone", 0, 8000, true, 0, 1.0, 0, true, 8000, false,
       {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Taken taken;
    taken.samples.assign(c.sound, 0.5f);
    taken.samples.insert(taken.samples.end(), c.silence, 0.0f);
    taken.ended = c.ended;
    taken.trimmed = c.trimmed;
    taken.sound = c.sound_found;
    PrepareOptions options;
    options.voice = c.voice;
    options.start_seconds = c.start;
    Prepared p;
    p.recording_seconds = c.recording_seconds;
    CutToImage(taken, options, &p);
    EXPECT_EQ(taken.samples.size(), c.samples);
    EXPECT_DOUBLE_EQ(p.taken_seconds, static_cast<double>(c.samples) / 8000);
    EXPECT_EQ(p.cut, c.cut);
    EXPECT_EQ(p.cut_seconds.has_value(), c.cut_seconds.has_value());
    if (c.cut_seconds && p.cut_seconds) {
      EXPECT_NEAR(*p.cut_seconds, *c.cut_seconds, 1e-9);
    }
    ASSERT_EQ(p.voice.has_value(), c.voice);
    if (c.voice) {
      EXPECT_DOUBLE_EQ(p.voice->trimmed_start_seconds, c.trimmed / 8000.0);
      EXPECT_DOUBLE_EQ(p.voice->trimmed_end_seconds, c.trimmed_end);
    }
  }
}

// The count of samples that are not finite ends at the last frame the
// image takes (at 44.1 kHz, 2.731 s are 120,427 frames), though the frames
// after it are decoded for the resampler's filter.
TEST_F(StagesTest, TakeSamplesCountsWhatIsNotFiniteToTheLastFrameTaken) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long last = 120426;
  for (const long at : {last, last + 1}) {
    SCOPED_TRACE(at);
    auto recording = Written(44100, 3, [&](long i) {
      return i == at ? nan : 0.5 * Sine(440, i / 44100.0);
    });
    const Taken t = TakeSamples(*recording, {});
    EXPECT_GE(t.samples.size(), flash::kSampleCount);
    EXPECT_FALSE(t.ended);
    EXPECT_EQ(t.non_finite, at == last ? 1u : 0u);
    EXPECT_GT(recording->non_finite(), 0u);
  }
}

class VoiceTrimTest : public flash::testing::FolderTest {};

// The recording at `path` prepared with --voice, or else --normalize.
Prepared PrepareFile(const std::string& path, bool voice, double rate = 8000) {
  PrepareOptions options;
  options.rate = rate;
  options.voice = voice;
  options.normalize = !voice;
  return PrepareRecording(*Recording::Open(path), options);
}

// The silence at both ends is left out: 5 ms kept before the first sound
// and 30 ms after the last, the image filled from the first sound on even
// when the silence before it is longer than the image, and the warning of
// the cut says from where the image holds the recording. Silence alone is
// not trimmed. At the gadget's rate, so that the samples are the file's.
TEST_F(VoiceTrimTest, SilenceAtBothEndsIsLeftOut) {
  struct Case {
    const char* name;
    double silence_before, sound, silence_after;
    double trimmed_start, trimmed_end, taken;
    std::vector<std::string> warnings;
  } cases[] = {
      {"both ends", 0.5, 1.0, 0.5, 0.495, 0.470, 1.035, {}},
      {"none", 0, 1.0, 0, 0, 0, 1.0, {}},
      {"longer than the image before", 5, 4, 0, 4.995, 0, 2.731,
       {"'in.wav' lasts 9.000 s, the image takes 2.731 s of it from 4.995 s on: "
        "1.274 s are cut"}},
      {"sound to the end of the image", 0.25, 2.6, 1, 0.245, 0, 2.731,
       {"'in.wav' lasts 3.850 s, the image takes 2.731 s of it from 0.245 s on: "
        "0.874 s are cut"}},
      {"silence alone", 4, 0, 0, 0, 0, 2.731,
       {"'in.wav' lasts 4.000 s, the image takes 2.731 s of it from 0.000 s on: "
        "1.269 s are cut",
        "'in.wav' holds no sound from 0.000 s on: the image is silence"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("in.wav");
    const double end = c.silence_before + c.sound;
    ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                             end + c.silence_after,
                             [&](double t, int) {
                               if (t < c.silence_before || t >= end) return 0.0;
                               return 0.5 * std::cos(2 * std::numbers::pi * 440 *
                                                     (t - c.silence_before));
                             }),
              "");
    const Prepared v = PrepareFile(path, true);
    ASSERT_TRUE(v.voice.has_value());
    EXPECT_NEAR(v.voice->trimmed_start_seconds, c.trimmed_start, 0.0005);
    EXPECT_NEAR(v.voice->trimmed_end_seconds, c.trimmed_end, 0.0005);
    EXPECT_NEAR(v.taken_seconds, c.taken, 0.0005);
    EXPECT_EQ(PrepareWarnings(v, "in.wav"), c.warnings);
    if (c.sound > 0) {
      // The image starts 5 ms before the sound, so its first loud sample is
      // the sound's first.
      const auto first = std::find_if(v.samples.begin(), v.samples.end(),
                                      [](std::uint8_t s) { return s != 128; });
      EXPECT_LE(first - v.samples.begin(), 40);
    } else {
      EXPECT_EQ(std::count(v.samples.begin(), v.samples.end(), 128),
                static_cast<std::ptrdiff_t>(v.samples.size()));
    }
  }
}

// The samples that are not finite are counted in what the image takes:
// NaN in the silence that --voice trims is not (a second of it here, more
// than the reads that find the first sound take in), as it is without
// --voice.
TEST_F(VoiceTrimTest, NonFiniteSamplesAreCountedInWhatIsTaken) {
  const std::string path = Path("in.wav");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 2,
                           [&](double t, int) {
                             const long i = std::lround(t * 8000);
                             if (i >= 800 && i < 810) return nan;  // in silence
                             if (t < 1) return 0.0;
                             if (i >= 12000 && i < 12003) return nan;  // in sound
                             return 0.5 * Sine(440, t);
                           }),
            "");
  const auto warning = [](int n) {
    return "'in.wav' holds " + std::to_string(n) +
           " samples that are not finite (NaN or infinity) in what the image "
           "takes: NaN is taken as silence, infinity as full scale";
  };
  EXPECT_EQ(PrepareWarnings(PrepareFile(path, true), "in.wav"),
            std::vector<std::string>{warning(3)});
  EXPECT_EQ(PrepareWarnings(PrepareFile(path, false), "in.wav"),
            std::vector<std::string>{warning(13)});
}

// --voice below the lowest rate it works at is refused: the command line
// says so first, this is the guard behind it.
TEST_F(VoiceTrimTest, RefusesRatesBelowItsLowest) {
  const std::string path = Path("in.wav");
  ASSERT_EQ(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.1,
                           [](double t, int) { return 0.5 * Sine(440, t); }),
            "");
  try {
    PrepareFile(path, true, 3999);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--voice needs a rate of at least 4,000 Hz");
  }
  EXPECT_EQ(PrepareFile(path, true, 4000).samples.size() % 2, 0u);
}

}  // namespace
}  // namespace prepare
