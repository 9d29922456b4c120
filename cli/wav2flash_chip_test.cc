// The chip commands on chips that flashrom's dummy programmer emulates, no
// hardware needed: it keeps the chip in a file, which it reads when the
// programmer starts (a chip of 0xFF where there is none) and writes back
// when it shuts down, if anything was written. So a test puts what the chip
// holds into that file, runs wav2flash, and reads the file afterwards, and
// also has flashrom itself read the chip back. The chips: SST25VF032B (4
// MiB), MX25L6436 (8 MiB, four of flashrom's definitions match it),
// SST25VF040.REMS (512 KiB, two match), W25Q128FV (16 MiB, its write
// protection emulated); spi_ignorelist=02ad makes one that ignores writes,
// and freq=8MHz one as slow as a real programmer.
//
// Also: what wav2flash-chip links and is started with, and which commands
// start it at all (a program planted at its place that tells how it was
// started).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/testing/wav2flash.h"
#include "convert/flash_image.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"
#include "convert/text.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using flash::testing::PlainWav;
using flash::testing::ReferenceImage;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kImage = 4 * kMiB;

// `n` bytes that are no image, the same in every run.
Bytes Noise(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 12345;
  for (std::uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// `image` padded with silence (the period of 128: 0xFF x 16, 0x00 x 16) to
// `size` bytes.
Bytes Padded(Bytes image, std::size_t size) {
  while (image.size() < size) image.push_back(image.size() % 32 < 16 ? 0xFF : 0x00);
  return image;
}

// What the shell's `cmd` prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) {
    out.append(buffer.data(), n);
  }
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

class Wav2flashChipTest : public wav2flash::testing::Wav2flashTest {
 protected:
  void SetUp() override {
    Wav2flashTest::SetUp();
    samples_ = flash::testing::Ramp(flash::kSampleCount);
    image_ = ReferenceImage(PlainWav(samples_));
    Put("song.wav", PlainWav(samples_));
    song_ = Put("song.bin", image_);
  }

  // The programmer of the emulated chip `emulate` that the file `file` of
  // the test's folder holds (first written with `holds`, unless it is
  // empty: then the chip is erased), with more of the dummy's parameters.
  std::string Chip(const std::string& emulate, const std::string& file = "chip.rom",
                   const Bytes& holds = {}, const std::string& more = "") {
    if (!holds.empty()) Put(file, holds);
    return "dummy:emulate=" + emulate + ",image=" + Path(file) + more;
  }

  // What flashrom itself reads of the chip on `programmer`.
  Bytes FlashromReads(const std::string& programmer) {
    const std::string to = Path("flashrom-read.bin");
    const std::string command =
        std::string(FLASHROM) + " -p '" + programmer + "' -r '" + to + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Get("flashrom-read.bin");
  }

  // The names of the files in the test's folder whose names match `pattern`.
  std::vector<std::string> Matching(const std::string& pattern) {
    std::vector<std::string> names;
    for (const std::string& name : Listing()) {
      if (std::regex_match(name, std::regex(pattern))) names.push_back(name);
    }
    return names;
  }

  Result Run(std::vector<std::string> args) {
    wav2flash::testing::Run run;
    run.cwd = dir_.string();
    return RunWav2flash(std::move(args), run);
  }

  Bytes samples_;
  Bytes image_;
  std::string song_;
};

// An erased chip written and checked; flashrom reads back the very bytes of
// the image, and the commands that read the chip say what it holds. On a
// pipe nothing but the final lines.
TEST_F(Wav2flashChipTest, WritesAnErasedChipThatFlashromReadsBack) {
  const std::string chip = Chip("SST25VF032B");
  Result r = Run({"--write-chip", "-p", chip, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image '" + song_ + "'\n");
  EXPECT_EQ(r.err, "wav2flash: note: all 64 regions of 64 KiB of the chip SST25VF032B "
                   "were written\n");
  EXPECT_TRUE(Get("chip.rom") == image_);
  EXPECT_TRUE(FlashromReads(chip) == image_);

  r = Run({"--verify", "-p", chip, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image '" + song_ + "'\n");
  r = Run({"--verify", "--programmer", chip, Path("song.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image of '" + Path("song.wav") + "'\n");
  EXPECT_EQ(r.err, "");

  r = Run({"--read-chip", "-p", chip, Path("read.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B holds an image\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Get("read.bin") == image_);
  r = Run({"--read-chip", "-p", chip, Path("again.bin"), Path("song.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image of '" + Path("song.wav") + "'\n");
}

// Over an earlier image only the regions that differ are written; over the
// same image none. A chip of zeros is an earlier image too (that of
// silence at 0), as the output guard has it.
TEST_F(Wav2flashChipTest, OverAnEarlierImageWritesOnlyTheRegionsThatChange) {
  Bytes changed = samples_;
  for (std::size_t at : {0, 10000, 21845}) changed[at] ^= 0x40;
  const Bytes image = ReferenceImage(PlainWav(changed));
  const std::string other = Put("changed.bin", image);
  const std::string chip = Chip("SST25VF032B", "chip.rom", image_);
  Result r = Run({"--write-chip", "-p", chip, other});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wav2flash: note: 3 of the 64 regions of 64 KiB of the chip SST25VF032B "
                   "were written; the others held the image already\n");
  EXPECT_TRUE(Get("chip.rom") == image);

  r = Run({"--write-chip", "-p", chip, other});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wav2flash: note: the chip SST25VF032B held the image already: "
                   "nothing was written to it\n");
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image '" + other + "'\n");

  Chip("SST25VF032B", "chip.rom", Bytes(kImage, 0));
  r = Run({"-q", "--write-chip", "-p", chip, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Get("chip.rom") == image_);
}

// Anything else on a chip is written over only with -f, and then saved
// first: in a new file named by the chip and the time, or in --backup's,
// which must be new.
TEST_F(Wav2flashChipTest, OtherDataIsWrittenOverOnlyWithForceAndSavedFirst) {
  Bytes damaged = image_;
  damaged[2000003] ^= 0x01;
  Bytes half = image_;
  const Bytes noise = Noise(kImage);
  std::copy(noise.begin() + kImage / 2, noise.end(), half.begin() + kImage / 2);
  struct Held {
    const char* what;
    Bytes bytes;
    std::string words;
  };
  const std::vector<Held> held = {
      {"firmware", noise,
       "holds other data: 4,194,304 of its 4,194,304 bytes are neither PWM periods "
       "nor erased"},
      {"a damaged image", damaged,
       "holds an image damaged at byte 2,000,003 (0x1E8483), sample 10,416"},
      {"half an image", half,
       "holds an image up to byte 2,097,152 (0x200000), and other data from there on"},
  };
  const std::string chip = Chip("SST25VF032B");
  for (const Held& h : held) {
    SCOPED_TRACE(h.what);
    Put("chip.rom", h.bytes);
    Result r = Run({"--write-chip", "-p", chip, song_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wav2flash: the chip SST25VF032B " + h.words +
                         ": it is not replaced without -f (--force), which saves it first\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Get("chip.rom") == h.bytes);
  }
  EXPECT_TRUE(Matching("SST25VF032B-.*").empty());

  Put("chip.rom", noise);
  const std::string taken = Put("taken.bin", Bytes{1, 2, 3});
  Result r = Run({"--write-chip", "-f", "--backup", taken, "-p", chip, song_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + taken + "' is there already: a backup is written only "
                   "to a new file; give --backup another name\n");
  EXPECT_TRUE(Get("chip.rom") == noise);
  EXPECT_TRUE(Get("taken.bin") == (Bytes{1, 2, 3}));

  r = Run({"--write-chip", "-f", "-p", chip, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> saved = Matching("SST25VF032B-[0-9]{8}-[0-9]{6}\\.bin");
  ASSERT_EQ(saved.size(), 1u) << r.err;
  EXPECT_EQ(r.err, "wav2flash: saved what the chip SST25VF032B held in '" + saved[0] +
                       "'\nwav2flash: note: all 64 regions of 64 KiB of the chip "
                       "SST25VF032B were written\n");
  EXPECT_TRUE(Get(saved[0]) == noise);
  EXPECT_TRUE(Get("chip.rom") == image_);

  // --backup saves it whatever the chip holds.
  r = Run({"--write-chip", "--backup", Path("kept.bin"), "-p", chip, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Get("kept.bin") == image_);
}

// A larger chip takes the image padded with silence, once --chip names
// which of flashrom's definitions it is.
TEST_F(Wav2flashChipTest, ALargerChipTakesTheImagePadded) {
  const std::string name = "MX25L6436E/MX25L6445E/MX25L6465E/MX25L6473E/MX25L6473F";
  const std::string chip = Chip("MX25L6436");
  Result r = Run({"-q", "--write-chip", "-p", chip, "--chip", name, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip " + name + " is the image '" + song_ + "'\n");
  EXPECT_TRUE(Get("chip.rom") == Padded(image_, 8 * kMiB));
  r = Run({"--read-chip", "-p", chip, "--chip", name, Path("read.bin")});
  EXPECT_EQ(r.out, "the chip " + name + " holds an image padded to 8,388,608 bytes\n");
}

// Each failure says what is wrong and what to check, and leaves the chip as
// it was.
TEST_F(Wav2flashChipTest, EachFailureSaysWhatToCheck) {
  const Bytes sixteen = Padded(image_, 16 * kMiB);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // the whole of standard error, or its start with `prefix`
    bool prefix = false;
    Bytes holds = {};  // what the chip holds, before and after
  };
  const std::string missing = Path("spidev-missing");
  const std::vector<Case> cases = {
      {"a programmer whose device is not there",
       {"--write-chip", "-p", "linux_spi:dev=" + missing, song_},
       "wav2flash: cannot start the programmer 'linux_spi:dev=" + missing +
           "'; flashrom says: linux_spi_init: failed to open " + missing +
           ": No such file or directory; there is no '" + missing +
           "': check that the programmer is plugged in, and the name of its device\n"},
      {"a programmer that flashrom does not have",
       {"--read-chip", "-p", "ch431a_spi", Path("out.bin")},
       "wav2flash: 'ch431a_spi' is no programmer of this build of flashrom: give one of internal, "
       "dummy, ",
       true},
      {"no chip",
       {"--write-chip", "-p", "dummy:bus=lpc", song_},
       "wav2flash: no chip answers on the programmer 'dummy:bus=lpc': check the clip or "
       "the socket, its wires and the chip's power\n"},
      {"not the chip named",
       {"--write-chip", "-p", Chip("SST25VF032B"), "--chip", "SST25VF016B", song_},
       "wav2flash: no chip 'SST25VF016B' answers on the programmer '" + Chip("SST25VF032B") +
           "': check the clip or the socket, its wires and the chip's power\n"},
      {"a chip that flashrom does not know",
       {"--write-chip", "-p", Chip("SST25VF032B"), "--chip", "SST99", song_},
       "wav2flash: flashrom knows no chip 'SST99': give its name as flashrom has it "
       "('flashrom -L' lists them)\n"},
      {"several definitions",
       {"--write-chip", "-p", Chip("MX25L6436"), song_},
       "wav2flash: several chip definitions match the chip on the programmer '" +
           Chip("MX25L6436") +
           "': 'MX25L6405', 'MX25L6405D', 'MX25L6406E/MX25L6408E' and "
           "'MX25L6436E/MX25L6445E/MX25L6465E/MX25L6473E/MX25L6473F': give the one "
           "that names it with --chip, as --chip 'MX25L6405'\n"},
      {"a chip too small",
       {"--write-chip", "-p", Chip("SST25VF040.REMS"), "--chip", "SST25VF040", song_},
       "wav2flash: the chip SST25VF040 holds 512 KiB; an image needs 4 MiB\n", false,
       Noise(512 * 1024)},
      {"a write-protected chip",
       {"--write-chip", "-p", Chip("W25Q128FV", "chip.rom", {}, ",hwwp=yes,spi_status=0x9c"),
        song_},
       "wav2flash: the chip W25Q128.V is write-protected: its status register protects "
       "its bytes 0 to 16,777,215 and is locked while its WP pin is held low: free the "
       "pin, then lift it with 'flashrom -p " +
           Chip("W25Q128FV", "chip.rom", {}, ",hwwp=yes,spi_status=0x9c") +
           " --wp-disable'; nothing was changed\n",
       false, sixteen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.holds.empty()) {
      Put("chip.rom", c.holds);
    } else {
      fs::remove(Path("chip.rom"));
    }
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (c.prefix) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    if (!c.holds.empty()) {
      EXPECT_TRUE(Get("chip.rom") == c.holds);
    } else {
      EXPECT_FALSE(fs::exists(Path("chip.rom")));
    }
  }
  // A programmer that refuses to send the chip's write commands: on an
  // erased chip nothing changes; over an image the region that was erased
  // holds neither image.
  const std::string refusing = Chip("SST25VF032B", "chip.rom", {}, ",spi_blacklist=02ad");
  const std::string flashrom_says =
      "'; flashrom says: spi_write_cmd failed during command execution at address 0x0; "
      "FAILED!; Uh oh. Erase/write failed; ";
  fs::remove(Path("chip.rom"));
  Result r = Run({"-q", "--write-chip", "-p", refusing, song_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot write the chip SST25VF032B at byte 0 (0x0)" +
                       flashrom_says.substr(1) + "nothing was changed\n");
  EXPECT_FALSE(fs::exists(Path("chip.rom")));
  Bytes changed = samples_;
  changed[0] ^= 0x40;
  Put("chip.rom", image_);
  r = Run({"-q", "--write-chip", "-p", refusing,
           Put("changed.bin", ReferenceImage(PlainWav(changed)))});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot write the chip SST25VF032B at byte 0 (0x0)" +
                       flashrom_says.substr(1) +
                       "bytes 0 to 65,535 hold neither the new image nor the image it held "
                       "before, and from there on the image it held before; write it again\n");

  // A programmer on USB that is not there: flashrom's words (its libusb's,
  // which differ from one machine to another), then what to check.
  const Result usb = Run({"--read-chip", "-p", "ch341a_spi", Path("out.bin")});
  const std::string check = "; check that the programmer is plugged in and that you may "
                            "use its USB device: see WRITING CHIPS in wav2flash(1) for the "
                            "udev rule that it needs\n";
  EXPECT_EQ(usb.status, 1);
  EXPECT_EQ(usb.err.rfind("wav2flash: cannot start the programmer 'ch341a_spi'", 0), 0u)
      << usb.err;
  ASSERT_GE(usb.err.size(), check.size());
  EXPECT_EQ(usb.err.substr(usb.err.size() - check.size()), check) << usb.err;

  // A chip that takes no write: what is read back is told as --verify
  // tells a difference (it is erased where it had to change, as that
  // worked).
  const std::string deaf = Chip("SST25VF032B", "chip.rom", {}, ",spi_ignorelist=02ad");
  fs::remove(Path("chip.rom"));
  r = Run({"--write-chip", "-p", deaf, song_});
  std::size_t differ = 0, first = kImage;
  for (std::size_t i = 0; i < kImage; ++i) {
    if (image_[i] == 0xFF) continue;
    ++differ;
    first = std::min(first, i);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: note: all 64 regions of 64 KiB of the chip SST25VF032B were "
                   "written\nwav2flash: the chip SST25VF032B is not the image '" +
                       song_ + "': " + flash::Grouped(differ) +
                       " bytes differ, the first at byte " + flash::Offset(first) +
                       ", sample 0\n");
}

// A device that the user may not open is named, with what to do about it.
// Root opens any: as root, the program runs as a second user (nobody).
TEST_F(Wav2flashChipTest, ADeviceThatTheUserMayNotOpenIsNamed) {
  const std::string device = Put("spidev0.0", {});
  ASSERT_EQ(chmod(device.c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  std::vector<std::string> args = {WAV2FLASH_PATH, "--read-chip", "-p",
                                   "linux_spi:dev=" + device, Path("out.bin")};
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to be nobody";
    // Where the second user cannot reach the program, this cannot be shown.
    for (fs::path p = fs::path(WZC_CHIP_BUILT).parent_path(); p != p.root_path();
         p = p.parent_path()) {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << p << " is closed to a second user";
      }
    }
    ASSERT_EQ(chown(device.c_str(), 0, 0), 0);
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            WAV2FLASH_PATH, args[1], args[2], args[3], args[4]};
  } else {
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
  }
  wav2flash::testing::Run run;
  run.program = args[0];
  const Result r = RunWav2flash({args.begin() + 1, args.end()}, run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot start the programmer 'linux_spi:dev=" + device +
                       "'; flashrom says: linux_spi_init: failed to open " + device +
                       ": Permission denied; '" + device +
                       "' is there, but you may not read and write it: see WRITING CHIPS "
                       "in wav2flash(1) for the group or the udev rule that it needs\n");
}

// --read-chip writes OUTPUT as the output guard lets it, and says what the
// chip holds: erased, an image, other data; with a recording, whether it
// is its image. Standard output takes the contents, and the words go to
// standard error then.
TEST_F(Wav2flashChipTest, ReadChipSaysWhatTheChipHolds) {
  const std::string chip = Chip("SST25VF032B");
  Result r = Run({"--read-chip", "-p", chip, Path("erased.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is erased: all 4,194,304 bytes are 0xFF\n");
  EXPECT_TRUE(Get("erased.bin") == Bytes(kImage, 0xFF));

  const std::string recording = Put("rec.wav", PlainWav(samples_));
  r = Run({"--read-chip", "-p", chip, recording});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + recording + "' is a recording (RIFF/WAVE): it is not "
                   "replaced without -f (--force); did you swap INPUT and OUTPUT?\n");
  EXPECT_TRUE(Get("rec.wav") == PlainWav(samples_));

  Put("chip.rom", Noise(kImage));
  r = Run({"--read-chip", "-p", chip, Path("noise.bin"), recording});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wav2flash: the chip SST25VF032B is not the ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" of '" + recording + "': "), std::string::npos) << r.err;
  EXPECT_TRUE(Get("noise.bin") == Noise(kImage));

  r = Run({"--read-chip", "-p", chip, "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == Noise(kImage));
  EXPECT_EQ(r.err, "wav2flash: the chip SST25VF032B holds other data: 4,194,304 of its "
                   "4,194,304 bytes are neither PWM periods nor erased\n");
}

// --verify -p in --verify's words and statuses: an image file compared as
// it is, anything else as a recording.
TEST_F(Wav2flashChipTest, VerifyChecksTheChipInVerifysWords) {
  const std::string chip = Chip("SST25VF032B", "chip.rom", image_);
  Bytes other = samples_;
  other[100] = 7;
  const std::string other_wav = Put("other.wav", PlainWav(other));
  const Bytes other_image = ReferenceImage(PlainWav(other));
  const std::string other_bin = Put("other.bin", other_image);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < kImage; ++i) differ += other_image[i] != image_[i];
  const std::string told = ": " + flash::Grouped(differ) +
                           " bytes differ, the first at byte 19,200 (0x4B00), sample 100\n";
  Result r = Run({"--verify", "-p", chip, other_wav});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: the chip SST25VF032B is not the image of '" + other_wav +
                       "'" + told);
  r = Run({"--verify", "-p", chip, other_bin});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: the chip SST25VF032B is not the image '" + other_bin + "'" +
                       told);
  r = Run({"--verify", "-p", chip, Path("missing.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wav2flash: cannot open '" + Path("missing.wav") +
                       "' for reading: No such file or directory\n");
  r = Run({"--verify", "-p", "dummy:bus=lpc", song_});
  EXPECT_EQ(r.status, 2);
}

#if WZC_HAVE_PREPARE
// A recording is prepared as --fit prepares it, in wav2flash, before the
// chip is touched: the chip holds --fit's image, and --strict stops at a
// warning with the chip untouched.
TEST_F(Wav2flashChipTest, ARecordingIsWrittenAsFitPreparesIt) {
  const std::string recording = Path("song.wav");
  ASSERT_EQ(Run({"-q", "--fit", recording, Path("fit.bin")}).status, 0);
  const std::string chip = Chip("SST25VF032B");
  Result r = Run({"-q", "--write-chip", "-p", chip, recording});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the --fit image of '" + recording + "'\n");
  EXPECT_TRUE(Get("chip.rom") == Get("fit.bin"));
  r = Run({"--verify", "-p", chip, recording, "--start", "1"});
  EXPECT_EQ(r.status, 1);

  const std::string longer = Put("long.wav", PlainWav(flash::testing::Ramp(40000)));
  Put("chip.rom", image_);
  r = Run({"--strict", "--write-chip", "-p", chip, longer});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("are cut"), std::string::npos) << r.err;
  EXPECT_TRUE(Get("chip.rom") == image_);
}
#endif

// Ctrl-C on the terminal reaches wav2flash and wav2flash-chip alike: the
// chip program finishes the region under way and begins no other, and
// wav2flash says how far the chip holds the new image, with status 130.
// The reading, writing and checking are shown on the terminal meanwhile.
// The chip is as slow as a real programmer (1 µs a byte on the wire).
TEST_F(Wav2flashChipTest, CtrlCStopsBetweenRegionsAndSaysWhatTheChipHolds) {
  const std::string chip = Chip("SST25VF032B", "chip.rom", {}, ",freq=8MHz");
  wav2flash::testing::OnTerminal run = wav2flash::testing::StartOnTerminal(
      {WAV2FLASH_PATH, "--write-chip", "-p", chip, song_}, true);
  ASSERT_GT(run.pid, 0);
  bool sent = false;
  int status = -1;
  const std::string text =
      wav2flash::testing::FinishOnTerminal(run, &status, [&](const std::string& so_far) {
        // Once a region or two are written.
        if (!sent && so_far.find("writing the chip: 0.1 / 4.0 MiB") != std::string::npos) {
          EXPECT_EQ(kill(-run.pid, SIGINT), 0);
          sent = true;
        }
      });
  EXPECT_TRUE(sent) << text;
  EXPECT_EQ(status, 130) << text;
  EXPECT_EQ(text.rfind("\rreading the chip: 0.0 / 4.0 MiB", 0), 0u) << text;
  EXPECT_NE(text.find("\rreading the chip: 4.0 / 4.0 MiB\n\rwriting the chip: 0.0 / 4.0 MiB"),
            std::string::npos)
      << text;
  const std::smatch m = [&] {
    std::smatch found;
    std::regex_search(text, found,
                      std::regex("\nwav2flash: stopped: the chip SST25VF032B holds the new "
                                 "image up to byte ([0-9,]+) \\(0x[0-9A-F]+\\) and erased "
                                 "bytes from there on; write it again to finish\n"));
    return found;
  }();
  ASSERT_FALSE(m.empty()) << text;
  EXPECT_EQ(m.suffix().length(), 0) << text;  // the last line
  std::string digits = m[1].str();
  std::erase(digits, ',');
  const std::size_t reached = std::stoul(digits);
  EXPECT_EQ(reached % (64 * 1024), 0u);
  EXPECT_GT(reached, 0u);
  EXPECT_LT(reached, kImage);
  const Bytes held = Get("chip.rom");
  ASSERT_EQ(held.size(), kImage);
  EXPECT_TRUE(std::equal(held.begin(), held.begin() + reached, image_.begin()));
  EXPECT_TRUE(std::all_of(held.begin() + reached, held.end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
}

// wav2flash-chip links libflashrom, and none of the libraries of preparing
// (libsndfile carries Apache-2.0 code, which the GPL version 2 of
// libflashrom does not allow with it), not even through its libraries;
// wav2flash links no libflashrom.
TEST(Wav2flashChipLinkTest, OnlyTheChipProgramLinksLibflashrom) {
  const std::regex preparing("libsndfile|libsoxr|libebur128|libSDL2|wav2flash-prepare",
                             std::regex::icase);
  const std::string needed = Output(std::string(READELF) + " -d '" + WZC_CHIP_BUILT + "'");
  EXPECT_NE(needed.find("[libflashrom.so"), std::string::npos) << needed;
  EXPECT_FALSE(std::regex_search(needed, preparing)) << needed;
  const std::string all = Output("ldd '" + std::string(WZC_CHIP_BUILT) + "'");
  EXPECT_NE(all.find("libflashrom.so"), std::string::npos) << all;
  EXPECT_FALSE(std::regex_search(all, preparing)) << all;
  const std::string program = Output(std::string(READELF) + " -d '" + WAV2FLASH_PATH + "'");
  EXPECT_EQ(program.find("flashrom"), std::string::npos) << program;
}

// A copy of wav2flash in a folder of its own, with a program at the place
// where it looks for wav2flash-chip: one that tells how it was started.
class Wav2flashChipPlantedTest : public wav2flash::testing::Wav2flashTest {
 protected:
  void SetUp() override {
    Wav2flashTest::SetUp();
    fs::create_directories(Path("copy/bin"));
    program_ = fs::canonical(Path("copy/bin")).string() + "/wav2flash";
    fs::copy_file(WAV2FLASH_PATH, program_);
    chip_ = (fs::path(program_).parent_path() / WZC_CHIP_PROGRAM_PATH).lexically_normal();
    fs::create_directories(fs::path(chip_).parent_path());
    image_ = Put("song.bin", ReferenceImage(PlainWav(flash::testing::Ramp(100))));
  }

  Result Run(std::vector<std::string> args) {
    wav2flash::testing::Run run;
    run.program = program_;
    run.cwd = dir_.string();
    return RunWav2flash(std::move(args), run);
  }

  std::string Marker() { return Path("planted-chip-ran"); }

  std::string program_, chip_, image_;
};

// Only the chip commands start it, from where it is installed relative to
// the program: with a pipe on its standard input and output, /dev/null on
// its standard error, nothing else open, and an empty environment (but for
// the sanitizers' options in a build with them).
TEST_F(Wav2flashChipPlantedTest, OnlyTheChipCommandsStartItWithNothingElseOpen) {
  fs::copy_file(WZC_PLANTED_CHIP, chip_);
  Put("in.wav", PlainWav(flash::testing::Ramp(100)));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {Path("in.wav"), Path("out.bin")},
           {"--info", Path("in.wav")},
           {"--decode", image_, Path("out.wav")},
           {"--verify", image_, Path("in.wav")},
           {"--help"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Run(args).status, 0);
    EXPECT_FALSE(fs::exists(Marker()));
  }

  Result r = Run({"--write-chip", "-p", "dummy", image_});
  EXPECT_EQ(r.status, 1);
  // The planted program ends without a word: whether it has gone before
  // the first request is written to it or only before its answer is read
  // is up to the scheduler, and the message says which.
  const std::string ended = "wav2flash: the chip program '" + chip_ +
                            "' that '--write-chip' needs ended before it answered ";
  EXPECT_TRUE(r.err == ended + "(it said no more)\n" || r.err == ended + "(it took no more)\n")
      << r.err;
  std::ifstream marker(Marker());
  ASSERT_TRUE(marker.good());
  std::vector<std::string> env, fds;
  for (std::string line; std::getline(marker, line);) {
    if (line.rfind("env ", 0) == 0) {
      const bool sanitizer = line.rfind("env ASAN_OPTIONS=", 0) == 0 ||
                             line.rfind("env LSAN_OPTIONS=", 0) == 0 ||
                             line.rfind("env UBSAN_OPTIONS=", 0) == 0;
      if (!sanitizer) env.push_back(line);
    } else {
      fds.push_back(std::regex_replace(line, std::regex("\\[[0-9]+\\]"), "[]"));
    }
  }
  EXPECT_TRUE(env.empty()) << env.front();
  EXPECT_EQ(fds, (std::vector<std::string>{"fd 0 -> pipe:[]", "fd 1 -> pipe:[]",
                                           "fd 2 -> /dev/null"}));

  fs::remove(Marker());
  Put("hello-version", flash::testing::Text("99"));
  r = Run({"--verify", "-p", "dummy", image_});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wav2flash: the chip program '" + chip_ +
                       "' that '--verify -p' needs speaks version 99 of its protocol, not 1 "
                       "as this wav2flash does: install the two together\n");
}

// It is checked as the module is, before it runs: one that another user
// could have put there is refused, and so is a link at its name.
TEST_F(Wav2flashChipPlantedTest, RefusesAProgramThatAnotherUserCouldHavePut) {
  struct Case {
    const char* what;
    std::function<std::string()> plant;  // the reason
  };
  const std::vector<Case> cases = {
      {"none",
       [] { return std::string("No such file or directory"); }},
      {"writable by every user",
       [this] {
         fs::copy_file(WZC_PLANTED_CHIP, chip_);
         fs::permissions(chip_, fs::perms::others_write, fs::perm_options::add);
         return "it is writable by every user: the program and the folders above it must "
                "be writable by no other user (chmod o-w '" + chip_ + "')";
       }},
      {"a link at its name",
       [this] {
         fs::copy_file(WZC_PLANTED_CHIP, Path("elsewhere"));
         fs::create_symlink(Path("elsewhere"), chip_);
         return std::string("it is a symbolic link, which is not followed: install the "
                            "program itself there");
       }},
      {"a file that is no program",
       [this] {
         flash::testing::WriteFile(chip_, flash::testing::Text("#!/bin/sh\n"));
         fs::permissions(chip_, fs::perms::owner_all);
         return std::string("invalid ELF header");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(chip_);
    const std::string reason = c.plant();
    const Result r = Run({"--read-chip", "-p", "dummy", Path("out.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wav2flash: cannot start the chip program '" + chip_ +
                         "' that '--read-chip' needs: " + reason + "\n");
    EXPECT_FALSE(fs::exists(Marker()));
    EXPECT_FALSE(fs::exists(Path("out.bin")));
  }
}

}  // namespace
