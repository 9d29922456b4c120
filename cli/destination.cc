#include "cli/destination.h"

#include <algorithm>
#include <vector>

#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

// Bytes rendered per write: whole sample slots, as the conversion does.
constexpr std::size_t kPiece = 1024 * flash::kBytesPerSlot;

}  // namespace

Destination::Destination(const std::string& path) : path_(path) {
  if (path == kStandardStream) return;
  if (std::optional<int> fd = DescriptorNamed(path)) {
    fd_ = *fd;
    return;
  }
  file_ = std::make_unique<flash::OutputFile>(path);
}

Destination::~Destination() = default;

void Destination::Write(std::span<const std::uint8_t> bytes) {
  if (file_) {
    file_->Write(bytes);
  } else if (fd_ == 1) {
    WriteStandardOutput(bytes);
  } else {
    WriteDescriptor(fd_, path_, bytes);
  }
}

void Destination::Commit() {
  if (file_) file_->Commit();
}

std::optional<int> DescriptorNamed(const std::string& path) {
#ifdef _WIN32
  (void)path;
#else
  const std::string streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (path == streams[fd]) return fd;
  }
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, folder.size(), folder) != 0) continue;
    // As the system spells them: digits, no leading 0.
    const std::string n = path.substr(folder.size());
    if (n.empty() || n.size() > 9 || (n.size() > 1 && n[0] == '0') ||
        n.find_first_not_of("0123456789") != std::string::npos) {
      break;
    }
    return std::stoi(n);
  }
#endif
  return std::nullopt;
}

bool WritesThroughDescriptor(const std::string& path) {
  return path == kStandardStream || DescriptorNamed(path).has_value();
}

std::string RefuseTerminal(const std::string& path) {
  const std::optional<int> fd =
      path == kStandardStream ? std::optional<int>(1) : DescriptorNamed(path);
  if (!fd) return "";
  if (*fd == 1) {
    if (!StandardOutputIsTerminal()) return "";
    return "standard output is a terminal: nothing is written there; "
           "redirect it to a file or a pipe";
  }
  if (!IsTerminal(*fd)) return "";
  return flash::Quoted(path) +
         " is a terminal: nothing is written there; write to a file or a "
         "pipe instead";
}

void WriteImage(std::span<const std::uint8_t> input, std::uint64_t chip_size,
                Destination& out) {
  std::vector<std::uint8_t> piece(kPiece);
  for (std::uint64_t at = 0; at < chip_size; at += kPiece) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, chip_size - at));
    std::span<std::uint8_t> part(piece.data(), n);
    flash::RenderChipImage(input, at, part);
    out.Write(part);
  }
  out.Commit();
}

}  // namespace wav2flash
