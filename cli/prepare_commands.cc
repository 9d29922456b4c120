// --fit, --prepare and --play, on the module that prepares recordings
// (libsndfile and libsoxr) and plays them (SDL2), loaded as they need it; a
// build without them has prepare_absent.cc instead. The image is written
// here, as the plain conversion writes it.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_guard.h"
#include "cli/prepare_module.h"
#include "cli/standard_streams.h"
#include "convert/conversion.h"
#include "convert/flash_image.h"
#include "convert/text.h"
#include "convert/wav_info.h"

namespace wav2flash {

const bool kHavePrepare = true;

namespace {

// Standard input and the pipe behind it, in the C runtime's descriptors on
// either system.
#ifdef _WIN32
bool SeekBack(int fd, std::size_t n) {
  return _lseeki64(fd, -static_cast<long long>(n), SEEK_CUR) >= 0;
}
int DuplicateInput() { return _dup(0); }
bool MakePipe(int fds[2]) {
  return _pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0;
}
int ReadSome(int fd, std::uint8_t* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
int WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n));
}
int Dup2(int from, int to) { return _dup2(from, to); }
void Close(int fd) { _close(fd); }
#else
bool SeekBack(int fd, std::size_t n) {
  return lseek(fd, -static_cast<off_t>(n), SEEK_CUR) >= 0;
}
int DuplicateInput() { return fcntl(0, F_DUPFD_CLOEXEC, 3); }
bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }
ssize_t ReadSome(int fd, std::uint8_t* p, std::size_t n) { return ::read(fd, p, n); }
ssize_t WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return ::write(fd, p, n);
}
int Dup2(int from, int to) { return dup2(from, to); }
void Close(int fd) { close(fd); }
#endif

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
  module.prepare(&request, &result);
  // Released however this ends.
  const std::unique_ptr<WzcPrepareResult, void (*)(WzcPrepareResult*)> held(
      &result, module.release);
  if (result.error != nullptr) throw std::runtime_error(result.error);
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

// Tenths of a second of `samples` at `rate`, as "2.7": cut, not rounded,
// so that the position reaches the length only at the end.
std::string Tenths(std::size_t samples, std::uint32_t rate) {
  const std::uint64_t tenths = std::uint64_t{samples} * 10 / rate;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// What --play shows while it plays: on a terminal the position, as
// "0.8 / 2.7 s", rewritten in place; nothing elsewhere.
struct Position {
  bool shown = false;
  std::uint32_t rate = 0;
  std::string length;  // "2.7"
  std::string last;    // the position last shown

  static int Progress(void* context, std::size_t played) {
    Position& p = *static_cast<Position*>(context);
    if (p.shown) {
      const std::string now = Tenths(played, p.rate) + " / " + p.length + " s";
      if (now != p.last) WriteStandardError("\r" + now);
      p.last = now;
    }
    return Interrupted() ? 1 : 0;
  }
};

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
  // Standard input from its start again: a file is sought back; a pipe is
  // put behind a pipe of its own, which a thread feeds with what was read
  // and then with the rest of it. The thread is left to end with the
  // program (it may wait for more input that is not needed); a failure to
  // read the rest is told once the recording has been prepared.
  if (SeekBack(0, read.size())) return PreparedRecording(o, input, flag).wav;
  // Loaded before the thread starts, so that a module that cannot be loaded
  // leaves standard input as it was.
  PrepareModule(flag);
  int fds[2];
  const int rest = DuplicateInput();
  if (rest < 0 || !MakePipe(fds) || Dup2(fds[0], 0) != 0) {
    throw flash::ConvertError(std::error_code(errno, std::generic_category()),
                              "cannot read " + flash::Quoted(input));
  }
  Close(fds[0]);
  auto failure = std::make_shared<std::atomic<int>>(0);
  std::thread([head = std::vector<std::uint8_t>(read.begin(), read.end()),
               rest, out = fds[1], failure] {
    auto write_all = [out](const std::uint8_t* p, std::size_t n) {
      while (n > 0) {
        const auto w = WriteSome(out, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
      }
      return true;
    };
    std::vector<std::uint8_t> piece(1 << 16);
    for (bool more = write_all(head.data(), head.size()); more;) {
      const auto n = ReadSome(rest, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) *failure = errno;
      more = n > 0 && write_all(piece.data(), static_cast<std::size_t>(n));
    }
    Close(out);
    Close(rest);
  }).detach();
  Prepared prepared = PreparedRecording(o, input, flag);
  if (const int error = *failure) {
    throw flash::ConvertError(std::error_code(error, std::generic_category()),
                              "cannot read " + flash::Quoted(input));
  }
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
  const std::string output = o.files.size() > 1 ? o.files[1] : BesideInput(input);
  if (std::string no = RefuseOutput(input, output, o.force); !no.empty()) {
    return Fail(no);
  }
  // The image is that of the prepared WAV file, made the way a plain
  // conversion makes it, so that --prepare and a conversion give the same.
  std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, "--fit");
  if (!prepared) return 1;
  flash::Conversion c;
  c.input = input;
  c.bytes = prepared->wav;
  c.output = GuardedOutputTo(output, o.force, "the image");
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
  const std::string& output = o.files[1];
  if (std::string no = RefuseOutput(input, output, o.force); !no.empty()) {
    return Fail(no);
  }
  std::optional<Prepared> prepared = PreparedAfterWarnings(o, input, "--prepare");
  if (!prepared) return 1;
  flash::Output out(GuardedOutputTo(output, o.force, "the WAV file"));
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
    if (o.normalize || o.voice || o.start_seconds != 0) {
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

  Position position;
  position.shown = StandardErrorIsTerminal();
  position.rate = rate;
  position.length = Tenths(samples.size(), rate);
  WzcPlayRequest request{};
  request.samples = samples.data();
  request.sample_count = samples.size();
  request.rate = static_cast<int>(rate);
  request.progress = Position::Progress;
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
