// --fit and --prepare, on the preparation of recordings (libsndfile and
// libsoxr); a build without them has prepare_absent.cc instead.
#include <memory>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/destination.h"
#include "cli/output_guard.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/gadget.h"
#include "convert/wav_writer.h"
#include "prepare/prepare.h"
#include "prepare/recording.h"

namespace wav2flash {

const bool kHavePrepare = true;

namespace {

// The prepared recording as a plain WAV file, after its warnings; nullopt
// (and status 1) when --strict finds any.
std::optional<std::vector<std::uint8_t>> PreparedWav(const Options& o,
                                                     const std::string& input) {
  if (input == kStandardStream) CheckStandardInput();
  std::unique_ptr<prepare::Recording> recording =
      input == kStandardStream ? prepare::Recording::OpenStandardInput(input)
                               : prepare::Recording::Open(input);
  prepare::PrepareOptions options;
  options.rate = o.GadgetOrDefault().hz;
  options.normalize = o.normalize;
  options.start_seconds = o.start_seconds;
  const prepare::Prepared prepared = prepare::PrepareRecording(*recording, options);
  const std::vector<std::string> warnings =
      prepare::PrepareWarnings(prepared, input);
  if (!TellWarnings(o, warnings)) return std::nullopt;
  return flash::MakeWav(prepared.samples, flash::WholeHertz(options.rate));
}

}  // namespace

int Fit(const Options& o) {
  const std::string& input = o.files[0];
  const std::string output = o.files.size() > 1 ? o.files[1] : BesideInput(input);
  if (std::string no = RefuseOutput(input, output, o.force); !no.empty()) {
    return Fail(no);
  }
  // The image is that of the prepared WAV file, made the way a plain
  // conversion makes it, so that --prepare and a conversion give the same.
  std::optional<std::vector<std::uint8_t>> wav = PreparedWav(o, input);
  if (!wav) return 1;
  Destination out(output);
  WriteImage(*wav, o.pad_to.value_or(flash::kImageSize), out);
  return 0;
}

int Prepare(const Options& o) {
  const std::string& input = o.files[0];
  const std::string& output = o.files[1];
  if (std::string no = RefuseOutput(input, output, o.force); !no.empty()) {
    return Fail(no);
  }
  std::optional<std::vector<std::uint8_t>> wav = PreparedWav(o, input);
  if (!wav) return 1;
  Destination out(output);
  out.Write(*wav);
  out.Commit();
  return 0;
}

std::optional<std::string> RecordingKind(const std::string& path) {
  std::optional<std::string> kind = prepare::RecognisedRecording(path);
  // "FLAC (Free Lossless Audio Codec)": the name before its explanation.
  if (kind) kind = kind->substr(0, kind->find(" ("));
  return kind;
}

}  // namespace wav2flash
