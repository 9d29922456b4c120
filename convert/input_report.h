// The texts that tell a user what the image makes of an input: one-line
// warnings for the conversion, and the full report of `wav2flash --info`.
#ifndef WZC_CONVERT_INPUT_REPORT_H_
#define WZC_CONVERT_INPUT_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "convert/gadget.h"
#include "convert/wav_info.h"

namespace flash {

// One line each (no newline) for every way in which the image will not
// simply be the input's sound, in this order:
//   not a RIFF/WAVE file, or one whose data chunk cannot be found;
//   a format other than 8-bit mono PCM, or no usable format chunk;
//   samples that do not start at byte 44;
//   the pad byte after an odd count of sample bytes, taken as a sample
//   (unless it is 128, silence);
//   bytes after the samples that the image takes as sound;
//   more samples than fit (how many are cut);
//   with the gadget's rate given: a file recorded at another rate.
// An input that is only too short for the image (padded with silence) has
// none. `name` is the input as the user named it.
std::vector<std::string> InputWarnings(
    const WavInfo& info, const std::string& name,
    const std::optional<GadgetRate>& gadget = std::nullopt);

// The report of `wav2flash --info`: lines "label: value", each ending in a
// newline, the warnings above last. With the gadget's rate, the image's
// play time is given at that rate instead of the file's.
std::string InputReport(const WavInfo& info, const std::string& name,
                        const std::optional<GadgetRate>& gadget = std::nullopt);

// The format chunk's contents, e.g.
// "PCM, 2 channels, 16 bits per sample, 44,100 Hz". Requires has_format.
std::string DescribeFormat(const WavInfo& info);

}  // namespace flash

#endif  // WZC_CONVERT_INPUT_REPORT_H_
