// libflashrom as scripts/build-windows-deps builds it for Windows, linked
// statically as wav2flash-chip.exe links it: it probes, reads and writes a
// chip that its dummy programmer emulates in a file, and it has the
// programmers of wav2flash-chip.exe, each of which, with no device there,
// fails to reach its device instead of being unknown to it.
//
// A program of its own, without GoogleTest, so that its link map holds what
// the chip program's holds and no more: scripts/windows-notices_test.sh
// reads it for the notices of these libraries.
extern "C" {
#include <libflashrom.h>
}

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Everything that flashrom tells, at any level: its messages go nowhere
// else once a callback is set.
std::string g_log;

extern "C" int KeepMessage(enum flashrom_log_level, const char* format, va_list args) {
  char text[4096];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n > 0) g_log += text;
  return n;
}

int g_failures = 0;

bool Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    std::cerr << "FAILED: " << what << "\nflashrom told:\n" << g_log << "\n";
  }
  return ok;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void DummyChipIsProbedReadAndWrittenThroughItsFile(const std::filesystem::path& folder) {
  // A 4 MiB chip, blank but for its first sector.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  std::vector<std::uint8_t> old_contents(kSize, 0xff);
  for (std::size_t i = 0; i < 4096; ++i) old_contents[i] = static_cast<std::uint8_t>(i * 7);
  const std::filesystem::path image = folder / "chip.bin";
  WriteFile(image, old_contents);

  g_log.clear();
  flashrom_programmer* programmer = nullptr;
  if (!Check(flashrom_programmer_init(&programmer, "dummy",
                                      ("emulate=SST25VF032B,image=" + image.string()).c_str()) == 0,
             "the dummy programmer starts")) {
    return;
  }
  flashrom_flashctx* chip = nullptr;
  if (Check(flashrom_flash_probe(&chip, programmer, nullptr) == 0, "the dummy's chip answers")) {
    Check(g_log.find("\"SST25VF032B\" (4096 kB, SPI)") != std::string::npos,
          "the chip is named as the one emulated");
    Check(flashrom_flash_getsize(chip) == kSize, "the chip holds 4 MiB");
    std::vector<std::uint8_t> read(kSize);
    Check(flashrom_image_read(chip, read.data(), read.size()) == 0 && read == old_contents,
          "the chip reads as its file");
    // The first sector and one in the middle change; with the old contents
    // as the reference, only those two are erased and written.
    std::vector<std::uint8_t> new_contents = old_contents;
    for (std::size_t i = 0; i < 4096; ++i) {
      new_contents[i] = static_cast<std::uint8_t>(255 - i % 251);
      new_contents[kSize / 2 + i] = static_cast<std::uint8_t>(i % 13);
    }
    Check(flashrom_image_write(chip, new_contents.data(), new_contents.size(), read.data()) == 0,
          "the new contents are written");
    flashrom_flash_release(chip);
    // The dummy writes its file back when it shuts down.
    Check(flashrom_programmer_shutdown(programmer) == 0, "the dummy programmer shuts down");
    Check(ReadFile(image) == new_contents, "the chip's file holds the new contents");
    return;
  }
  flashrom_programmer_shutdown(programmer);
}

void HasTheProgrammersOfTheChipProgram() {
  struct Case {
    const char* programmer;
    const char* parameters;
    bool built_in;
    const char* told;  // what flashrom tells, with no such device here
  };
  for (const Case& c : {
           Case{"ch341a_spi", "", true, "Couldn't open device 1a86:5512"},
           Case{"ft2232_spi", "type=232H", true, "Unable to open FTDI device"},
           Case{"serprog", "dev=COM200:115200", true, "Cannot open serial port"},
           // Linux's alone.
           Case{"linux_spi", "dev=/dev/spidev0.0", false, "Unknown programmer \"linux_spi\""},
       }) {
    g_log.clear();
    const std::string name = c.programmer;
    flashrom_programmer* programmer = nullptr;
    Check(flashrom_programmer_init(&programmer, c.programmer, c.parameters) != 0,
          name + " finds no device");
    Check(g_log.find(c.told) != std::string::npos, name + ": '" + c.told + "'");
    Check((g_log.find("Unknown programmer") == std::string::npos) == c.built_in,
          name + (c.built_in ? " is in the build" : " is not in the build"));
  }
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path folder;
  std::random_device seed;
  do {
    folder = fs::temp_directory_path() / ("wzc-flashrom-" + std::to_string(seed()));
  } while (!fs::create_directory(folder));

  if (flashrom_init(1) != 0) {
    std::cerr << "FAILED: flashrom_init\n";
    return 1;
  }
  flashrom_set_log_callback(KeepMessage);
  DummyChipIsProbedReadAndWrittenThroughItsFile(folder);
  HasTheProgrammersOfTheChipProgram();
  flashrom_shutdown();
  fs::remove_all(folder);
  return g_failures == 0 ? 0 : 1;
}
