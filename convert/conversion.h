// The one way an image is made and written, for the window and for
// wav2flash alike: the input is read (and inspected, when its warnings are
// wanted), the warnings are weighed before anything is written, and the
// image is rendered and written in pieces, padded to the chip's size.
//
//   Conversion c;
//   c.input = "song.wav";
//   c.output.path = "song.bin";
//   c.weigh = [](const std::vector<std::string>& warnings) {
//     return warnings.empty();   // false: nothing is written
//   };
//   Converted done = ConvertToImage(std::move(c));   // throws ConvertError
#ifndef WZC_CONVERT_CONVERSION_H_
#define WZC_CONVERT_CONVERSION_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/flash_image.h"
#include "convert/gadget.h"
#include "convert/output_file.h"

namespace flash {

class InputStream;

struct Conversion {
  // The input, named as the user named it (in messages and warnings). It is
  // read as the file of that name, unless `stream` (standard input, say) or
  // `bytes` (an input already in memory, its header included) holds it.
  std::string input;
  InputStream* stream = nullptr;
  std::optional<std::span<const std::uint8_t>> bytes;

  // Where the image goes: a file that appears whole or not at all, or the
  // caller's sink.
  OutputTarget output;

  // The chip's size: kImageSize, or a larger size that IsChipSize takes, to
  // which the image is padded with silence.
  std::uint64_t chip_size = kImageSize;

  // Takes the input's warnings (InputWarnings, with the gadget's rate
  // `gadget`) before the output is opened; false stops the conversion with
  // nothing written. Without it the input is not inspected, and no more of
  // it is read than the image takes.
  std::function<bool(const std::vector<std::string>& warnings)> weigh;
  std::optional<GadgetRate> gadget;
};

struct Converted {
  std::vector<std::string> warnings;  // none when the input was not inspected
  bool written = false;               // false when `weigh` stopped it
};

// Converts as `c` says. Throws ConvertError when the input cannot be read
// or the output cannot be created, written or replaced, and what the sink
// throws; on any failure a file that was at the output stays as it was.
Converted ConvertToImage(Conversion c);

}  // namespace flash

#endif  // WZC_CONVERT_CONVERSION_H_
