// The table of prepare/module.h over the preparation of recordings.
#include "prepare/module.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/gadget.h"
#include "convert/wav_writer.h"
#include "prepare/decoder_text.h"
#include "prepare/play.h"
#include "prepare/prepare.h"
#include "prepare/recording.h"

namespace prepare {
namespace {

// What a result's pointers point into.
struct Owner {
  // The text vectors hold pointers into the strings beside them, so neither list of strings may
  // grow or change once its pointers are gathered.
  std::string error;
  std::vector<std::uint8_t> wav;
  std::vector<std::string> warnings;
  std::vector<const char*> warning_texts;
  std::vector<std::string> notes;
  std::vector<const char*> note_texts;
};

// Why `request` is none that the module takes, or "". (A rate that --voice
// cannot work at is told by PrepareRecording.)
std::string BadRequest(const WzcPrepareRequest& request) {
  if (request.input == nullptr) return "the request names no input";
  if (!std::isfinite(request.rate) || request.rate <= 0) {
    return "the request's rate is no number of hertz above 0";
  }
  if (!std::isfinite(request.start_seconds) || request.start_seconds < 0) {
    return "the request's start is no number of seconds from 0 on";
  }
  return "";
}

// Prepares the recording of `request` into `owner`, and returns the status
// of module.h, with `owner.error` for a failure: what was thrown while the
// recording was opened tells whether the input could be read and whether
// it is a recording; what was thrown later, whether it could be read
// through. What the decoders said meanwhile is told with the failure.
// Throws only where it cannot allocate (std::bad_alloc, std::length_error).
int PrepareInto(const WzcPrepareRequest& request, Owner& owner) {
  if (std::string bad = BadRequest(request); !bad.empty()) {
    owner.error = std::move(bad);
    return WZC_BAD_REQUEST;
  }
  const std::string input = request.input;
  PrepareOptions options;
  options.rate = request.rate;
  options.normalize = request.normalize != 0;
  options.voice = request.voice != 0;
  options.start_seconds = request.start_seconds;
  Prepared prepared;
  DecoderText said;
  int status = WZC_PREPARED;
  bool opened = false;
  try {
    std::unique_ptr<Recording> recording =
        request.standard_input ? Recording::OpenStandardInput(input)
                               : Recording::Open(input);
    opened = true;
    prepared = PrepareRecording(*recording, options);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::invalid_argument& e) {
    status = WZC_BAD_REQUEST;
    owner.error = e.what();
  } catch (const RecordingError& e) {
    // Opened, libsndfile found no recording in it; later, reading it or
    // skipping to the start failed.
    status = opened ? WZC_CANNOT_READ : WZC_NOT_A_RECORDING;
    owner.error = e.what();
  } catch (const std::exception& e) {
    // flash::ConvertError (it cannot be opened, or is a terminal), or any
    // other failure of reading it.
    status = WZC_CANNOT_READ;
    owner.error = e.what();
  }
  if (status != WZC_PREPARED) {
    for (const std::string& w : DecoderWarnings(said.Take(), input)) {
      owner.error += "; " + w;
    }
    return status;
  }
  owner.warnings = DecoderWarnings(said.Take(), input);
  for (std::string& w : PrepareWarnings(prepared, input)) {
    owner.warnings.push_back(std::move(w));
  }
  for (const std::string& w : owner.warnings) {
    owner.warning_texts.push_back(w.c_str());
  }
  owner.notes = PrepareNotes(prepared, input);
  for (const std::string& n : owner.notes) {
    owner.note_texts.push_back(n.c_str());
  }
  owner.wav = flash::MakeWav(prepared.samples, flash::WholeHertz(request.rate));
  return WZC_PREPARED;
}

int Prepare(const WzcPrepareRequest* request, WzcPrepareResult* result) {
  if (result == nullptr) return WZC_BAD_REQUEST;
  *result = WzcPrepareResult{};
  static const char kNoMemory[] = "out of memory";
  static const char kNoRequest[] = "there is no request";
  if (request == nullptr) {
    result->error = kNoRequest;
    return WZC_BAD_REQUEST;
  }
  Owner* owner = nullptr;
  try {
    auto made = std::make_unique<Owner>();
    owner = made.get();
    result->owner = made.release();
    const int status = PrepareInto(*request, *owner);
    if (status != WZC_PREPARED) {
      result->error = owner->error.c_str();
      return status;
    }
    result->wav = owner->wav.data();
    result->wav_size = owner->wav.size();
    result->warnings = owner->warning_texts.data();
    result->warning_count = owner->warning_texts.size();
    result->notes = owner->note_texts.data();
    result->note_count = owner->note_texts.size();
    return WZC_PREPARED;
  } catch (const std::exception&) {
    // What PrepareInto lets through is a failure to allocate: std::bad_alloc,
    // or std::length_error of a container. Only the owner is kept, for
    // `release`.
    *result = WzcPrepareResult{};
    result->owner = owner;
    result->error = kNoMemory;
    return WZC_OUT_OF_MEMORY;
  }
}

// Clearing the result makes a second call on it harmless.
void Release(WzcPrepareResult* result) {
  delete static_cast<Owner*>(result->owner);
  *result = WzcPrepareResult{};
}

const WzcPrepareModule kModule = {WZC_PREPARE_MODULE_VERSION, sizeof(WzcPrepareModule),
                                  Prepare, Release, Play};

}  // namespace
}  // namespace prepare

// C linkage keeps the name as WZC_PREPARE_MODULE_ENTRY spells it, and default visibility exports
// it even from a library built with hidden symbols.
extern "C" [[gnu::visibility("default")]] const WzcPrepareModule*
wzc_prepare_module(void) {
  return &prepare::kModule;
}
