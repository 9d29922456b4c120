// Fuzzes the inspection of an input with any bytes: as a whole file, as the
// first half of a longer file, and as the start of a pipe of unknown length.
// Beyond the sanitizers' checks, what is found must lie within the file and
// the counts and texts must agree with each other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "convert/flash_image.h"
#include "convert/input_report.h"
#include "convert/wav_info.h"
#include "fuzz/check.h"

namespace {

using flash::WavInfo;

// Every line printable ASCII: chunk ids from the file are escaped.
bool Printable(const std::string& text) {
  for (unsigned char c : text) {
    if (c != '\n' && (c < 0x20 || c >= 0x7F)) return false;
  }
  return true;
}

void Check(std::span<const std::uint8_t> head, std::uint64_t length,
           const WavInfo& info) {
  FUZZ_CHECK(info.file_length == length);
  const bool riff = head.size() >= 12 &&
                    std::memcmp(head.data(), "RIFF", 4) == 0 &&
                    std::memcmp(head.data() + 8, "WAVE", 4) == 0;
  FUZZ_CHECK(info.riff_wave == riff);
  std::uint64_t previous = 0;
  for (const flash::ChunkInfo& c : info.chunks) {
    FUZZ_CHECK(c.offset >= 12 && c.offset >= previous);
    FUZZ_CHECK(c.offset + 8 <= head.size());
    FUZZ_CHECK(c.id.size() == 4 &&
               std::memcmp(c.id.data(), head.data() + c.offset, 4) == 0);
    previous = c.offset + 8;
  }
  if (info.has_data) {
    FUZZ_CHECK(info.riff_wave && info.fault.empty());
    FUZZ_CHECK(info.data_offset >= 20 && info.data_offset <= length);
    FUZZ_CHECK(info.data_length <= length - info.data_offset);
    FUZZ_CHECK(info.data_declared == 0xFFFFFFFF ||
               info.data_length <= info.data_declared);
  } else {
    FUZZ_CHECK(info.riff_wave == !info.fault.empty());
  }
  if (!info.has_format) FUZZ_CHECK(info.format_tag == 0 && info.channels == 0);
  if (info.pad_offset) {
    FUZZ_CHECK(info.has_data && info.data_length % 2 == 1 &&
               *info.pad_offset == info.data_offset + info.data_length &&
               *info.pad_offset < length);
  }
  if (info.pad_value) {
    FUZZ_CHECK(info.pad_offset && *info.pad_offset < head.size() &&
               *info.pad_value == head[*info.pad_offset]);
  }

  const flash::ImageUse use = flash::ComputeImageUse(info);
  FUZZ_CHECK(use.taken + use.padded == flash::kSampleCount);
  FUZZ_CHECK(use.header_bytes + use.trailing_bytes <= use.taken);
  FUZZ_CHECK(use.image_frames <= use.file_frames);
  FUZZ_CHECK(use.cut_frames <= use.file_frames);
  const flash::SampleRange samples = flash::SamplesOf(info);
  FUZZ_CHECK(samples.begin <= samples.end && samples.end <= length);
  FUZZ_CHECK((use.cut_bytes > 0) ==
             (samples.end > std::max<std::uint64_t>(flash::kInputBytesUsed,
                                                    samples.begin)));

  const auto warnings = flash::InputWarnings(info, "f");
  // No warning exactly when the image is the recording, padded or not.
  const bool clean = info.riff_wave && info.has_data &&
                     flash::IsEightBitMonoPcm(info) &&
                     info.data_offset == flash::kHeaderLength &&
                     (use.trailing_bytes == 0 ||
                      (use.trailing_bytes == 1 && flash::PadBytePlayed(info) &&
                       info.pad_value == flash::kFillValue)) &&
                     use.cut_bytes == 0;
  FUZZ_CHECK(warnings.empty() == clean);
  for (const std::string& w : warnings) {
    FUZZ_CHECK(!w.empty() && w.find('\n') == std::string::npos);
    FUZZ_CHECK(Printable(w));
  }
  const std::string report = flash::InputReport(info, "f");
  FUZZ_CHECK(!report.empty() && report.back() == '\n');
  FUZZ_CHECK(Printable(report));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  Check(file, size, flash::InspectWav(file, size));
  std::span<const std::uint8_t> half = file.first(size / 2);
  Check(half, size, flash::InspectWav(half, size));
  Check(file, size, flash::InspectWav(file, std::nullopt));
  return 0;
}
