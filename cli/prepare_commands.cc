// --fit, --prepare and --play, on the module that prepares recordings
// (libsndfile and libsoxr) and plays them (SDL2), loaded as they need it; a
// build without them has prepare_absent.cc instead. The image is written
// here, as the plain conversion writes it.
#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/destination.h"
#include "cli/output_guard.h"
#include "cli/play_position.h"
#include "cli/prepare_module.h"
#include "cli/standard_streams.h"
#include "convert/conversion.h"
#include "convert/flash_image.h"
#include "convert/text.h"
#include "convert/wav_info.h"

namespace wav2flash {

const bool kHavePrepare = true;

namespace {

// The recording of `input` prepared by the module, for the option `flag`.
struct Prepared {
  std::vector<std::uint8_t> wav;  // a plain 8-bit mono WAV file
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
};

Prepared PreparedRecording(const Options& o, const std::string& input,
                           const std::string& flag) {
  const WzcPrepareModule& module = PrepareModule(flag);
  if (input == kStandardStream) CheckStandardInput();
  WzcPrepareRequest request{};
  request.input = input.c_str();
  request.standard_input = input == kStandardStream;
  request.rate = o.GadgetOrDefault().hz;
  request.normalize = o.normalize;
  request.voice = o.voice;
  request.start_seconds = o.start_seconds;
  WzcPrepareResult result{};
  const int status = module.prepare(&request, &result);
  // Released however this ends.
  const std::unique_ptr<WzcPrepareResult, void (*)(WzcPrepareResult*)> held(
      &result, module.release);
  const std::string why = result.error != nullptr ? result.error : "";
  switch (status) {
    case WZC_PREPARED: break;
    case WZC_NOT_A_RECORDING: throw NotARecording(why);
    case WZC_CANNOT_READ: throw std::runtime_error(why);
    case WZC_OUT_OF_MEMORY:
      throw std::runtime_error("cannot prepare " + flash::Quoted(input) +
                               ": out of memory");
    case WZC_BAD_REQUEST:
      throw std::runtime_error("the module that prepares recordings refused what " +
                               flash::Quoted(flag) + " asked of it: " + why);
    default:
      throw std::runtime_error("the module that prepares recordings gave " +
                               flash::Quoted(flag) + " an unknown status (" +
                               std::to_string(status) + "): " + why);
  }
  Prepared p;
  p.wav.assign(result.wav, result.wav + result.wav_size);
  p.warnings.assign(result.warnings, result.warnings + result.warning_count);
  p.notes.assign(result.notes, result.notes + result.note_count);
  return p;
}

// The prepared recording, after its warnings; nullopt (and status 1) when
// --strict finds any.
std::optional<Prepared> PreparedAfterWarnings(const Options& o,
                                              const std::string& input,
                                              const std::string& flag) {
  Prepared prepared = PreparedRecording(o, input, flag);
  if (!TellWarnings(o, prepared.warnings)) return std::nullopt;
  return prepared;
}

// Tells each of `notes` as "wav2flash: note: <note>" unless -q; never a
// failure, with --strict neither.
void TellNotes(const Options& o, const std::vector<std::string>& notes) {
  if (o.quiet) return;
  for (const std::string& n : notes) {
    WriteStandardError("wav2flash: note: " + n + "\n");
  }
}

// The note of an image that the recording fills less than a quarter of
// (at the gadget's rate; padding to a larger chip is silence past what the
// gadget plays, and changes nothing), else "". `wav` is the prepared file.
std::string ShortRecordingNote(const Options& o, const std::string& input,
                               const std::vector<std::uint8_t>& wav) {
  const std::size_t held =
      wav.size() > flash::kHeaderLength ? wav.size() - flash::kHeaderLength : 0;
  if (held == 0 || held * 4 >= flash::kSampleCount) return "";
  const double hz = o.GadgetOrDefault().hz;
  return flash::Quoted(input) + " fills " +
         flash::ShortSeconds(static_cast<double>(held) / hz) + " of " +
         flash::ShortSeconds(static_cast<double>(flash::kSampleCount) / hz) +
         "; the rest is silence";
}

// The samples of the prepared recording's WAV file (a plain one, whose
// data chunk holds them all).
std::vector<std::uint8_t> SamplesOf(const std::vector<std::uint8_t>& wav) {
  const flash::WavInfo info = flash::InspectWav(wav, wav.size());
  const auto start = wav.begin() + static_cast<std::ptrdiff_t>(info.data_offset);
  return {start, start + static_cast<std::ptrdiff_t>(info.data_length)};
}

}  // namespace

std::vector<std::uint8_t> FitWav(const Options& o, const std::string& input,
                                 std::span<const std::uint8_t> read) {
  const std::string flag = "--verify";
  if (read.empty()) return PreparedRecording(o, input, flag).wav;
  // Loaded before standard input is touched, so that a module that cannot
  // be loaded leaves it as it was.
  PrepareModule(flag);
  const ReplayedStandardInput replay(read, input);
  Prepared prepared = PreparedRecording(o, input, flag);
  // A failure to read the rest is told once the recording has been
  // prepared.
  replay.ThrowIfRestFailed();
  return std::move(prepared.wav);
}

std::optional<std::vector<std::uint8_t>> PreparedAsFit(const Options& o,
                                                       const std::string& input,
                                                       const std::string& flag) {
  std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, flag);
  if (!prepared) return std::nullopt;
  std::vector<std::string> notes = std::move(prepared->notes);
  if (std::string n = ShortRecordingNote(o, input, prepared->wav); !n.empty()) {
    notes.push_back(std::move(n));
  }
  TellNotes(o, notes);
  return std::move(prepared->wav);
}

