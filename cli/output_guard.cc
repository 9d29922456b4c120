#include "cli/output_guard.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "cli/standard_streams.h"
#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/image_check.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

using flash::Quoted;

// Whether `head` holds `magic` at byte `at`.
bool Has(std::span<const std::uint8_t> head, std::size_t at,
         std::string_view magic) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// MPEG audio layer III (MP3): a frame header, its 11-bit sync word and
// layer bits 01, with a bit rate and a sampling rate that exist (not the
// free format). No PWM period can pass for one: a byte of a run of one-bits
// never holds the layer bits 01.
bool IsMp3Frame(std::span<const std::uint8_t> head) {
  if (head.size() < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
  const unsigned version = (head[1] >> 3) & 3, layer = (head[1] >> 1) & 3;
  const unsigned bit_rate = head[2] >> 4, sampling = (head[2] >> 2) & 3;
  return version != 1 && layer == 1 && bit_rate != 0 && bit_rate != 15 &&
         sampling != 3;
}

// The kind of recording that the first bytes of a file show, as "MPEG-4
// audio", or "" for none: RIFF/WAVE and the other files of samples that
// recorders and editors write, and the compressed ones of phones, players
// and the web. Only these bytes are looked at, without a library that
// decodes, so that a command that converts or decodes never loads one.
std::string ContainerKind(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (Has(head, 0, "RIFF") && Has(head, 8, "WAVE")) return "RIFF/WAVE";
  if (Has(head, 0, "RF64") && Has(head, 8, "WAVE")) return "RF64";
  // Sony Wave64: the GUIDs of its "riff" and "wave" chunks.
  if (Has(head, 0, "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"sv) &&
      Has(head, 24, "wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A"sv)) {
    return "Wave64";
  }
  if (Has(head, 0, "FORM") && Has(head, 8, "AIFF")) return "AIFF";
  if (Has(head, 0, "FORM") && Has(head, 8, "AIFC")) return "AIFF-C";
  // Sun/NeXT audio, big-endian as written, or little-endian.
  if (Has(head, 0, ".snd") || Has(head, 0, "dns.")) return "AU";
  if (Has(head, 0, "caff")) return "CAF";
  if (Has(head, 0, "fLaC")) return "FLAC";
  if (Has(head, 0, "OggS\0"sv)) {
    // The first page holds the first packet of its stream, which names the
    // codec; it starts after the page's 27 bytes and its table of segments.
    const std::size_t packet = head.size() > 26 ? 27 + std::size_t{head[26]} : 0;
    if (Has(head, packet, "\x01vorbis"sv)) return "Ogg Vorbis";
    if (Has(head, packet, "OpusHead")) return "Ogg Opus";
    if (Has(head, packet, "\x7F" "FLAC"sv)) return "Ogg FLAC";
    if (Has(head, packet, "Speex   ")) return "Ogg Speex";
    return "Ogg";
  }
  // An ID3v2 tag: "ID3", its version (2 to 4), a revision, flags and a
  // size of four 7-bit bytes. It stands before MP3 frames, mostly: where the
  // tag ends within `head`, what follows it names the kind.
  if (Has(head, 0, "ID3") && head.size() >= 10 && head[3] >= 2 && head[3] <= 4 &&
      head[4] != 0xFF && (head[6] | head[7] | head[8] | head[9]) < 0x80) {
    const std::size_t end = 10 + (std::size_t{head[6]} << 21 |
                                  std::size_t{head[7]} << 14 |
                                  std::size_t{head[8]} << 7 | head[9]);
    const std::string after = end < head.size() ? ContainerKind(head.subspan(end)) : "";
    return after.empty() ? "MP3" : after;
  }
  if (IsMp3Frame(head)) return "MP3";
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

// What a file that is not replaced is, as Look found it, to follow its
// name: "is a recording (RIFF/WAVE)".
std::string WhatItIs(const Found& found) {
  if (!found.damage.empty()) return found.damage;
  if (!found.kind.empty()) return "is a recording (" + found.kind + ")";
  return "is not an image";
}

}  // namespace

std::string RefuseToReplace(const std::string& input, const std::string& output) {
  if (input != kStandardStream && flash::IsSameFile(input, output)) {
    return Quoted(output) + " is the input itself" + kNotReplaced;
  }
  // Only a regular file can be lost: anything else is written in place, or
  // not at all.
  const std::optional<std::uint64_t> length = flash::RegularFileLength(output);
  if (!length || *length == 0) return "";  // nothing in it to lose
  Found found;
  try {
    found = Look(*flash::Files().OpenForReading(output));
  } catch (const std::system_error& e) {
    return "cannot read " + Quoted(output) + " to tell whether it is an image: " +
           e.code().message() + "; it is not replaced without -f (--force)";
  }
  if (found.replaceable) return "";
  const std::string why = Quoted(output) + " " + WhatItIs(found) + kNotReplaced;
  return found.kind.empty() ? why : why + "; did you swap INPUT and OUTPUT?";
}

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
    return changed + WhatItIs(found) + kNotReplaced;
  };
}

}  // namespace wav2flash
