// Flash image conversion: turns a WAV recording into the 4 MiB image of a
// serial (SPI) flash chip whose bit stream, read out most significant bit
// first, drives the gadget's speaker as a pulse train.
//
// Usage:
//   ConvertWavToFlashImage("song.wav", "song.bin");   // throws ConvertError
//
// Layout of the image (no header, no trailer, every byte is pattern data):
//
//   input:  [ 44 header bytes, skipped unread ][ sample 0 ][ sample 1 ] ...
//            sample i is input byte 44 + i, an unsigned value v = 0..255;
//            a sample beyond the end of the input takes the fill value 128.
//
//   PWM period of v (32 bytes = 256 bits, bit 0 = MSB of byte 0):
//            bit p is 1 exactly when p < v, so byte j holds
//            n = min(8, max(0, v - 8j)) one-bits packed from its MSB:
//            n = 0 1    2    3    4    5    6    7    8
//                00 80   C0   E0   F0   F8   FC   FE   FF
//
//   sample slot (192 bytes): six identical copies of one PWM period.
//
//   image:  offset 192*i, i = 0..21844   slot of sample i
//           offset 4,194,240 (0x3FFFC0)  first 64 bytes of the slot of
//                                        sample 21845 (two periods)
//           total 4,194,304 bytes (0x400000)
//
// So image byte n is byte (n mod 32) of the period of sample (n div 192), and
// input bytes from offset 21,890 on are never used.
#ifndef WZC_CONVERT_FLASH_IMAGE_H_
#define WZC_CONVERT_FLASH_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace flash {

// Bytes at the start of the input that are skipped without being looked at.
inline constexpr std::size_t kHeaderLength = 44;
// Sample value taken when the input holds no byte for a sample.
inline constexpr std::uint8_t kFillValue = 128;
inline constexpr std::size_t kBitsPerPeriod = 256;
inline constexpr std::size_t kBytesPerPeriod = kBitsPerPeriod / 8;  // 32
inline constexpr std::size_t kPeriodsPerSlot = 6;
inline constexpr std::size_t kBytesPerSlot =
    kBytesPerPeriod * kPeriodsPerSlot;  // 192
// Size of the flash chip, and so of every image.
inline constexpr std::size_t kImageSize = 4194304;  // 0x400000
// Samples that go into one image: the smallest count of slots covering
// kImageSize (21,845 slots fill 4,194,240 bytes; the last one is cut).
inline constexpr std::size_t kSampleCount =
    (kImageSize + kBytesPerSlot - 1) / kBytesPerSlot;  // 21,846
// Input bytes a conversion uses at most: the header and every sample.
inline constexpr std::size_t kInputBytesUsed =
    kHeaderLength + kSampleCount;  // 21,890

static_assert(kSampleCount == 21846);
static_assert(kInputBytesUsed == 21890);

// A conversion that could not be completed. what() names the file and the
// operating system's reason, e.g.
//   "cannot open 'song.wav' for reading: No such file or directory",
// and `more` after it where there is more to say; code() holds the reason.
class ConvertError : public std::system_error {
 public:
  ConvertError(std::error_code reason, const std::string& what,
               const std::string& more = "")
      : std::system_error(reason, what),
        message_(what + ": " + reason.message() +
                 (more.empty() ? "" : "; " + more)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Reads the WAV file at `input_path` and writes the flash image to
// `output_path`, both handed to the file system unchanged: the plain
// conversion of the window, without warnings or padding (see
// ConvertToImage in conversion.h for the whole). The image is written to a
// temporary file beside the output and moved over it only when it is
// complete, so on failure a file that was at `output_path` stays as it was
// (an output that exists and is not a regular file, such as a device or a
// FIFO, is written in place). Input shorter than kInputBytesUsed bytes is
// padded with kFillValue. Throws ConvertError when a file cannot be opened,
// read, written or replaced.
void ConvertWavToFlashImage(const std::string& input_path,
                            const std::string& output_path);

}  // namespace flash

#endif  // WZC_CONVERT_FLASH_IMAGE_H_
