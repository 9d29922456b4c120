// Whether a whole file is an image, padded or not, as --decode judges one
// read back: a chip's size, every sample slot of the image decoding without
// a faulty PWM period, and the padding past kImageSize silence; or, of a
// chip's size, nothing but zero bytes (the image of silence at the lowest
// value). What the output guard asks of an earlier image before it lets one
// be replaced.
//
// The file is read in pieces of about 1 MiB, whatever its size, and only as
// far as it takes to tell: a fault ends the reading soon after it. An
// intact slot costs two comparisons of its bytes, the padding one
// comparison per piece.
#ifndef WZC_CONVERT_IMAGE_CHECK_H_
#define WZC_CONVERT_IMAGE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flash {

class InputStream;

struct ImageCheck {
  enum class Verdict {
    kImage,        // an image, padded or not, or a chip's size of zeros
    kNotChipSize,  // not of a chip's size: only its start was read
    kNotImage,     // its first slot already is not that of an image
    // Like an image, with a fault at first_fault among periods that are
    // mostly well formed: an image with damage here and there, as a chip
    // read back with bit errors.
    kDamaged,
    // Like an image up to first_fault, and mostly not from there on.
    kImageUpTo,
  };
  Verdict verdict = Verdict::kNotChipSize;
  // The file's offset of the first byte that is not what an image has
  // there (kDamaged, kImageUpTo): in a slot, the first wrong byte of its
  // first faulty period (its first byte where its copies tie); in the
  // padding, the first byte that is not that of silence.
  std::uint64_t first_fault = 0;
  // The file's first bytes, up to kStartBytes, to tell what else it is.
  std::vector<std::uint8_t> start;
  // Its length, as read.
  std::uint64_t size = 0;
};

inline constexpr std::size_t kStartBytes = 4096;

// Reads `file` from its start and tells what it is, as above. Throws the
// std::system_error that reading throws.
ImageCheck CheckImage(InputStream& file);

}  // namespace flash

#endif  // WZC_CONVERT_IMAGE_CHECK_H_
