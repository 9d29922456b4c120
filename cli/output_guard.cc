#include "cli/output_guard.h"

#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>

#include "cli/destination.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/input_file.h"
#include "convert/render.h"

namespace fs = std::filesystem;

namespace wav2flash {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A flash image, read back or written before: a chip's size, and a first
// sample slot of identical, well-formed PWM periods. (Its bytes may well
// look like an MPEG frame to a decoder that looks for one.)
bool IsImage(const std::string& path, std::uint64_t size) {
  if (!flash::IsChipSize(size)) return false;
  std::array<std::uint8_t, flash::kBytesPerSlot> slot{};
  try {
    if (flash::ReadFileStart(path, slot) != slot.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  unsigned ones = 0;
  for (std::size_t j = 0; j < flash::kBytesPerPeriod; ++j) {
    ones += static_cast<unsigned>(std::popcount(slot[j]));
  }
  if (ones > 255) return false;
  const flash::PwmPeriod period = flash::MakePwmPeriod(static_cast<std::uint8_t>(ones));
  for (std::size_t r = 0; r < flash::kPeriodsPerSlot; ++r) {
    if (std::memcmp(slot.data() + r * flash::kBytesPerPeriod, period.data(),
                    flash::kBytesPerPeriod) != 0) {
      return false;
    }
  }
  return true;
}

bool IsRiffWave(const std::string& path) {
  std::array<std::uint8_t, 12> head{};
  try {
    if (flash::ReadFileStart(path, head) != head.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  return std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

}  // namespace

std::string RefuseToReplace(const std::string& input, const std::string& output) {
  const std::string not_replaced = ": it is not replaced without -f (--force)";
  std::error_code ec;
  if (input != kStandardStream && fs::equivalent(input, output, ec) && !ec) {
    return Quoted(output) + " is the input itself" + not_replaced;
  }
  const fs::file_status status = fs::status(output, ec);
  if (ec || !fs::is_regular_file(status)) return "";
  const std::uint64_t size = fs::file_size(output, ec);
  if (ec || IsImage(output, size)) return "";
  std::optional<std::string> kind;
  if (IsRiffWave(output)) {
    kind = "RIFF/WAVE";
  } else {
    kind = RecordingKind(output);
  }
  if (!kind) return "";
  return Quoted(output) + " is a recording (" + *kind + ")" + not_replaced +
         "; did you swap INPUT and OUTPUT?";
}

std::string RefuseOutput(const std::string& input, const std::string& output,
                         bool force) {
  std::string why = RefuseTerminal(output);
  if (why.empty() && !force && output != kStandardStream) {
    why = RefuseToReplace(input, output);
  }
  return why;
}

std::string BesideInput(const std::string& input) {
  return fs::path(input).replace_extension(".bin").string();
}

}  // namespace wav2flash
