// Runs wav2flash --fit and --prepare as a process on recordings that the
// tests write through libsndfile, on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/testing/rows.h"
#include "cli/testing/wav2flash_prepare.h"
#include "cli/testing/wav2flash.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"
#include "convert/wav_info.h"
#include "convert/input_report.h"
#include "convert/text.h"
#include "prepare/limits.h"
#include "prepare/testing/sndfile.h"

namespace fs = std::filesystem;

namespace {

using prepare::testing::Sine;
using prepare::testing::WriteRecording;
using flash::testing::Bytes;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Wav2flashPrepareTest;

// The prepared WAV file converts to the image that --fit writes, byte for
// byte, with any of the options; it is a plain 8-bit mono file at the
// gadget's rate with the 44-byte header and an even length, and a
// conversion finds nothing to warn about in it.
TEST_F(Wav2flashPrepareTest, PreparedWavConvertsToTheImageOfFit) {
  const std::string song = Song("song.flac", 1.2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  struct Case {
    std::vector<std::string> preparing;  // options of --fit and --prepare
    // The gadget's rate, which the conversion of the prepared file takes
    // too (else --strict would find it recorded at another rate).
    std::vector<std::string> gadget;
    std::string err;  // of --fit
  } cases[] = {
      {{}, {}, ""},
      {{"--normalize"}, {}, ""},
      {{"--start", "0.25"}, {}, ""},
      // 3,675 Hz: the image lasts longer, and 1.2 s is less than a quarter.
      {{}, {"--clock", "5644800"},
       "wav2flash: note: '" + song + "' fills 1.20 s of 5.94 s; the rest is "
       "silence\n"},
      {{"--normalize"}, {"--rate", "11025"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.preparing;
    options.insert(options.end(), c.gadget.begin(), c.gadget.end());
    std::string what;
    for (const std::string& o : options) what += o + " ";
    std::vector<std::string> fit = {"-f", "--fit", song, Path("fit.bin")};
    std::vector<std::string> prep = {"-f", "--prepare", song, Path("prepared.wav")};
    fit.insert(fit.end(), options.begin(), options.end());
    prep.insert(prep.end(), options.begin(), options.end());
    Result r = RunWav2flash(fit);
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    r = RunWav2flash(prep);
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    std::vector<std::string> convert = {"--strict", Path("prepared.wav"),
                                        Path("converted.bin")};
    convert.insert(convert.begin(), c.gadget.begin(), c.gadget.end());
    r = RunWav2flash(convert);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(Get("converted.bin"), Get("fit.bin")) << what;

    const Bytes wav = Get("prepared.wav");
    const flash::WavInfo info = flash::InspectWav(wav, wav.size());
    EXPECT_TRUE(flash::IsEightBitMonoPcm(info)) << what;
    EXPECT_EQ(info.data_offset, flash::kHeaderLength) << what;
    EXPECT_EQ(wav.size() % 2, 0u) << what;
  }
}

// A measure that catches a broken chain: the image of a 16-bit stereo
// 44.1 kHz sine, decoded, follows the intended sine at the gadget's rate.
TEST_F(Wav2flashPrepareTest, ImagePlaysTheIntendedSound) {
  const std::string song = Song("song.wav", 2);
  Result r = RunWav2flash({"--fit", song, Path("song.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes image = Get("song.bin");
  ASSERT_EQ(image.size(), flash::kImageSize);
  flash::DecodedImage decoded = flash::DecodeImage(image);
  EXPECT_EQ(decoded.faulty_periods, 0u);
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = 100; i < 15900; ++i) {
    const double x = decoded.samples[i] - 128.0, y = Sine(440, i / 8000.0);
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  const double correlation = xy / std::sqrt(xx * yy);
  EXPECT_GT(correlation, 0.99);
  // At half scale: 64 steps of the 8-bit scale.
  EXPECT_NEAR(std::sqrt(xx / yy), 64, 1);
  // After the recording's 2 s, silence to the end of the image.
  for (std::size_t i = 16000; i < flash::kSampleCount; ++i) {
    ASSERT_EQ(decoded.samples[i], flash::kFillValue) << i;
  }
}

TEST_F(Wav2flashPrepareTest, WarningsStrictAndQuiet) {
  const std::string song = Song("long.wav", 4);
  const std::string cut = "'" + song +
                          "' lasts 4.000 s, the image takes 2.731 s of it "
                          "from 0.000 s on: 1.269 s are cut";
  Result r = RunWav2flash({"--fit", song});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "wav2flash: warning: " + cut + "\n");
  EXPECT_EQ(fs::file_size(Path("long.bin")), flash::kImageSize);
  r = RunWav2flash({"--fit", "-q", song, Path("quiet.bin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = RunWav2flash({"--prepare", "--strict", song, Path("strict.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: " + cut + "\n");
  EXPECT_FALSE(fs::exists(Path("strict.wav")));
  // From 2 s on the rest fits.
  r = RunWav2flash({"--prepare", "--strict", "--start", "2", song, Path("end.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A recording that fills less than a quarter of the image at the gadget's
// rate gets a note from --fit: never a failure, left out by -q, and the
// same on a larger chip (the padding is silence past what the gadget
// plays). --prepare writes what there is and says nothing of it.
TEST_F(Wav2flashPrepareTest, NoteOfAShortRecording) {
  // 8-bit mono at 8,000 Hz, prepared as it is: a quarter of the image is
  // 5,461.5 samples.
  auto tone = [this](const std::string& name, std::size_t n) {
    Bytes samples(n);
    for (std::size_t i = 0; i < n; ++i) {
      samples[i] = static_cast<std::uint8_t>(
          std::lround(128 + 64 * Sine(440, static_cast<double>(i) / 8000)));
    }
    return Put(name, flash::testing::PlainWav(samples));
  };
  const std::string shorter = tone("short.wav", 5460);
  const std::string quarter = tone("quarter.wav", 5462);
  const std::string empty = tone("empty.wav", 0);
  auto note = [](const std::string& path, const std::string& fills) {
    return "wav2flash: note: '" + path + "' fills " + fills +
           "; the rest is silence\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    std::uintmax_t size;  // of what is written
  } cases[] = {
      {"short", {"--fit", shorter}, note(shorter, "0.68 s of 2.73 s"),
       flash::kImageSize},
      {"a quarter", {"--fit", quarter}, "", flash::kImageSize},
      {"-q", {"--fit", "-q", shorter}, "", flash::kImageSize},
      {"--strict", {"--fit", "--strict", shorter},
       note(shorter, "0.68 s of 2.73 s"), flash::kImageSize},
      {"--pad-to", {"--fit", "--pad-to", "8M", shorter},
       note(shorter, "0.68 s of 2.73 s"), 2 * flash::kImageSize},
      {"a quarter at 4,000 Hz is short", {"--fit", "--rate", "4000", quarter},
       note(quarter, "0.68 s of 5.46 s"), flash::kImageSize},
      {"--prepare", {"--prepare", shorter, Path("out.wav")}, "",
       44 + 5460},
      {"nothing at all: the warning says it",
       {"--fit", empty},
       "wav2flash: warning: '" + empty +
           "' holds no sound from 0.000 s on: the image is silence\n",
       flash::kImageSize},
  };
  for (const Case& c : cases) {
    const std::string out =
        c.args[0] == "--prepare" ? Path("out.wav") : Path("out.bin");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-f");
    if (c.args[0] != "--prepare") args.push_back(out);
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(fs::file_size(out), c.size) << c.name;
  }
}

// What a note of --voice says, read back: "'<name>': 1.53 s from 0.50 s on
// at -27.3 LUFS; the image plays it at -11.8 LUFS".
struct VoiceNote {
  std::string name;
  double seconds = 0, from = 0, taken_lufs = 0, image_lufs = 0;
};
std::optional<VoiceNote> ReadVoiceNote(const std::string& line) {
  static const std::regex kNote(
      "wav2flash: note: '(.*)': ([0-9]+\\.[0-9][0-9]) s from "
      "([0-9]+\\.[0-9][0-9]) s on at (-[0-9]+\\.[0-9]) LUFS; the image "
      "plays it at (-[0-9]+\\.[0-9]) LUFS");
  std::smatch m;
  if (!std::regex_match(line, m, kNote)) return std::nullopt;
  return VoiceNote{m[1], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                   std::stod(m[5])};
}

// --voice through the program: a quiet spoken part (a tone that swells and
// fades four times a second, at a tenth of full scale) between half a
// second of silence before it and 0.3 s after it. The note tells the
// part it took and how much louder the image plays it; the image made
// with --voice is the --fit image of the recording only with --voice, with
// any of the options that go with it.
TEST_F(Wav2flashPrepareTest, VoiceTrimsAndTellsTheLoudness) {
  const std::string talk = Path("talk.wav");
  ASSERT_EQ(WriteRecording(talk, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2.3,
                           [](double t, int) {
                             if (t < 0.5 || t >= 2) return 0.0;
                             const double swell = 0.6 + 0.4 * Sine(4, t - 0.5);
                             return 0.1 * swell * Sine(300, t);
                           }),
            "");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    double from;        // where the part taken begins
    std::uintmax_t size;  // of the image
  } cases[] = {
      {"--voice", {}, 0.5, flash::kImageSize},
      {"--start in the silence", {"--start", "0.25"}, 0.5, flash::kImageSize},
      {"--start in the speech", {"--start", "1"}, 1, flash::kImageSize},
      {"--rate 4000", {"--rate", "4000"}, 0.5, flash::kImageSize},
      {"--clock of 11,025 Hz", {"--clock", "16934400"}, 0.5, flash::kImageSize},
      {"--pad-to", {"--pad-to", "8M"}, 0.5, 2 * flash::kImageSize},
  };
  for (const Case& c : cases) {
    const std::string image = Path("talk.bin");
    std::vector<std::string> fit = {"-f", "--fit", "--voice", talk, image};
    fit.insert(fit.end(), c.options.begin(), c.options.end());
    Result r = RunWav2flash(fit);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    ASSERT_EQ(r.err.back(), '\n') << c.name;
    const std::optional<VoiceNote> note =
        ReadVoiceNote(r.err.substr(0, r.err.size() - 1));
    ASSERT_TRUE(note) << c.name << ": " << r.err;
    EXPECT_EQ(note->name, talk) << c.name;
    // The silence trimmed, but for a few milliseconds kept before the
    // first sound and after the last.
    EXPECT_NEAR(note->from, c.from, 0.011) << c.name;
    EXPECT_NEAR(note->seconds, 2 - c.from, 0.05) << c.name;
    EXPECT_GT(note->image_lufs, note->taken_lufs + 6) << c.name;
    EXPECT_EQ(fs::file_size(image), c.size) << c.name;

    // Without --voice the image is another; --verify tells them apart.
    std::vector<std::string> verify = {"--verify", image, talk};
    verify.insert(verify.end(), c.options.begin(), c.options.end());
    r = RunWav2flash(verify);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_EQ(r.err.rfind("wav2flash: '" + image + "' is not the --fit image of '" +
                              talk + "': ",
                          0),
              0u)
        << c.name << ": " << r.err;
    verify.insert(verify.begin() + 1, "--voice");
    r = RunWav2flash(verify);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "'" + image + "' is the --fit image of '" + talk + "'\n")
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }

  // --prepare tells the same, and its WAV file converts to the image of
  // --fit; -q leaves the note out, and --strict does not fail on it.
  Result r = RunWav2flash({"-f", "--fit", "--voice", talk, Path("talk.bin")});
  const std::string told = r.err;
  r = RunWav2flash({"--prepare", "--voice", talk, Path("talk-8k.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, told);
  ASSERT_EQ(RunWav2flash({Path("talk-8k.wav"), Path("converted.bin")}).status, 0);
  EXPECT_EQ(Get("converted.bin"), Get("talk.bin"));
  r = RunWav2flash({"-f", "-q", "--fit", "--voice", talk, Path("talk.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = RunWav2flash({"-f", "--strict", "--prepare", "--voice", talk,
                    Path("talk-8k.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, told);
}

// A short word with --voice: its loudness, then that it leaves most of the
// image silent; a silent recording has no loudness to tell.
TEST_F(Wav2flashPrepareTest, VoiceOfShortAndSilentRecordings) {
  const std::string word = Path("word.wav");
  ASSERT_EQ(WriteRecording(word, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.6,
                           [](double t, int) { return 0.1 * Sine(300, t); }),
            "");
  Result r = RunWav2flash({"--fit", "--voice", word, Path("word.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t line = r.err.find('\n');
  ASSERT_NE(line, std::string::npos) << r.err;
  EXPECT_TRUE(ReadVoiceNote(r.err.substr(0, line))) << r.err;
  EXPECT_EQ(r.err.substr(line + 1), "wav2flash: note: '" + word +
                                        "' fills 0.60 s of 2.73 s; the rest "
                                        "is silence\n");

  const std::string silence = Path("silence.wav");
  ASSERT_EQ(WriteRecording(silence, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           1, [](double, int) { return 0.0; }),
            "");
  r = RunWav2flash({"--prepare", "--voice", silence, Path("silence-8k.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning = "wav2flash: warning: '" + silence +
                              "' holds no sound from 0.000 s on: the image is "
                              "silence\n";
  ASSERT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
  // How much of the silence the image holds is the module's to choose.
  const std::string note = r.err.substr(warning.size());
  const std::string head = "wav2flash: note: '" + silence + "': ";
  const std::string tail =
      " s from 0.00 s on is too quiet to measure, and so is the image\n";
  EXPECT_EQ(note.substr(0, head.size()), head) << note;
  ASSERT_GE(note.size(), head.size() + tail.size()) << note;
  EXPECT_EQ(note.substr(note.size() - tail.size()), tail) << note;

  // The dither of a silence, a step of 16 bits either way: not lifted to
  // the loudness of speech, which would make a roar of it.
  const std::string faint = Path("faint.wav");
  ASSERT_EQ(WriteRecording(faint, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           1, [](double t, int) {
                             const auto n = static_cast<long>(t * 44100);
                             return static_cast<double>(n * 7919 % 3 - 1) / 32768;
                           }),
            "");
  r = RunWav2flash({"-f", "--prepare", "--voice", faint, Path("faint-8k.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string quiet = "wav2flash: warning: '" + faint +
                            "' holds nothing louder than -40 dBFS from 0.000 s "
                            "on: --voice leaves it as quiet as it is\n";
  EXPECT_EQ(r.err.substr(0, quiet.size()), quiet) << r.err;
  const Bytes wav = Get("faint-8k.wav");
  ASSERT_GT(wav.size(), flash::kHeaderLength);
  for (std::size_t i = flash::kHeaderLength; i < wav.size(); ++i) {
    ASSERT_NEAR(wav[i], 128, 1) << i;
  }
}

TEST_F(Wav2flashPrepareTest, RecordingsThatCannotBeRead) {
  const std::string text = Put("notes.txt", Bytes(1000, 'x'));
  const std::string song = Song("song.wav", 1);
  fs::create_directory(Path("folder.wav"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--fit", Path("missing.wav"), Path("out.bin")},
       "cannot open '" + Path("missing.wav") +
           "' for reading: No such file or directory"},
      // Windows refuses to open a folder as "Permission denied".
      {{"--fit", Path("folder.wav"), Path("out.bin")},
       "cannot open '" + Path("folder.wav") + "' for reading: Is a directory"},
      {{"--fit", text, Path("out.bin")},
       "cannot read '" + text +
           "' as a recording: Format not recognised"},
      {{"--prepare", "--start", "1.5", song, Path("out.wav")},
       "'" + song + "' lasts 1.000 s: there is nothing from 1.500 s on"},
  };
  for (const Case& c : cases) {
    Result r = RunWav2flash(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, "wav2flash: " + c.err + "\n");
    EXPECT_FALSE(fs::exists(Path("out.bin")));
    EXPECT_FALSE(fs::exists(Path("out.wav")));
  }
}

// Nothing but the program's own messages reaches standard error: what the
// MP3 decoder (mpg123) says of a damaged stream is a warning, left out by
// -q, an error under --strict, and told with the failure of one that
// cannot be read; its note that the size in a cut file's Xing frame is
// off says nothing of the sound, and is left out.
TEST_F(Wav2flashPrepareTest, TheMp3DecodersTextBecomesWarnings) {
  const Bytes mp3 =
      flash::testing::ReadFile(Song("song.mp3", 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
  ASSERT_GT(mp3.size(), 4000u);
  const std::string cut = Put("cut.mp3", Bytes(mp3.begin(), mp3.begin() + mp3.size() / 2));
  // 100 bytes of junk three quarters of the way in.
  const std::size_t junk = mp3.size() * 3 / 4;
  Bytes damaged = mp3;
  std::fill(damaged.begin() + junk, damaged.begin() + junk + 100, 0x55);
  const std::string bad = Put("bad.mp3", damaged);
  // Its second half zeros, where the decoder finds no frame.
  Bytes zeroed = mp3;
  std::fill(zeroed.begin() + mp3.size() / 2, zeroed.end(), 0);
  const std::string zeros = Put("zeros.mp3", zeroed);
  // The names as they are within a regular expression (C:\... on Windows).
  auto literal = [](const std::string& text) {
    std::string quoted;
    for (char ch : text) {
      if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) {
        quoted += '\\';
      }
      quoted += ch;
    }
    return quoted;
  };
  const std::string number = "([0-9]{1,3}(,[0-9]{3})*)";
  const std::string damage = " is damaged at byte " + number +
                             ": the MPEG decoder skipped " + number +
                             " bytes that are no MPEG audio";
  const std::string frames = "( and could not decode [0-9]+ of its frames whole)?";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a regular expression
  } cases[] = {
      {{"--fit", cut}, 0, ""},
      {{"--fit", "--strict", cut}, 0, ""},
      {{"--fit", bad}, 0, "wav2flash: warning: '" + literal(bad) + "'" + damage + frames + "\n"},
      {{"--fit", "-q", bad}, 0, ""},
      {{"--prepare", "--strict", bad}, 1,
       "wav2flash: '" + literal(bad) + "'" + damage + frames + "\n"},
      {{"--fit", zeros}, 1,
       "wav2flash: cannot read '" + literal(zeros) + "': [^;\n]+; '" + literal(zeros) +
           "' is damaged at byte " +
           number + ": the MPEG decoder skipped 1,024 bytes that are no MPEG audio"
           " and gave up on the rest\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string output = Path(args[0] == "--fit" ? "out.bin" : "out.wav");
    args.push_back(output);
    fs::remove(output);
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, c.status) << args.back() << " " << r.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_match(r.err, found, std::regex(c.err))) << r.err;
    if (found.size() > 1 && found[1].matched) {
      // The byte where the frame that is no frame begins.
      std::string at = found[1];
      at.erase(std::remove(at.begin(), at.end(), ','), at.end());
      const std::size_t from = c.args.back() == zeros ? mp3.size() / 2 : junk;
      EXPECT_GE(std::stoul(at), from) << r.err;
      EXPECT_LT(std::stoul(at), from + 1000) << r.err;
    }
    EXPECT_EQ(fs::exists(output), c.status == 0) << r.err;
  }
}

// A recording in any format at the output is kept unless -f is given, as
// is an earlier prepared WAV file.
TEST_F(Wav2flashPrepareTest, RecordingsAtTheOutputAreKept) {
  const std::string song = Song("song.wav", 1);
  const std::string flac = Song("take.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string mp3 = Song("take.mp3", 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  ASSERT_EQ(RunWav2flash({"--prepare", song, Path("prepared.wav")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string output, kind;
  } cases[] = {
      {{"--fit", song, flac}, flac, "FLAC"},
      {{song, mp3}, mp3, "MP3"},
      {{"--prepare", "--normalize", song, Path("prepared.wav")},
       Path("prepared.wav"), "RIFF/WAVE"},
  };
  for (const Case& c : cases) {
    const Bytes before = flash::testing::ReadFile(c.output);
    Result r = RunWav2flash(c.args);
    EXPECT_EQ(r.status, 1) << c.kind;
    EXPECT_EQ(r.err, "wav2flash: '" + c.output + "' is a recording (" + c.kind +
                         "): it is not replaced without -f (--force); did you "
                         "swap INPUT and OUTPUT?\n");
    EXPECT_EQ(flash::testing::ReadFile(c.output), before) << c.kind;
    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin(), "--force");
    EXPECT_EQ(RunWav2flash(forced).status, 0) << c.kind;
    EXPECT_NE(flash::testing::ReadFile(c.output), before) << c.kind;
  }
}

// --verify of an image against the recording it was made of: the plain
// image of an 8-bit mono WAV file, the --fit image of anything else, with
// the options it was made with; either passes, and the line says which.
TEST_F(Wav2flashPrepareTest, VerifyComparesWithThePlainOrTheFitImage) {
  const std::string flac = Song("song.flac", 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string wav = Song("song.wav", 1);
  auto eight_bit = [this](const std::string& name, int rate) {
    EXPECT_EQ(WriteRecording(Path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, rate,
                             1, 1, [](double t, int) { return 0.5 * Sine(440, t); }),
              "");
    return Path(name);
  };
  const std::string u8 = eight_bit("u8.wav", 8000);
  const std::string u8_22k = eight_bit("u8-22k.wav", 22050);
  struct Case {
    const char* name;
    std::string recording;
    std::vector<std::string> make;    // how the image was made
    std::vector<std::string> verify;  // the options of --verify
    bool damaged;                     // one bit flipped at byte 1,000
    int status;
    std::string image;                // "image" or "--fit image"
  } cases[] = {
      {"FLAC, --fit", flac, {"--fit"}, {}, false, 0, "--fit image"},
      {"WAV 16-bit stereo, --fit", wav, {"--fit"}, {}, false, 0, "--fit image"},
      {"8-bit mono WAV at the gadget's rate, plain", u8, {}, {}, false, 0, "image"},
      {"8-bit mono WAV at the gadget's rate, --fit", u8, {"--fit"}, {}, false, 0,
       "--fit image"},
      {"8-bit mono WAV at 22,050 Hz, plain", u8_22k, {}, {}, false, 0, "image"},
      {"8-bit mono WAV at 22,050 Hz, --fit", u8_22k, {"--fit"}, {}, false, 0,
       "--fit image"},
      {"--rate", flac, {"--fit", "--rate", "11025"}, {"--rate", "11025"}, false, 0,
       "--fit image"},
      {"--clock for --rate", flac, {"--fit", "--rate", "11025"},
       {"--clock", "16934400"}, false, 0, "--fit image"},
      {"--start", flac, {"--fit", "--start", "0.5"}, {"--start", "0.5"}, false, 0,
       "--fit image"},
      {"--normalize", flac, {"--fit", "--normalize"}, {"--normalize"}, false, 0,
       "--fit image"},
      {"--pad-to", flac, {"--fit", "--pad-to", "8M"}, {"--pad-to", "8M"}, false,
       0, "--fit image"},
      {"--voice", flac, {"--fit", "--voice"}, {"--voice"}, false, 0,
       "--fit image"},
      {"--normalize leaves out the plain image", u8, {}, {"--normalize"}, false,
       1, "--fit image"},
      {"--voice leaves out the plain image", u8, {}, {"--voice"}, false, 1,
       "--fit image"},
      {"another rate", flac, {"--fit", "--rate", "11025"}, {}, false, 1,
       "--fit image"},
      {"FLAC, --fit, damaged", flac, {"--fit"}, {}, true, 1, "--fit image"},
      {"8-bit mono WAV, plain, damaged", u8, {}, {}, true, 1, "image"},
      {"8-bit mono WAV at 22,050 Hz, --fit, damaged", u8_22k, {"--fit"}, {},
       true, 1, "--fit image"},
  };
  for (const Case& c : cases) {
    const std::string image = Path("image.bin");
    std::vector<std::string> make = c.make;
    make.insert(make.end(), {"-q", "-f", c.recording, image});
    ASSERT_EQ(RunWav2flash(make).status, 0) << c.name;
    if (c.damaged) {
      Bytes bytes = Get("image.bin");
      bytes[1000] ^= 0x01;
      Put("image.bin", bytes);
    }
    std::vector<std::string> verify = c.verify;
    verify.insert(verify.begin(), "--verify");
    verify.insert(verify.end(), {image, c.recording});
    Result r = RunWav2flash(verify);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const std::string what = "'" + image + "' is" + (c.status ? " not" : "") +
                             " the " + c.image + " of '" + c.recording + "'";
    if (c.status == 0) {
      EXPECT_EQ(r.out, what + "\n") << c.name;
      EXPECT_EQ(r.err, "") << c.name;
    } else if (c.damaged) {
      EXPECT_EQ(r.err, "wav2flash: " + what +
                           ": 1 byte differs, the first at byte 1,000 "
                           "(0x3E8), sample 5\n")
          << c.name;
    } else {
      EXPECT_EQ(r.err.rfind("wav2flash: " + what + ": ", 0), 0u)
          << c.name << ": " << r.err;
    }
  }

  // Neither an 8-bit mono WAV file nor a recording: no --fit image can
  // tell.
  const std::string text = Put("notes.txt", Bytes(1000, 'x'));
  Result r = RunWav2flash({"--verify", Path("image.bin"), text});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wav2flash: cannot read '" + text +
                       "' as a recording: Format not recognised\n");
}

// Every option that changes only what preparing makes (its row says so)
// leaves --verify the prepared image alone: the plain image of an 8-bit mono
// WAV file, which passes without it, is not the image meant, nor is the
// image that --fit makes without it, and the image that --fit makes with it
// passes.
TEST_F(Wav2flashPrepareTest, OptionsOfPreparingLeaveOnlyThePreparedImage) {
  const std::string u8 = Path("u8.wav");
  ASSERT_EQ(WriteRecording(u8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 1,
                           [](double t, int) { return 0.5 * Sine(440, t); }),
            "");
  const std::string plain = Path("plain.bin"), fit = Path("fit.bin");
  const std::string fit_without = Path("fit-without.bin");
  ASSERT_EQ(RunWav2flash({u8, plain}).status, 0);
  ASSERT_EQ(RunWav2flash({"-q", "--fit", u8, fit_without}).status, 0);
  Result r = RunWav2flash({"--verify", plain, u8});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::vector<std::string>& option :
       wav2flash::testing::PreparedOnlyOptions(wav2flash::kVerify)) {
    SCOPED_TRACE(option[0]);
    std::vector<std::string> verify = {"--verify", plain, u8};
    verify.insert(verify.begin() + 1, option.begin(), option.end());
    r = RunWav2flash(verify);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err.rfind("wav2flash: '" + plain + "' is not the --fit image of '" +
                              u8 + "': ",
                          0),
              0u)
        << r.err;
    // It changes what preparing makes: the --fit image without it is not
    // the one with it. An option that is dropped on its way to the stage
    // it acts in (the request, PrepareOptions, FinishOptions) fails here.
    verify[verify.size() - 2] = fit_without;
    r = RunWav2flash(verify);
    EXPECT_EQ(r.status, 1) << r.out;
    std::vector<std::string> make = {"-q", "-f", "--fit", u8, fit};
    make.insert(make.end(), option.begin(), option.end());
    ASSERT_EQ(RunWav2flash(make).status, 0);
    verify[verify.size() - 2] = fit;
    r = RunWav2flash(verify);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'" + fit + "' is the --fit image of '" + u8 + "'\n");
  }
}

// The command line holds the gadget's rate to the module's own limits
// (prepare/limits.h): just outside them it is refused with its reason, at
// them the module prepares the recording. Those of the rows too: the lowest
// rate of an option (--voice), with the reason its row gives.
TEST_F(Wav2flashPrepareTest, TheModulesLimitsOfTheRate) {
  const std::string song = Song("song.wav", 0.5);
  auto range = [](std::uint64_t rate) {
    return "the gadget's rate for '--prepare' must be " +
           flash::Grouped(prepare::kLowestRate) + " to " +
           flash::Grouped(prepare::kHighestRate) + " Hz, not " +
           flash::Grouped(rate) + " Hz";
  };
  struct Case {
    std::vector<std::string> options;
    std::uint64_t rate;
    std::string why;  // "" for prepared
  };
  std::vector<Case> cases = {
      {{}, prepare::kLowestRate - 1, range(prepare::kLowestRate - 1)},
      {{}, prepare::kLowestRate, ""},
      {{}, prepare::kHighestRate, ""},
      {{}, prepare::kHighestRate + 1, range(prepare::kHighestRate + 1)},
  };
  for (const wav2flash::Option& row : wav2flash::OptionTable()) {
    if (row.lowest_rate == 0) continue;
    const std::vector<std::string> option = wav2flash::testing::ArgumentsOf(row);
    const auto lowest = static_cast<std::uint64_t>(row.lowest_rate);
    cases.push_back({option, lowest - 1,
                     "'" + option[0] + "' needs a gadget rate of " +
                         flash::Grouped(lowest) + " Hz or more, not " +
                         flash::Grouped(lowest - 1) + " Hz: " +
                         row.lowest_rate_because});
    cases.push_back({option, lowest, ""});
  }
  EXPECT_GT(cases.size(), 4u);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-f", "--prepare", "--rate",
                                     std::to_string(c.rate), song, Path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE((c.options.empty() ? "" : c.options[0] + " ") + "at " +
                 std::to_string(c.rate) + " Hz");
    Result r = RunWav2flash(args);
    if (c.why.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "wav2flash: " + c.why +
                           "\nTry 'wav2flash --help' for more information.\n");
    }
  }
}

// The command line refused with `why`: status 2 and the hint to --help.
void ExpectUsageError(const std::vector<std::string>& args, const std::string& why) {
  Result r = RunWav2flash(args);
  EXPECT_EQ(r.status, 2) << why;
  EXPECT_EQ(r.err, "wav2flash: " + why +
                       "\nTry 'wav2flash --help' for more information.\n");
}

// The rates a recording is prepared for are those of gadgets: the
// resampler's work grows with the ratio of the rates.
TEST(Wav2flashPrepareUsageTest, RatesOfGadgetsOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--fit", "--rate", "99", "a.wav"},
       "the gadget's rate for '--fit' must be 100 to 192,000 Hz, not 99 Hz"},
      {{"--prepare", "--clock", "1536", "a.wav", "b.wav"},
       "the gadget's rate for '--prepare' must be 100 to 192,000 Hz, not 1 Hz"},
      {{"--fit", "--clock", "300000000", "a.wav"},
       "the gadget's rate for '--fit' must be 100 to 192,000 Hz, not "
       "195,312.50 Hz"},
  };
  for (const Case& c : cases) ExpectUsageError(c.args, c.why);
}

// --voice does the work of --normalize, and needs the band of speech.
TEST(Wav2flashPrepareUsageTest, VoiceRefusals) {
  const std::string both =
      "'--voice' sets the level itself: give '--voice' or '--normalize', not "
      "both";
  auto slow = [](const std::string& rate) {
    return "'--voice' needs a gadget rate of 4,000 Hz or more, not " + rate +
           ": loudness cannot be measured below it, and speech is not "
           "intelligible there";
  };
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--fit", "--voice", "--normalize", "a.wav"}, both},
      {{"--normalize", "--prepare", "a.wav", "b.wav", "--voice"}, both},
      {{"--verify", "--voice", "--normalize", "a.bin", "b.wav"}, both},
      {{"--fit", "--voice", "--rate", "3000", "a.wav"}, slow("3,000 Hz")},
      {{"--prepare", "--voice", "--rate", "3999", "a.wav", "b.wav"},
       slow("3,999 Hz")},
      // 6,143,000 / 1,536
      {{"--verify", "--voice", "--clock", "6143000", "a.bin", "b.wav"},
       slow("3,999.35 Hz")},
      // Not rounded up to the limit: 6,143,999 / 1,536
      {{"--fit", "--voice", "--clock", "6143999", "a.wav"}, slow("3,999.99 Hz")},
      // Below what any preparing takes, that is said first.
      {{"--fit", "--voice", "--rate", "99", "a.wav"},
       "the gadget's rate for '--fit' must be 100 to 192,000 Hz, not 99 Hz"},
  };
  for (const Case& c : cases) ExpectUsageError(c.args, c.why);
  // From 4,000 Hz on, by either option, the command line is taken and the
  // missing file is what fails.
  for (const auto& rate : std::vector<std::vector<std::string>>{
           {"--rate", "4000"}, {"--clock", "6144000"}}) {
    std::vector<std::string> args = {"--fit", "--voice", "missing.wav"};
    args.insert(args.end(), rate.begin(), rate.end());
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 1) << rate[0];
    EXPECT_EQ(r.err.rfind("wav2flash: cannot open 'missing.wav' for reading: ", 0),
              0u)
        << r.err;
  }
}

}  // namespace
