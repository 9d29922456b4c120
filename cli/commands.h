// The commands of wav2flash, each given the checked command line and
// returning the exit status; each tells its failures on standard error.
// They may throw std::exception, which the caller reports. Each is the
// handler of its row in CommandTable() (tables.h).
#ifndef WZC_CLI_COMMANDS_H_
#define WZC_CLI_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <span>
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

// The samples that the gadget plays of the image (padded or not) at
// `path`, decoded as --decode decodes them; faulty periods are told as a
// warning, and outvoted as the decoding does. Nullopt, after saying why,
// when the file has no chip's size.
std::optional<std::vector<std::uint8_t>> ImageSamples(const std::string& path);

// The prepared WAV file of `input` whose image --fit writes with the
// options of `o`, made without a word of its warnings. `read` is what has
// been read already of standard input as `input`, its first bytes: the
// recording is read from its start all the same. Throws as --fit does.
// Only in a build with kHavePrepare.
std::vector<std::uint8_t> FitWav(const Options& o, const std::string& input,
                                 std::span<const std::uint8_t> read);

// Tells `warnings` as -q and --strict ask: with --strict each as a failure,
// else each as "wav2flash: warning: <warning>" unless -q. False when
// --strict found any, and the command stops with status 1.
bool TellWarnings(const Options& o, const std::vector<std::string>& warnings);

}  // namespace wav2flash

#endif  // WZC_CLI_COMMANDS_H_
