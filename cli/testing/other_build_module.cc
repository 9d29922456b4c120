// A module of another build, as the tests offer it to wav2flash: only its
// build differs, and nothing else of it may be used.
#include <cstdlib>

#include "prepare/module.h"

namespace {

void Refused(const WzcPrepareRequest*, WzcPrepareResult*) { std::abort(); }
void NotReleased(WzcPrepareResult*) { std::abort(); }
int NotPlayed(const WzcPlayRequest*, char*, size_t) { std::abort(); }

const WzcPrepareModule kOther = {"0.0.0+other", Refused, NotReleased,
                                 NotPlayed};

}  // namespace

extern "C" const WzcPrepareModule* wzc_prepare_module(void) { return &kOther; }
