// The commands of wav2flash, each given the checked command line and
// returning the exit status; each tells its failures on standard error.
// They may throw std::exception, which the caller reports. Each is the
// handler of its row in CommandTable() (tables.h).
#ifndef WZC_CLI_COMMANDS_H_
#define WZC_CLI_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/options.h"

namespace wav2flash {

// Whether this build has --fit, --prepare and --play (libsndfile, libsoxr,
// libebur128 and SDL2).
extern const bool kHavePrepare;

int Convert(const Options& o);  // the plain conversion
int Info(const Options& o);     // --info
int Decode(const Options& o);   // --decode
int Verify(const Options& o);   // --verify: 0 same, 1 differs, 2 cannot tell
int Fit(const Options& o);      // --fit
int Prepare(const Options& o);  // --prepare
int Play(const Options& o);     // --play
// The chip commands (chip_commands.cc; chip_absent.cc in a build without
// libflashrom): --write-chip, --read-chip, --verify -p.
int WriteToChip(const Options& o);   // --write-chip
int ReadFromChip(const Options& o);  // --read-chip
int VerifyChip(const Options& o);  // --verify -p: 0 same, 1 differs, 2 cannot tell

// What --play takes the file at `path` for (a name, not standard input).
struct ChipToPlay {
  enum class Kind {
    kRecording,  // none of the others: to be prepared as a recording
    // A regular file of a chip's size, more than half of the periods of its
    // image well formed (flash::IsMostlyWellFormed), whatever its padding.
    kImage,
    kErased,  // a regular file of a chip's size, every byte 0xFF
  };
  Kind kind = Kind::kRecording;
  // kImage: the samples that the gadget plays, decoded as --decode decodes
  // them, faulty periods outvoted.
  std::vector<std::uint8_t> samples;
  // kImage: its faults, of the padding too, as --decode tells them ("" for
  // none); kErased: that it is erased.
  std::string why;
};
// Reads past the image only when it is an image or may be an erased chip.
ChipToPlay ReadChipToPlay(const std::string& path);

// What the commands that prepare a recording throw for an input that the
// module read and found no recording in (no format that it reads); what()
// says so, with the input's name.
class NotARecording : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The prepared WAV file of `input` whose image --fit writes with the
// options of `o`, made without a word of its warnings. `read` is what has
// been read already of standard input as `input`, its first bytes: the
// recording is read from its start all the same. Throws as --fit does:
// NotARecording, which --verify takes for a file that only the plain image
// can be of, and std::exception for every other failure. Only in a build
// with kHavePrepare.
std::vector<std::uint8_t> FitWav(const Options& o, const std::string& input,
                                 std::span<const std::uint8_t> read);

// --verify's judgement of `contents`, the whole of a chip read back (a
// chip's size, at least kImageSize), named `shown` in what it prints ("the
// chip W25Q128.V"), against the input `input`, in --verify's words and
// exit statuses.
int VerifyContents(const Options& o, std::span<const std::uint8_t> contents,
                   const std::string& shown, const std::string& input);

// The prepared WAV file of `input` whose image --fit writes, for the
// option `flag` ("--write-chip"): its warnings told as --fit tells them,
// nullopt (and status 1) when --strict finds any, and its notes told at
// once, as --play tells them before it plays. Throws as --fit does. Only in
// a build with kHavePrepare.
std::optional<std::vector<std::uint8_t>> PreparedAsFit(const Options& o,
                                                       const std::string& input,
                                                       const std::string& flag);

// Tells `warnings` as -q and --strict ask: with --strict each as a failure,
// else each as "wav2flash: warning: <warning>" unless -q. False when
// --strict found any, and the command stops with status 1.
bool TellWarnings(const Options& o, const std::vector<std::string>& warnings);

}  // namespace wav2flash

#endif  // WZC_CLI_COMMANDS_H_
