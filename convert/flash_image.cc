/*
 * Passes the two paths to ConvertToImage in a Conversion whose other fields keep their defaults.
 */
#include "convert/flash_image.h"

#include "convert/conversion.h"

namespace flash {

void ConvertWavToFlashImage(const std::string& input_path,
                            const std::string& output_path) {
  Conversion c;
  c.input = input_path;
  c.output.path = output_path;
  ConvertToImage(std::move(c));
}

}  // namespace flash
