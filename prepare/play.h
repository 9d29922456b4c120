// Playing the gadget's samples on the computer's sound device, through
// SDL2's audio: what --play hands the module (module.h).
#ifndef WZC_PREPARE_PLAY_H_
#define WZC_PREPARE_PLAY_H_

#include <cstddef>

#include "prepare/module.h"

namespace prepare {

// The samples of the device's buffer, which SDL fills from the samples to
// play, and with silence (128) past their end.
inline constexpr int kPlayBufferSamples = 512;

// The module's `play`; see module.h.
int Play(const WzcPlayRequest* request, char* reason, std::size_t size);

}  // namespace prepare

#endif  // WZC_PREPARE_PLAY_H_
