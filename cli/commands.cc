#include "cli/commands.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/paths.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/conversion.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/input_file.h"
#include "convert/input_report.h"
#include "convert/text.h"
#include "convert/wav_info.h"
#include "convert/wav_writer.h"

namespace fs = std::filesystem;

namespace wav2flash {
namespace {

using flash::Quoted;

// The first `limit` bytes of an input file or of standard input, and its
// length.
flash::FileHead ReadHead(const std::string& path, std::size_t limit) {
  if (path == kStandardStream) {
    return flash::ReadStreamHead(*StandardInput(), path, limit);
  }
  return flash::ReadFileHead(path, limit);
}

std::unique_ptr<flash::InputStream> OpenInput(const std::string& path) {
  if (path == kStandardStream) return StandardInput();
  return flash::OpenInputFile(path);
}

// "sample 5", or "in the padding" past the image.
std::string Where(std::uint64_t offset) {
  if (offset >= flash::kImageSize) return "in the padding";
  return "sample " + flash::Grouped(offset / flash::kBytesPerSlot);
}

// An image read back: the image itself, and how its padding (if it has
// any) differs from silence.
struct ChipRead {
  std::vector<std::uint8_t> image;
  std::uint64_t size = 0;
  flash::PaddingCheck padding;
  bool erased = false;  // every byte read is 0xFF
};

// "" when `size` is that of a chip, else why an image of it cannot be.
std::string WrongSize(const std::string& path, std::uint64_t size) {
  if (size > flash::kLargestChip) {
    return Quoted(path) + " has more than " +
           flash::Grouped(flash::kLargestChip) +
           " bytes, more than an image is padded to";
  }
  if (size < flash::kImageSize) {
    return Quoted(path) + " has " + flash::Grouped(size) + " bytes, not the " +
           flash::Grouped(flash::kImageSize) + " of an image";
  }
  if (!flash::IsChipSize(size)) {
    return Quoted(path) + " has " + flash::Grouped(size) + " bytes, not the " +
           flash::Grouped(flash::kImageSize) + " of an image nor a multiple of it";
  }
  return "";
}

// Reads an image, padded or not, whole; "" when it has a chip's size, else
// why not. A regular file of another size is refused from its length,
// without a byte read. The padding is checked as it goes by, not held.
// Where `padding_wanted` says no of the image read, the rest is left
// unread, and "" returned.
std::string ReadChip(
    const std::string& path, ChipRead* chip,
    const std::function<bool(const ChipRead&)>& padding_wanted = nullptr) {
  std::unique_ptr<flash::InputStream> in = OpenInput(path);
  if (std::optional<std::uint64_t> length = in->Length()) {
    if (std::string wrong = WrongSize(path, *length); !wrong.empty()) {
      return wrong;
    }
  }
  chip->image.resize(flash::kImageSize);
  std::uint64_t size = flash::ReadStreamStart(*in, path, chip->image);
  if (size == flash::kImageSize) {
    chip->erased = flash::IsErased(chip->image);
    if (padding_wanted && !padding_wanted(*chip)) {
      chip->size = size;
      return "";
    }
    std::vector<std::uint8_t> piece(1 << 20);
    for (;;) {
      const std::size_t n = flash::ReadStreamStart(*in, path, piece);
      if (n == 0) break;
      if (size + n > flash::kLargestChip) return WrongSize(path, size + n);
      if (n % flash::kBytesPerPeriod == 0) {
        flash::CheckPadding(std::span(piece.data(), n), size, &chip->padding);
      }
      chip->erased = chip->erased && flash::IsErased(std::span(piece.data(), n));
      size += n;
    }
  }
  chip->size = size;
  return WrongSize(path, size);
}

// "'chip.bin' is an erased chip: ...", for a chip read back before
// anything was written to it.
std::string Erased(const std::string& path, const ChipRead& chip) {
  return Quoted(path) + " is an erased chip: all " + flash::Grouped(chip.size) +
         " bytes are 0xFF; it holds no image";
}

// What is wrong with an image read back, faulty periods of the image and
// of its padding, as "'chip.bin' has 2 faulty PWM periods, the first at
// byte ..."; "" when nothing is.
std::string Faults(const std::string& path, const flash::DecodedImage& decoded,
                   const ChipRead& chip) {
  const std::uint64_t padding = chip.padding.faulty_periods;
  auto periods = [](std::uint64_t n) {
    return flash::Grouped(n) + " faulty PWM period" + (n == 1 ? "" : "s");
  };
  if (decoded.faulty_periods > 0) {
    return Quoted(path) + " " + flash::DescribeFaults(decoded) +
           (padding > 0 ? "; and " + periods(padding) + " in the padding" : "");
  }
  if (padding > 0) {
    return Quoted(path) + " has " + periods(padding) + ", the first at byte " +
           flash::Offset(chip.padding.first) + ", " + Where(chip.padding.first);
  }
  return "";
}

// How an image read back differs from the image of an input's first
// bytes, padding and all.
struct Difference {
  std::uint64_t bytes = 0;  // 0: it is that image
  std::uint64_t first = 0;  // the offset of the first
};

Difference Compare(const ChipRead& chip, std::span<const std::uint8_t> input) {
  const flash::ImageDifference d = flash::CompareWithImageOf(chip.image, input);
  Difference r;
  r.bytes = d.differing_bytes + chip.padding.differing_bytes;
  r.first = d.differing_bytes > 0 ? d.first : chip.padding.first;
  return r;
}

}  // namespace

bool TellWarnings(const Options& o, const std::vector<std::string>& warnings) {
  if (o.strict && !warnings.empty()) {
    for (const std::string& w : warnings) Fail(w);
    return false;
  }
  if (!o.quiet) {
    for (const std::string& w : warnings) {
      WriteStandardError("wav2flash: warning: " + w + "\n");
    }
  }
  return true;
}

int Convert(const Options& o) {
  const std::string& input = o.files[0];
  OutputDecision output = DecideOutput(o, "the image");
  if (!output.refusal.empty()) return Fail(output.refusal);
  // Without warnings (-q and no --strict), only the bytes the image takes
  // are read. With them, the image is made from the same bytes that were
  // inspected, and only after the warnings have been weighed.
  flash::Conversion c;
  c.input = input;
  std::unique_ptr<flash::InputStream> in;
  if (input == kStandardStream) c.stream = (in = StandardInput()).get();
  c.output = std::move(output.target);
  c.chip_size = o.pad_to.value_or(flash::kImageSize);
  if (!o.quiet || o.strict) {
    c.weigh = [&o](const std::vector<std::string>& w) { return TellWarnings(o, w); };
    c.gadget = o.Gadget();
  }
  return flash::ConvertToImage(std::move(c)).written ? 0 : 1;
}

int Info(const Options& o) {
  flash::FileHead head = ReadHead(o.files[0], flash::kInspectBytes);
  return Print(flash::InputReport(flash::InspectWav(head.bytes, head.length),
                                  o.files[0], o.Gadget()));
}

int Decode(const Options& o) {
  OutputDecision output = DecideOutput(o, "the WAV file");
  if (!output.refusal.empty()) return Fail(output.refusal);
  ChipRead chip;
  std::string wrong = ReadChip(o.files[0], &chip);
  if (!wrong.empty()) return Fail(wrong);
  if (chip.erased) return Fail(Erased(o.files[0], chip));
  flash::DecodedImage decoded = flash::DecodeImage(chip.image);
  if (std::string faults = Faults(o.files[0], decoded, chip); !faults.empty()) {
    return Fail(faults);
  }
  flash::Output out(std::move(output.target));
  out.Write(flash::MakeWav(decoded.samples,
                           flash::WholeHertz(o.GadgetOrDefault().hz)));
  out.Commit();
  return 0;
}

ChipToPlay ReadChipToPlay(const std::string& path) {
  ChipToPlay play;
  // Only a regular file of a chip's size can be one: anything else is left
  // unread, to the recording's reader.
  std::error_code ec;
  const fs::path p = PathOfName(path);
  if (!fs::is_regular_file(p, ec) || !flash::IsChipSize(fs::file_size(p, ec)) ||
      ec) {
    return play;
  }
  ChipRead chip;
  flash::DecodedImage decoded;
  // Past the image only when it is one, or may be an erased chip.
  const std::string wrong = ReadChip(path, &chip, [&decoded](const ChipRead& c) {
    decoded = flash::DecodeImage(c.image);
    return c.erased || flash::IsMostlyWellFormed(decoded);
  });
  if (!wrong.empty()) return play;  // no longer a chip's size
  if (chip.erased) {
    play.kind = ChipToPlay::Kind::kErased;
    play.why = Erased(path, chip);
  } else if (flash::IsMostlyWellFormed(decoded)) {
    play.kind = ChipToPlay::Kind::kImage;
    play.why = Faults(path, decoded, chip);
    play.samples = std::move(decoded.samples);
  }
  return play;
}

namespace {

constexpr int kCannotTell = 2;

// --verify's judgement of `chip`, an image read back and named `image` in
// what it prints ("'chip.bin'"), against the input `input`.
int VerifyRead(const Options& o, const ChipRead& chip, const std::string& image,
               const std::string& input) {
  auto same = [&](const std::string& what) {
    return Print(image + " is the " + what + " of " + Quoted(input) + "\n") == 0
               ? 0
               : kCannotTell;
  };

  // The plain image takes any file's bytes (unless an option that only
  // preparing has is given); --fit's is made of a recording that libsndfile reads.
  // Either one passes. An 8-bit mono WAV file is meant to be converted as
  // it is, anything else to be prepared: a difference is told from the
  // image meant, unless the other one is nearer.
  const bool plain_possible = o.prepared_only.empty();
  bool plain_meant = !kHavePrepare;
  std::optional<Difference> plain;
  std::vector<std::uint8_t> head;
  if (plain_possible) {
    std::unique_ptr<flash::InputStream> in = OpenInput(input);
    head.resize(flash::kInspectBytes);
    head.resize(flash::ReadStreamStart(*in, input, head));
    const std::optional<std::uint64_t> length =
        head.size() < flash::kInspectBytes ? head.size() : in->Length();
    plain_meant = plain_meant ||
                  flash::IsEightBitMonoPcm(flash::InspectWav(head, length));
    plain = Compare(chip, head);
    if (plain->bytes == 0) return same("image");
  }
  std::optional<Difference> fit;
  if (kHavePrepare) {
    try {
      const auto read = input == kStandardStream
                            ? std::span<const std::uint8_t>(head)
                            : std::span<const std::uint8_t>();
      fit = Compare(chip, FitWav(o, input, read));
    } catch (const NotARecording&) {
      // Not a recording: only the plain image could tell, if it is meant.
      if (!plain_meant) throw;
    }
    if (fit && fit->bytes == 0) return same("--fit image");
  }
  const bool tell_fit =
      fit && (!plain || (plain_meant ? fit->bytes < plain->bytes
                                     : fit->bytes <= plain->bytes));
  const Difference& d = tell_fit ? *fit : *plain;
  return Fail(image + " is not the " +
              (tell_fit ? "--fit image" : "image") + " of " + Quoted(input) +
              ": " + flash::Grouped(d.bytes) +
              (d.bytes == 1 ? " byte differs" : " bytes differ") +
              ", the first at byte " + flash::Offset(d.first) + ", " +
              Where(d.first));
}

}  // namespace

int Verify(const Options& o) {
  const std::string& image = o.files[0];
  const std::string& input = o.files[1];
  ChipRead chip;
  std::string wrong = ReadChip(image, &chip);
  if (!wrong.empty()) return Fail(wrong, kCannotTell);
  if (o.pad_to && chip.size != *o.pad_to) {
    return Fail(Quoted(image) + " is not the image of " + Quoted(input) +
                " padded to " + flash::Grouped(*o.pad_to) + " bytes: it has " +
                flash::Grouped(chip.size));
  }
  return VerifyRead(o, chip, Quoted(image), input);
}

int VerifyContents(const Options& o, std::span<const std::uint8_t> contents,
                   const std::string& shown, const std::string& input) {
  ChipRead chip;
  chip.size = contents.size();
  chip.image.assign(contents.begin(), contents.begin() + flash::kImageSize);
  chip.erased = flash::IsErased(contents);
  flash::CheckPadding(contents.subspan(flash::kImageSize), flash::kImageSize,
                      &chip.padding);
  return VerifyRead(o, chip, shown, input);
}

}  // namespace wav2flash
