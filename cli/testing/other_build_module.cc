// A module of another build, as the tests offer it to wav2flash: only its
// version (WZC_OTHER_VERSION) or the size that its table gives (larger by
// WZC_EXTRA_SIZE bytes) differs, and nothing else of it may be used.
#include <cstdlib>

#include "prepare/module.h"

namespace {

int Refused(const WzcPrepareRequest*, WzcPrepareResult*) { std::abort(); }
void NotReleased(WzcPrepareResult*) { std::abort(); }
int NotPlayed(const WzcPlayRequest*, char*, size_t) { std::abort(); }

const WzcPrepareModule kOther = {WZC_OTHER_VERSION,
                                 sizeof(WzcPrepareModule) + WZC_EXTRA_SIZE, Refused,
                                 NotReleased, NotPlayed};

}  // namespace

extern "C" const WzcPrepareModule* wzc_prepare_module(void) { return &kOther; }
