/*
 * Serves one client: a Hello each way, then Probe, Read and Write requests, one at a time, until
 * the input ends. Each frame is read whole, decoded and carried out on a single FlashromChip,
 * whose log lines go out as frames of their own. All answers pass through Send, which remembers a
 * failed write in `sent_`; the loops stop on it and the exit code depends on it. A malformed
 * request ends the run, while a failed read or write of the chip is only reported in Done.
 */
#include "chip/server.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "chip/flashrom_chip.h"
#include "chip/protocol.h"

namespace chip {
namespace {

// A frame read whole: nullopt at the end of the requests.
struct Frame {
  Type type;
  std::vector<std::uint8_t> payload;
};

// Repeats the read because one call may give fewer bytes than asked. An empty buffer succeeds
// without a read, so a payload of length 0 is not taken for the end of the input.
bool ReadAll(const Streams& s, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const std::size_t n = s.read(buffer);
    if (n == 0) return false;
    buffer = buffer.subspan(n);
  }
  return true;
}

// Throws ProtocolError for a frame cut short or one that is none of ours.
std::optional<Frame> ReadFrame(const Streams& s) {
  std::uint8_t header[kHeaderSize];
  // Read apart from the rest to tell an end between frames (0 bytes) from one inside a header:
  // after 2 of the 5 bytes, ReadAll must still get 3.
  const std::size_t first = s.read(header);
  if (first == 0) return std::nullopt;
  if (!ReadAll(s, std::span(header).subspan(first))) {
    throw ProtocolError("a frame's header is cut short");
  }
  // Checks the length against kLargestPayload before the next line allocates that much.
  const Header h = DecodeHeader(header);
  Frame f{h.type, std::vector<std::uint8_t>(h.length)};
  if (!ReadAll(s, f.payload)) throw ProtocolError("a frame is cut short");
  return f;
}

class Server {
 public:
  explicit Server(const Streams& s) : s_(s) {}

  int Run() {
    try {
      std::optional<Frame> hello = ReadFrame(s_);
      if (!hello) return 0;
      if (hello->type != Type::kHello) throw ProtocolError("no Hello first");
      const std::uint32_t theirs = DecodeHello(hello->payload).version;
      Send(Type::kHello, Encode(Hello{}));
      if (theirs != kProtocolVersion) return 3;
      // flashrom is started only now, as its messages may come from then on.
      FlashromChip chip([this](const Log& line) { Send(Type::kLog, Encode(line)); });
      chip_ = &chip;
      while (std::optional<Frame> f = ReadFrame(s_)) {
        // A request that follows a failed answer is not carried out, so no Write starts whose
        // outcome could not be told.
        if (!sent_) return 1;
        switch (f->type) {
          case Type::kProbe:
            Send(Type::kProbed, Encode(chip_->Probe(DecodeProbe(f->payload))));
            break;
          case Type::kRead:
            ReadChip(DecodeRead(f->payload));
            break;
          case Type::kWrite:
            WriteChip(DecodeWrite(f->payload));
            break;
          default:
            throw ProtocolError("a frame that wav2flash does not send");
        }
      }
    } catch (const ProtocolError&) {
      return 1;
    }
    // The chip was destroyed at the end of the try block, so a log line sent during that is
    // already counted in `sent_`.
    return sent_ ? 0 : 1;
  }

 private:
  // Once an answer could not be written, nothing more is.
  void Send(Type type, std::span<const std::uint8_t> payload) {
    if (!sent_) return;
    const auto header = EncodeHeader(type, payload.size());
    // If the header fails, the payload is not tried. After a partial frame, another one would be
    // read as the rest of it.
    sent_ = s_.write(header) && s_.write(payload);
  }

  void Finish(Done::Outcome outcome, std::uint64_t reached, int code = 0) {
    Send(Type::kDone, Encode(Done{outcome, reached, code}));
  }

  void ReadChip(const chip::Read& r) {
    const std::uint64_t size = chip_->size();
    // Compared by subtraction because offset + length can wrap: 4096 + (2^64 - 1) gives 4095. The
    // first test keeps the subtraction from going below 0.
    if (r.offset > size || r.length > size - r.offset) {
      return Finish(Done::Outcome::kFailed, r.offset, 1);
    }
    std::vector<std::uint8_t> bytes;
    const std::uint64_t end = r.offset + r.length;
    for (std::uint64_t at = r.offset; at < end && sent_; at += kRegionSize) {
      if (s_.interrupted()) return Finish(Done::Outcome::kStopped, at);
      // Regions count from the offset asked for: 100000 bytes go as 65536 and then 34464.
      bytes.resize(std::min(kRegionSize, end - at));
      if (const int code = chip_->ReadRegion(at, bytes); code != 0) {
        return Finish(Done::Outcome::kFailed, at, code);
      }
      Send(Type::kRegion, EncodeRegion(at, bytes));
    }
    // Also reached when `sent_` ended the loop early, but Send then drops this Done, so no false
    // success goes out.
    Finish(Done::Outcome::kDone, end);
  }

  // Taken by value, as `reference` is updated while the regions are written.
  void WriteChip(chip::Write w) {
    const std::uint64_t size = chip_->size();
    // Only the image is measured, since DecodeWrite has refused a reference of another size.
    // Without the test for 0, an empty image would count as done.
    if (w.image.size() != size || size == 0) return Finish(Done::Outcome::kFailed, 0, 4);
    for (std::uint64_t at = 0; at < size && sent_; at += kRegionSize) {
      const std::uint64_t length = std::min(kRegionSize, size - at);
      const auto from = static_cast<std::ptrdiff_t>(at);
      const bool changed =
          std::memcmp(w.image.data() + from, w.reference.data() + from, length) != 0;
      if (changed) {
        // Looked at only before a region that changes; equal ones touch nothing and are still
        // reported.
        if (s_.interrupted()) return Finish(Done::Outcome::kStopped, at);
        if (const int code = chip_->WriteRegion(at, length, w.image, w.reference);
            code != 0) {
          return Finish(Done::Outcome::kFailed, at, code);
        }
        // What the chip holds now, for the regions after it that share an
        // erase block with it.
        std::copy_n(w.image.begin() + from, length, w.reference.begin() + from);
      }
      Send(Type::kWritten, Encode(Written{at, length, changed}));
    }
    Finish(Done::Outcome::kDone, size);
  }

  const Streams& s_;
  // Goes from true to false at most once, as Send returns early from then on.
  bool sent_ = true;
  // Points to a local of Run, so ReadChip and WriteChip may be called only from its request loop.
  FlashromChip* chip_ = nullptr;
};

}  // namespace

int Serve(const Streams& streams) { return Server(streams).Run(); }

}  // namespace chip
