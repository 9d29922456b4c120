// The table of prepare/module.h over the preparation of recordings.
#include "prepare/module.h"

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
  std::string error;
  std::vector<std::uint8_t> wav;
  std::vector<std::string> warnings;
  std::vector<const char*> warning_texts;
  std::vector<std::string> notes;
  std::vector<const char*> note_texts;
};

void Prepare(const WzcPrepareRequest* request, WzcPrepareResult* result) {
  *result = WzcPrepareResult{};
  Owner* owner = nullptr;
  try {
    auto made = std::make_unique<Owner>();
    owner = made.get();
    result->owner = made.release();
    const std::string input = request->input;
    PrepareOptions options;
    options.rate = request->rate;
    options.normalize = request->normalize != 0;
    options.voice = request->voice != 0;
    options.start_seconds = request->start_seconds;
    // What the decoders say while the recording is read becomes warnings;
    // a recording that cannot be read is told with them.
    Prepared prepared;
    DecoderText said;
    try {
      std::unique_ptr<Recording> recording =
          request->standard_input ? Recording::OpenStandardInput(input)
                                  : Recording::Open(input);
      prepared = PrepareRecording(*recording, options);
    } catch (const std::exception& e) {
      std::string why = e.what();
      for (const std::string& w : DecoderWarnings(said.Take(), input)) {
        why += "; " + w;
      }
      throw std::runtime_error(why);
    }
    owner->warnings = DecoderWarnings(said.Take(), input);
    for (std::string& w : PrepareWarnings(prepared, input)) {
      owner->warnings.push_back(std::move(w));
    }
    for (const std::string& w : owner->warnings) {
      owner->warning_texts.push_back(w.c_str());
    }
    owner->notes = PrepareNotes(prepared, input);
    for (const std::string& n : owner->notes) {
      owner->note_texts.push_back(n.c_str());
    }
    owner->wav =
        flash::MakeWav(prepared.samples, flash::WholeHertz(request->rate));
    result->wav = owner->wav.data();
    result->wav_size = owner->wav.size();
    result->warnings = owner->warning_texts.data();
    result->warning_count = owner->warning_texts.size();
    result->notes = owner->note_texts.data();
    result->note_count = owner->note_texts.size();
  } catch (const std::exception& e) {
    static const char kNoMemory[] = "out of memory";
    if (owner == nullptr) {
      result->error = kNoMemory;
      return;
    }
    try {
      owner->error = e.what();
      result->error = owner->error.c_str();
    } catch (const std::bad_alloc&) {
      result->error = kNoMemory;
    }
  }
}

void Release(WzcPrepareResult* result) {
  delete static_cast<Owner*>(result->owner);
  *result = WzcPrepareResult{};
}

const WzcPrepareModule kModule = {WZC_PREPARE_MODULE_VERSION, sizeof(WzcPrepareModule),
                                  Prepare, Release, Play};

}  // namespace
}  // namespace prepare

extern "C" [[gnu::visibility("default")]] const WzcPrepareModule*
wzc_prepare_module(void) {
  return &prepare::kModule;
}
