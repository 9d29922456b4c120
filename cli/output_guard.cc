#include "cli/output_guard.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>

#include "cli/destination.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/decode.h"
#include "convert/input_file.h"
#include "convert/text.h"

namespace fs = std::filesystem;

namespace wav2flash {
namespace {

using flash::Quoted;

// A flash image, read back or written before: a chip's size, and a first
// sample slot (`head`, the file's first bytes) of identical, well-formed
// PWM periods. (Its bytes may well look like an MPEG frame to a decoder
// that looks for one.)
bool IsImage(std::span<const std::uint8_t> head, std::uint64_t size) {
  return flash::IsChipSize(size) && head.size() == flash::kBytesPerSlot &&
         flash::DecodeSlot(head).faulty_periods == 0;
}

bool IsRiffWave(std::span<const std::uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

// The first bytes of the file at `path` into `buffer`, as many as it has
// up to the buffer's size; none when it cannot be read.
std::span<const std::uint8_t> ReadStart(const std::string& path,
                                        std::span<std::uint8_t> buffer) {
  try {
    return buffer.first(flash::ReadFileStart(path, buffer));
  } catch (const std::exception&) {
    return {};
  }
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
  if (ec) return "";
  std::array<std::uint8_t, flash::kBytesPerSlot> buffer{};
  const std::span<const std::uint8_t> head = ReadStart(output, buffer);
  if (IsImage(head, size)) return "";
  std::optional<std::string> kind;
  if (IsRiffWave(head)) {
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
  if (why.empty() && !force && !WritesThroughDescriptor(output)) {
    why = RefuseToReplace(input, output);
  }
  return why;
}

std::string BesideInput(const std::string& input) {
  return fs::path(input).replace_extension(".bin").string();
}

}  // namespace wav2flash
