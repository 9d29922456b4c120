// A module of this build, as the tests offer it to wav2flash, whose
// preparation fails with the status in $WZC_STATUS_MODULE and the message
// "status <n> of '<input>'", so that what the program makes of each status
// shows; it plays nothing.
#include <cstdlib>
#include <string>

#include "prepare/module.h"

namespace {

int Prepare(const WzcPrepareRequest* request, WzcPrepareResult* result) {
  *result = WzcPrepareResult{};
  const char* asked = std::getenv("WZC_STATUS_MODULE");
  const int status = asked != nullptr ? std::atoi(asked) : WZC_BAD_REQUEST;
  auto* error = new std::string("status " + std::to_string(status) + " of '" +
                                request->input + "'");
  result->error = error->c_str();
  result->owner = error;
  return status;
}

void Release(WzcPrepareResult* result) {
  delete static_cast<std::string*>(result->owner);
  *result = WzcPrepareResult{};
}

int NotPlayed(const WzcPlayRequest*, char*, size_t) { std::abort(); }

const WzcPrepareModule kModule = {WZC_PREPARE_MODULE_VERSION, sizeof(WzcPrepareModule),
                                  Prepare, Release, NotPlayed};

}  // namespace

extern "C" const WzcPrepareModule* wzc_prepare_module(void) { return &kModule; }
