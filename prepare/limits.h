// The limits of what the preparation of recordings takes, as plain
// constants: wav2flash's command line (cli/tables.cc, cli/options.cc)
// refuses what lies outside them before the module is loaded, with the
// module's own values. No library stands behind this header, so that a
// build without the preparation includes it as well.
#ifndef WZC_PREPARE_LIMITS_H_
#define WZC_PREPARE_LIMITS_H_

#include <cstdint>

namespace prepare {

// The gadget's rates that a recording is prepared for: the resampler's work
// and memory grow with the ratio of the rates, and past these no gadget
// plays anyway.
inline constexpr std::uint32_t kLowestRate = 100;
inline constexpr std::uint32_t kHighestRate = 192000;

// The lowest gadget rate that --voice works at: it measures loudness with
// the K-weighting of EBU R 128, whose shelf lies at about 1.7 kHz and so
// needs a rate a little above twice that, and below it the high-pass and
// the speech band leave nothing to hear. PrepareRecording refuses a rate
// below it too.
inline constexpr double kVoiceMinRate = 4000;

}  // namespace prepare

#endif  // WZC_PREPARE_LIMITS_H_
