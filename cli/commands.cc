#include "cli/commands.h"

#include <memory>
#include <vector>

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/output_guard.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/input_file.h"
#include "convert/input_report.h"
#include "convert/text.h"
#include "convert/wav_info.h"
#include "convert/wav_writer.h"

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
  try {
    return flash::Files().OpenForReading(path);
  } catch (const std::system_error& e) {
    throw flash::ConvertError(e.code(), "cannot open '" + path + "' for reading");
  }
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
std::string ReadChip(const std::string& path, ChipRead* chip) {
  std::unique_ptr<flash::InputStream> in = OpenInput(path);
  if (std::optional<std::uint64_t> length = in->Length()) {
    if (std::string wrong = WrongSize(path, *length); !wrong.empty()) {
      return wrong;
    }
  }
  chip->image.resize(flash::kImageSize);
  std::uint64_t size = flash::ReadStreamStart(*in, path, chip->image);
  if (size == flash::kImageSize) {
    std::vector<std::uint8_t> piece(1 << 20);
    for (;;) {
      const std::size_t n = flash::ReadStreamStart(*in, path, piece);
      if (n == 0) break;
      if (size + n > flash::kLargestChip) return WrongSize(path, size + n);
      if (n % flash::kBytesPerPeriod == 0) {
        flash::CheckPadding(std::span(piece.data(), n), size, &chip->padding);
      }
      size += n;
    }
  }
  chip->size = size;
  return WrongSize(path, size);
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
  const std::string output = o.files.size() > 1 ? o.files[1] : BesideInput(input);
  if (std::string no = RefuseOutput(input, output, o.force); !no.empty()) {
    return Fail(no);
  }
  // Without warnings (-q and no --strict), only the bytes the image takes
  // are read. With them, the image is made from the same bytes that were
  // inspected, and only after the warnings have been weighed.
  const bool warns = !o.quiet || o.strict;
  flash::FileHead head =
      ReadHead(input, warns ? flash::kInspectBytes : flash::kInputBytesUsed);
  if (warns) {
    const std::vector<std::string> warnings = flash::InputWarnings(
        flash::InspectWav(head.bytes, head.length), input, o.Gadget());
    if (!TellWarnings(o, warnings)) return 1;
  }
  Destination out(output);
  WriteImage(head.bytes, o.pad_to.value_or(flash::kImageSize), out);
  return 0;
}

int Info(const Options& o) {
  flash::FileHead head = ReadHead(o.files[0], flash::kInspectBytes);
  return Print(flash::InputReport(flash::InspectWav(head.bytes, head.length),
                                  o.files[0], o.Gadget()));
}

int Decode(const Options& o) {
  if (std::string no = RefuseOutput(o.files[0], o.files[1], o.force); !no.empty()) {
    return Fail(no);
  }
  ChipRead chip;
  std::string wrong = ReadChip(o.files[0], &chip);
  if (!wrong.empty()) return Fail(wrong);
  flash::DecodedImage decoded = flash::DecodeImage(chip.image);
  const std::uint64_t padding = chip.padding.faulty_periods;
  auto periods = [](std::uint64_t n) {
    return flash::Grouped(n) + " faulty PWM period" + (n == 1 ? "" : "s");
  };
  if (decoded.faulty_periods > 0) {
    return Fail(Quoted(o.files[0]) + " " + flash::DescribeFaults(decoded) +
                (padding > 0 ? "; and " + periods(padding) + " in the padding"
                             : ""));
  }
  if (padding > 0) {
    return Fail(Quoted(o.files[0]) + " has " + periods(padding) +
                ", the first at byte " + flash::Offset(chip.padding.first) +
                ", " + Where(chip.padding.first));
  }
  Destination out(o.files[1]);
  out.Write(flash::MakeWav(decoded.samples,
                           flash::WholeHertz(o.GadgetOrDefault().hz)));
  out.Commit();
  return 0;
}

int Verify(const Options& o) {
  constexpr int kCannotTell = 2;
  ChipRead chip;
  std::string wrong = ReadChip(o.files[0], &chip);
  if (!wrong.empty()) return Fail(wrong, kCannotTell);
  flash::FileHead input = ReadHead(o.files[1], flash::kInputBytesUsed);
  flash::ImageDifference d = flash::CompareWithImageOf(chip.image, input.bytes);
  const std::uint64_t differing = d.differing_bytes + chip.padding.differing_bytes;
  if (differing == 0) {
    return Print(Quoted(o.files[0]) + " is the image of " + Quoted(o.files[1]) +
                 "\n") == 0
               ? 0
               : kCannotTell;
  }
  const std::uint64_t first = d.differing_bytes > 0 ? d.first : chip.padding.first;
  return Fail(Quoted(o.files[0]) + " is not the image of " +
              Quoted(o.files[1]) + ": " + flash::Grouped(differing) +
              (differing == 1 ? " byte differs" : " bytes differ") +
              ", the first at byte " + flash::Offset(first) + ", " +
              Where(first));
}

}  // namespace wav2flash
