#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/chip_image.h"
#include "convert/testing/convert.h"
#include "convert/file_system.h"
#include "convert/testing/file_system.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;

// Bytes in memory as a stream that is read in pieces of at most 1000 bytes
// and counts the bytes read from it.
class CountingStream : public InputStream {
 public:
  explicit CountingStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n =
        std::min({buffer.size(), bytes_.size() - at_, std::size_t{1000}});
    read += n;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n,
                buffer.begin());
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> Length() override { return std::nullopt; }

  std::size_t read = 0;

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

// A sink that keeps what it is given, in `got` (which outlives it), and
// counts the writes.
class KeepingSink : public ByteSink {
 public:
  KeepingSink(Bytes* got, int* writes) : got_(got), writes_(writes) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    got_->insert(got_->end(), bytes.begin(), bytes.end());
    ++*writes_;
  }

 private:
  Bytes* got_;
  int* writes_;
};

// The chip image of `input`: its image, then silence to `size` bytes.
Bytes ChipImage(const Bytes& input, std::uint64_t size) {
  Bytes image = testing::ReferenceImage(input);
  for (std::size_t i = image.size(); i < size; ++i) {
    image.push_back(i % 32 < 16 ? 0xFF : 0x00);
  }
  return image;
}

class ConversionTest : public testing::FolderTest {};

// The input named, offered as a stream or held in memory, and the image
// written to a file or to a sink, for an image and a chip twice its size:
// the same bytes every way, rendered in pieces of whole slots.
TEST_F(ConversionTest, EveryInputAndOutputGivesTheChipImage) {
  const Bytes input = testing::PlainWav(testing::Ramp(30000));
  WriteFile(Path("in.wav"), input);
  enum class From { kFile, kStream, kMemory };
  const char* const kFrom[] = {"named", "stream", "in memory"};
  constexpr std::uint64_t kPiece = 1024 * kBytesPerSlot;
  for (From from : {From::kFile, From::kStream, From::kMemory}) {
    for (bool to_sink : {false, true}) {
      for (std::uint64_t size : {kImageSize, 2 * kImageSize}) {
        const std::string name = kFrom[static_cast<int>(from)] +
                                 std::string(to_sink ? ", sink, " : ", file, ") +
                                 std::to_string(size);
        CountingStream stream(input);
        Bytes sunk;
        int writes = 0;
        Conversion c;
        c.input = Path("in.wav");
        if (from == From::kStream) c.stream = &stream;
        if (from == From::kMemory) c.bytes = input;
        c.output.path = Path("out.bin");
        if (to_sink) c.output.sink = std::make_unique<KeepingSink>(&sunk, &writes);
        c.chip_size = size;
        fs::remove(Path("out.bin"));
        const Converted done = ConvertToImage(std::move(c));
        EXPECT_TRUE(done.written) << name;
        EXPECT_EQ(done.warnings, std::vector<std::string>{}) << name;
        const Bytes got = to_sink ? sunk : ReadFile(Path("out.bin"));
        EXPECT_EQ(testing::Difference(got, ChipImage(input, size)), "") << name;
        EXPECT_EQ(fs::exists(Path("out.bin")), !to_sink) << name;
        if (to_sink) {
          EXPECT_EQ(writes, static_cast<int>((size + kPiece - 1) / kPiece)) << name;
        }
      }
    }
  }
}

// The warnings reach `weigh` before the output is opened: refused, nothing
// is written (no file made, not even a temporary one, the old one kept, no
// byte to the sink), and
// the warnings come back all the same. Without `weigh` the input is not
// inspected, and not read past the bytes the image takes.
TEST_F(ConversionTest, WarningsAreWeighedBeforeAByteIsWritten) {
  const Bytes input = testing::Riff(
      {testing::Fmt(1, 1, 22050, 8), testing::Data(testing::Ramp(30000))});
  const std::vector<std::string> warnings = {
      "'in.wav' holds 30,000 samples, the image takes 21,846: 8,154 (0.370 s) "
      "are cut",
      "'in.wav' is recorded at 22,050 Hz, played at 8,000 Hz: 2.76 times too "
      "slow"};
  const Bytes old_output(1000, 0x5A);
  for (bool accept : {false, true}) {
    for (bool to_sink : {false, true}) {
      const std::string name =
          std::string(accept ? "accepted" : "refused") + (to_sink ? ", sink" : ", file");
      WriteFile(Path("old.bin"), old_output);
      fs::remove(Path("new.bin"));
      CountingStream stream(input);
      Bytes sunk;
      int writes = 0;
      std::vector<std::string> weighed;
      testing::RecordingFiles files(NativeFiles());
      testing::ScopedFiles use(&files);
      Conversion c;
      c.input = "in.wav";
      c.stream = &stream;
      c.output.path = Path(to_sink ? "new.bin" : "old.bin");
      if (to_sink) c.output.sink = std::make_unique<KeepingSink>(&sunk, &writes);
      c.weigh = [&](const std::vector<std::string>& w) {
        EXPECT_EQ(files.steps, std::vector<std::string>{}) << name;
        weighed = w;
        return accept;
      };
      c.gadget = GadgetRate{};
      const Converted done = ConvertToImage(std::move(c));
      EXPECT_EQ(weighed, warnings) << name;
      EXPECT_EQ(done.warnings, warnings) << name;
      EXPECT_EQ(done.written, accept) << name;
      EXPECT_EQ(files.steps.empty(), !accept || to_sink) << name;
      EXPECT_EQ(stream.read, input.size()) << name;  // all of it, to inspect
      const Bytes want = accept ? testing::ReferenceImage(input) : Bytes{};
      if (to_sink) {
        EXPECT_EQ(testing::Difference(sunk, want), "") << name;
        EXPECT_EQ(writes > 0, accept) << name;
      } else {
        EXPECT_EQ(testing::Difference(ReadFile(Path("old.bin")),
                                      accept ? want : old_output),
                  "")
            << name;
      }
      EXPECT_EQ(Listing(), (std::set<std::string>{"old.bin"})) << name;
    }
  }

  CountingStream stream(input);
  Conversion c;
  c.input = "in.wav";
  c.stream = &stream;
  c.output.path = Path("old.bin");
  c.gadget = GadgetRate{};
  const Converted done = ConvertToImage(std::move(c));
  EXPECT_TRUE(done.written);
  EXPECT_EQ(done.warnings, std::vector<std::string>{});
  EXPECT_EQ(stream.read, kInputBytesUsed);
  EXPECT_EQ(testing::Difference(ReadFile(Path("old.bin")),
                                testing::ReferenceImage(input)),
            "");
}

}  // namespace
}  // namespace flash
