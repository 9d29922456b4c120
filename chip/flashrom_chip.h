// The chip on a programmer, through libflashrom: found, read and written a
// region at a time. Only wav2flash-chip links libflashrom, and only this
// file's .cc includes it. Nothing here judges what the chip holds: that is
// wav2flash's.
#ifndef WZC_CHIP_FLASHROM_CHIP_H_
#define WZC_CHIP_FLASHROM_CHIP_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chip/protocol.h"

struct flashrom_programmer;
struct flashrom_flashctx;

namespace chip {

// Where each line of flashrom's messages goes, with flashrom's level.
using LogSink = std::function<void(const Log& line)>;

class FlashromChip {
 public:
  // flashrom started, its messages given to `sink` line by line (those of
  // its debug levels left out).
  explicit FlashromChip(LogSink sink);
  // Releases the chip and shuts the programmer down (the dummy programmer
  // then writes its emulated chip to its image file), then flashrom.
  ~FlashromChip();
  FlashromChip(const FlashromChip&) = delete;
  FlashromChip& operator=(const FlashromChip&) = delete;

  // Starts the programmer and looks for the chip; a programmer started
  // before is shut down first.
  Probed Probe(const chip::Probe& request);

  // The chip's size in bytes; 0 before a chip is found.
  std::uint64_t size() const { return size_; }

  // Reads [offset, offset + out.size()) of the chip into `out`: flashrom's
  // code (flashrom_image_read's), 0 when it read them.
  int ReadRegion(std::uint64_t offset, std::span<std::uint8_t> out);

  // Writes [offset, offset + length) of `image` (the chip's size) over the
  // chip, whose contents are `reference`: flashrom erases and writes only
  // the blocks that change. flashrom's code (flashrom_image_write's), 0
  // when it wrote them.
  int WriteRegion(std::uint64_t offset, std::uint64_t length,
                  std::vector<std::uint8_t>& image,
                  const std::vector<std::uint8_t>& reference);

 private:
  void Release();

  // libflashrom 1.3 sets no programmer of its own (it has one at a time),
  // and is shut down all the same.
  flashrom_programmer* programmer_ = nullptr;
  bool started_ = false;
  flashrom_flashctx* flash_ = nullptr;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> whole_;  // flashrom reads into a buffer of the chip's size
};

}  // namespace chip

#endif  // WZC_CHIP_FLASHROM_CHIP_H_
