// The preparation on POSIX: a recording offered through a FIFO.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/wav_writer.h"
#include "prepare/prepare.h"
#include "prepare/testing/sndfile.h"

namespace prepare {
namespace {

using testing::Sine;

class PreparePosixTest : public flash::testing::FolderTest {};

// A long recording is read only as far as the image needs: of ten minutes
// offered through a FIFO, the preparation takes about its first 2.7 s (and
// what the pipe holds), and the writer is stopped by the closed pipe. With
// --voice after a silent start, the silence too and 2.7 s from its end on.
TEST_F(PreparePosixTest, ReadsOnlyWhatTheImageNeeds) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool voice;
    int silent_seconds;
    double cut_seconds;
  } cases[] = {
      {"without --voice", false, 0, 600 - 2.731},
      {"--voice after 20 s of silence", true, 20, 600 - 19.995 - 2.731},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = Path("long.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::uint64_t frames = 600 * 44100, data = frames * 4;
    const std::uint64_t silence = std::uint64_t{44100} * 4 * c.silent_seconds;
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
      flash::WavFormat format;
      format.channels = 2;
      format.sample_rate = 44100;
      format.bits_per_sample = 16;
      std::vector<std::uint8_t> header = flash::MakeWav(format, {});
      for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>((36 + data) >> (8 * i));
        header[40 + i] = static_cast<std::uint8_t>(data >> (8 * i));
      }
      const int fd = open(fifo.c_str(), O_WRONLY);
      const std::vector<std::uint8_t> zeros(1 << 16);
      std::vector<std::uint8_t> block(1 << 16);
      for (std::size_t i = 0; i < block.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(8000 * Sine(440, (i / 4) / 44100.0));
        block[i] = static_cast<std::uint8_t>(v);
        block[i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      bool ok = write(fd, header.data(), header.size()) == 44;
      while (ok && written < data) {
        const std::size_t left = silence > written ? silence - written : 0;
        const ssize_t n = left > 0 ? write(fd, zeros.data(), std::min(zeros.size(), left))
                                   : write(fd, block.data(), block.size());
        ok = n > 0;
        if (ok) written += static_cast<std::uint64_t>(n);
      }
      close(fd);
    });
    {
      auto recording = Recording::Open(fifo);
      PrepareOptions options;
      options.voice = c.voice;
      Prepared p = PrepareRecording(*recording, options);
      EXPECT_EQ(p.samples.size(), flash::kSampleCount);
      ASSERT_TRUE(p.cut_seconds.has_value());
      EXPECT_NEAR(*p.cut_seconds, c.cut_seconds, 0.001);
    }
    writer.join();
    EXPECT_LT(written.load(), silence + (std::uint64_t{4} << 20));
    ASSERT_EQ(unlink(fifo.c_str()), 0);
  }
}

}  // namespace
}  // namespace prepare