int Fit(const Options& o) {
  const std::string& input = o.files[0];
  OutputDecision output = DecideOutput(o, "the image");
  if (!output.refusal.empty()) return Fail(output.refusal);
  // The image is that of the prepared WAV file, made the way a plain
  // conversion makes it, so that --prepare and a conversion give the same.
  std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, "--fit");
  if (!prepared) return 1;
  flash::Conversion c;
  c.input = input;
  c.bytes = prepared->wav;
  c.output = std::move(output.target);
  c.chip_size = o.pad_to.value_or(flash::kImageSize);
  flash::ConvertToImage(std::move(c));
  // The notes tell of the image that is there now.
  std::vector<std::string> notes = std::move(prepared->notes);
  if (std::string n = ShortRecordingNote(o, input, prepared->wav); !n.empty()) {
    notes.push_back(std::move(n));
  }
  TellNotes(o, notes);
  return 0;
}

int Prepare(const Options& o) {
  const std::string& input = o.files[0];
  OutputDecision output = DecideOutput(o, "the WAV file");
  if (!output.refusal.empty()) return Fail(output.refusal);
  std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, "--prepare");
  if (!prepared) return 1;
  flash::Output out(std::move(output.target));
  out.Write(prepared->wav);
  out.Commit();
  TellNotes(o, prepared->notes);
  return 0;
}

int Play(const Options& o) {
  const std::string& input = o.files[0];
  const WzcPrepareModule& module = PrepareModule("--play");
  const std::uint32_t rate = flash::WholeHertz(o.GadgetOrDefault().hz);
  if (rate > INT_MAX) {
    return Fail("cannot play at " + flash::Grouped(rate) +
                " Hz: a sound device takes at most " + flash::Grouped(INT_MAX));
  }
  // An image, damaged or not, is played as the gadget plays it, and an
  // erased chip not at all; anything else is taken for a recording and
  // prepared as --fit prepares it.
  std::vector<std::uint8_t> samples;
  std::vector<std::string> notes;
  ChipToPlay chip;
  if (input != kStandardStream) chip = ReadChipToPlay(input);
  if (chip.kind == ChipToPlay::Kind::kErased) return Fail(chip.why);
  if (chip.kind == ChipToPlay::Kind::kImage) {
    if (!o.prepared_only.empty()) {
      return UsageError(flash::Quoted(input) +
                        " is an image, played as the gadget plays it: the "
                        "options of preparing a recording do not go with it");
    }
    if (!chip.why.empty()) {
      WriteStandardError("wav2flash: warning: " + chip.why + "\n");
    }
    samples = std::move(chip.samples);
  } else {
    std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, "--play");
    if (!prepared) return 1;
    samples = SamplesOf(prepared->wav);
    notes = std::move(prepared->notes);
  }
  // How loud --voice made it, before the position line takes the terminal.
  TellNotes(o, notes);

  PlayPosition position;
  position.shown = StandardErrorIsTerminal();
  position.rate = rate;
  position.length = Tenths(samples.size(), rate);
  WzcPlayRequest request{};
  request.samples = samples.data();
  request.sample_count = samples.size();
  request.rate = static_cast<int>(rate);
  request.progress = PlayPosition::Progress;
  request.context = &position;
  CatchInterrupt();
  char reason[512];
  const int played = module.play(&request, reason, sizeof reason);
  if (!position.last.empty()) WriteStandardError("\n");
  switch (played) {
    case WZC_PLAYED: return 0;
    case WZC_PLAY_STOPPED: return 130;  // as the shell tells a death by SIGINT
    default:
      return Fail("no sound device to play " + flash::Quoted(input) +
                  " on: " + reason);
  }
}

}  // namespace wav2flash
