#include "cli/output_guard.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "cli/destination.h"
#include "cli/paths.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/decode.h"
#include "convert/file_system.h"
#include "convert/image_check.h"
#include "convert/input_file.h"
#include "convert/output_file.h"
#include "convert/text.h"

namespace fs = std::filesystem;

namespace wav2flash {
namespace {

using flash::Quoted;

// What looks like a flash image at first sight, for IsImageFile: a chip's
// size, and a first sample slot (`head`, the file's first bytes) of
// identical, well-formed PWM periods. (Its bytes may well look like an MPEG
// frame to a decoder that looks for one.) An earlier image, which the
// guard lets be replaced, must be one throughout: see Look.
bool IsImage(std::span<const std::uint8_t> head, std::uint64_t size) {
  return flash::IsChipSize(size) && head.size() == flash::kBytesPerSlot &&
         flash::DecodeSlot(head).faulty_periods == 0;
}

// Whether `head` holds `magic` at byte `at`.
bool Has(std::span<const std::uint8_t> head, std::size_t at,
         std::string_view magic) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// The kind of recording that the first bytes of a file show, as "MPEG-4
// audio": RIFF/WAVE, and the containers that phones and recorders write
// and that libsndfile does not read; "" for none of them.
std::string ContainerKind(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (Has(head, 0, "RIFF") && Has(head, 8, "WAVE")) return "RIFF/WAVE";
  if (Has(head, 4, "ftyp")) {  // the first box of an ISO media file
    if (Has(head, 8, "M4A ") || Has(head, 8, "M4B ")) return "MPEG-4 audio";
    if (Has(head, 8, "3g")) return "3GPP";
    if (Has(head, 8, "qt  ")) return "QuickTime";
    return "MPEG-4";
  }
  // ADTS: a 12-bit sync word, then MPEG layer 0.
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) {
    return "AAC";
  }
  // The GUID of an ASF header.
  if (Has(head, 0,
          "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv)) {
    return "Windows Media";
  }
  if (Has(head, 0, "\x1A\x45\xDF\xA3")) {  // an EBML header names its kind
    const std::string_view start(reinterpret_cast<const char*>(head.data()),
                                 head.size());
    return start.find("webm") != std::string_view::npos ? "WebM" : "Matroska";
  }
  if (Has(head, 0, "\x0B\x77")) return "AC-3";  // its frames' sync word
  return "";
}

const char kNotReplaced[] = ": it is not replaced without -f (--force)";

// What the guard found in a regular file.
struct Found {
  bool replaceable = false;  // empty, or an earlier image
  // When not: what is like an image in it, to follow its name ("is an image
  // damaged at byte ..."), or "" when nothing is, and then the kind of
  // recording that its first bytes show ("RIFF/WAVE"), if they show one.
  std::string damage;
  std::string kind;
};

// Reads the regular file open as `file` for what the guard must know.
// Throws the std::system_error that reading throws.
Found Look(flash::InputStream& file) {
  using Verdict = flash::ImageCheck::Verdict;
  const flash::ImageCheck check = flash::CheckImage(file);
  Found found;
  const std::uint64_t at = check.first_fault;
  switch (check.verdict) {
    case Verdict::kImage:
      found.replaceable = true;
      break;
    case Verdict::kDamaged:
      found.damage = "is an image damaged at byte " + flash::Offset(at) + ", " +
                     (at < flash::kImageSize
                          ? "sample " + flash::Grouped(at / flash::kBytesPerSlot)
                          : std::string("in the padding"));
      break;
    case Verdict::kImageUpTo:
      found.damage = "is not an image from byte " + flash::Offset(at) + " on";
      break;
    case Verdict::kNotChipSize:
    case Verdict::kNotImage:
      found.replaceable = check.size == 0;  // nothing in it to lose
      found.kind = ContainerKind(check.start);
      break;
  }
  return found;
}

// The guard's rule for what stands at `output` when `made` ("the image")
// takes its name: the file judged at first, or any other that came
// meanwhile, is replaced only when it is empty or an earlier image.
flash::ReplaceRule ReplaceRuleFor(const std::string& output,
                                  const std::string& made) {
  return [output, made](flash::InputStream* file) -> std::string {
    const std::string changed = Quoted(output) + " changed while " + made +
                                " was made, and what is there now ";
    if (file == nullptr) return changed + "is not a regular file" + kNotReplaced;
    Found found;
    try {
      found = Look(*file);
    } catch (const std::system_error& e) {
      return changed + "cannot be read to tell whether it is an image: " +
             e.code().message() + "; it is not replaced without -f (--force)";
    }
    if (found.replaceable) return "";
    if (!found.damage.empty()) return changed + found.damage + kNotReplaced;
    if (!found.kind.empty()) {
      return changed + "is a recording (" + found.kind + ")" + kNotReplaced;
    }
    return changed + "is not an image" + kNotReplaced;
  };
}

}  // namespace

std::string RefuseToReplace(const std::string& input, const std::string& output) {
  const std::string not_replaced = kNotReplaced;
  const fs::path path = PathOfName(output);
  std::error_code ec;
  if (input != kStandardStream && fs::equivalent(PathOfName(input), path, ec) &&
      !ec) {
    return Quoted(output) + " is the input itself" + not_replaced;
  }
  // Only a regular file can be lost: anything else is written in place, or
  // not at all.
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return "";
  if (fs::file_size(path, ec) == 0 && !ec) return "";  // nothing in it to lose
  Found found;
  try {
    found = Look(*flash::Files().OpenForReading(output));
  } catch (const std::system_error& e) {
    return "cannot read " + Quoted(output) + " to tell whether it is an image: " +
           e.code().message() + "; it is not replaced without -f (--force)";
  }
  if (found.replaceable) return "";
  if (!found.damage.empty()) {
    return Quoted(output) + " " + found.damage + not_replaced;
  }
  std::string kind = found.kind;
  if (kind.empty()) kind = RecordingKind(output).value_or("");
  if (kind.empty()) return Quoted(output) + " is not an image" + not_replaced;
  return Quoted(output) + " is a recording (" + kind + ")" + not_replaced +
         "; did you swap INPUT and OUTPUT?";
}

bool IsImageFile(const std::string& path) {
  std::error_code ec;
  const fs::path p = PathOfName(path);
  if (!fs::is_regular_file(p, ec)) return false;
  const std::uint64_t size = fs::file_size(p, ec);
  if (ec) return false;
  std::array<std::uint8_t, flash::kBytesPerSlot> buffer{};
  try {
    return IsImage(std::span(buffer).first(flash::ReadFileStart(path, buffer)),
                   size);
  } catch (const std::system_error&) {
    return false;
  }
}

std::string RefuseOutput(const std::string& input, const std::string& output,
                         bool force) {
  std::string why = RefuseTerminal(output);
  if (why.empty() && !force && !WritesThroughDescriptor(output)) {
    // What the writer refuses (a link that another user planted), the
    // guard does not read through either: the writer says why, before it
    // writes anything.
    try {
      flash::OutputFile::Check(output);
    } catch (const std::exception&) {
      return "";
    }
    why = RefuseToReplace(input, output);
  }
  return why;
}

flash::OutputTarget GuardedOutputTo(const std::string& output, bool force,
                                    const std::string& made) {
  flash::OutputTarget target = OutputTo(output);
  if (!force && !target.sink) target.may_replace = ReplaceRuleFor(output, made);
  return target;
}

std::string BesideInput(const std::string& input) {
  return NameOfPath(PathOfName(input).replace_extension(".bin"));
}

}  // namespace wav2flash
