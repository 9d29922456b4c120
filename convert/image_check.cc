#include "convert/image_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "convert/chip_image.h"
#include "convert/decode.h"
#include "convert/file_system.h"

namespace flash {
namespace {

// Bytes read at a time: whole slots, about 1 MiB.
constexpr std::size_t kPiece = 5461 * kBytesPerSlot;
static_assert(kPiece % kBytesPerPeriod == 0 && kPiece <= (1u << 20));
// Periods looked at from the first fault on, to tell damage here and there
// from the end of what is like an image: 32 KiB.
constexpr std::size_t kWindowPeriods = 1024;
// The padding is compared with this much silence at a time.
constexpr std::size_t kSilenceBlock = 64 * 1024;
static_assert(kSilenceBlock % kBytesPerPeriod == 0);

// The file's bytes as they come, piece by piece, each starting where the
// one before ended, all but the last whole slots.
class Scan {
 public:
  Scan() : silence_(kSilenceBlock) {
    RenderChipImage({}, kImageSize, silence_);
  }

  // Takes the `n` bytes at `p`, found at file offset `at`; false once it
  // has seen enough to tell (the first fault and the periods after it).
  bool Take(const std::uint8_t* p, std::size_t n, std::uint64_t at) {
    std::size_t i = 0;
    for (; i < n && at + i < kImageSize;) {
      const std::size_t slot = static_cast<std::size_t>(
          std::min<std::uint64_t>(kBytesPerSlot, kImageSize - (at + i)));
      if (n - i < slot) return true;  // cut short: not a chip's size
      const std::uint8_t* base = p + i;
      std::size_t from = 0;  // the first period the window takes
      if (!faulty_) {
        const PeriodReading first = ReadPeriod(base);
        if (first.well_formed &&
            std::memcmp(base, base + kBytesPerPeriod, slot - kBytesPerPeriod) ==
                0) {
          all_zero_ = all_zero_ && first.value == 0;
          i += slot;
          continue;
        }
        const DecodedSlot d = DecodeSlot(std::span(base, slot));
        Fault(at + i + d.first_fault);
        from = d.first_fault / kBytesPerPeriod;
      }
      for (std::size_t r = from; r < slot / kBytesPerPeriod; ++r) {
        if (Count(ReadPeriod(base + r * kBytesPerPeriod).well_formed)) {
          return false;
        }
      }
      i += slot;
    }
    n -= n % kBytesPerPeriod;  // a period cut short: not a chip's size
    while (i < n) {
      const std::uint8_t* q = p + i;
      const std::uint64_t offset = at + i;
      if (!faulty_) {
        if (offset == kImageSize && all_zero_) {
          // An image of zeros: its padding is silence, or zeros too.
          zeros_ = std::all_of(q, q + kBytesPerPeriod,
                               [](std::uint8_t b) { return b == 0; });
          all_zero_ = zeros_;
        }
        const std::size_t left = n - i;
        const std::size_t same = zeros_ ? ZeroBytes(q, left) : SilentBytes(q, left);
        if (same == left) return true;
        const std::size_t period = same / kBytesPerPeriod * kBytesPerPeriod;
        if (zeros_) {
          // The file is not all zeros: the padding was not silence from its
          // first byte on, and none of it so far was.
          zeros_ = all_zero_ = false;
          Fault(kImageSize);
          Count(false, static_cast<std::size_t>(std::min<std::uint64_t>(
                           kWindowPeriods, (offset + period - kImageSize) /
                                               kBytesPerPeriod)));
          if (seen_ == kWindowPeriods) return false;
        } else {
          Fault(offset + same);
        }
        i += period;
        continue;
      }
      if (Count(std::memcmp(q, silence_.data(), kBytesPerPeriod) == 0)) {
        return false;
      }
      i += kBytesPerPeriod;
    }
    return true;
  }

  // What the bytes taken so far tell of a file of a chip's size.
  void Tell(ImageCheck* check) const {
    using Verdict = ImageCheck::Verdict;
    if (!faulty_) {
      check->verdict = Verdict::kImage;
      return;
    }
    check->first_fault = fault_;
    if (2 * good_ > seen_) {
      check->verdict = Verdict::kDamaged;
    } else {
      check->verdict =
          fault_ < kBytesPerSlot ? Verdict::kNotImage : Verdict::kImageUpTo;
    }
  }

 private:
  void Fault(std::uint64_t at) {
    faulty_ = true;
    fault_ = at;
  }

  // Notes `count` periods of the window, well formed or not; true once it
  // is full.
  bool Count(bool well_formed, std::size_t count = 1) {
    seen_ += count;
    if (well_formed) good_ += count;
    return seen_ >= kWindowPeriods;
  }

  // How many of the `n` bytes at `q` are zero before the first that is not.
  static std::size_t ZeroBytes(const std::uint8_t* q, std::size_t n) {
    return static_cast<std::size_t>(
        std::find_if(q, q + n, [](std::uint8_t b) { return b != 0; }) - q);
  }

  // How many of the `n` bytes at `q`, which begin a period of the padding,
  // are silence before the first that is not.
  std::size_t SilentBytes(const std::uint8_t* q, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
      const std::size_t k = std::min(kSilenceBlock, n - done);
      if (std::memcmp(q + done, silence_.data(), k) != 0) {
        return done + static_cast<std::size_t>(
                          std::mismatch(q + done, q + done + k, silence_.data())
                              .first -
                          (q + done));
      }
      done += k;
    }
    return n;
  }

  std::vector<std::uint8_t> silence_;
  bool faulty_ = false;
  std::uint64_t fault_ = 0;  // the offset of the first fault, once faulty_
  std::size_t seen_ = 0, good_ = 0;  // periods of the window, well formed
  bool all_zero_ = true;  // every slot so far the period of 0
  bool zeros_ = false;    // in the padding of an image of zeros, all zero
};

// Reads into `buffer` until it is full or the file ends.
std::size_t ReadFull(InputStream& file, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const std::size_t n = file.Read(buffer.subspan(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

ImageCheck CheckImage(InputStream& file) {
  ImageCheck check;
  const std::optional<std::uint64_t> length = file.Length();
  if (length && !IsChipSize(*length)) {
    check.start.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(*length, kStartBytes)));
    check.start.resize(ReadFull(file, check.start));
    check.size = *length;
    return check;
  }
  std::vector<std::uint8_t> piece(kPiece);
  Scan scan;
  bool telling = true;
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t n = ReadFull(file, piece);
    if (at == 0) {
      check.start.assign(piece.begin(), piece.begin() + std::min(n, kStartBytes));
    }
    if (at + n > kLargestChip) {
      check.size = at + n;
      return check;
    }
    if (telling && !scan.Take(piece.data(), n, at)) {
      // Told before the end: of a regular file, the length is known, else
      // the rest is only counted.
      telling = false;
      if (length) {
        check.size = *length;
        scan.Tell(&check);
        return check;
      }
    }
    at += n;
    if (n < piece.size()) break;
  }
  check.size = at;
  if (IsChipSize(at)) scan.Tell(&check);
  return check;
}

}  // namespace flash
