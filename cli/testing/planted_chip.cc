// A program that another user could plant where wav2flash looks for
// wav2flash-chip, as the tests offer it: it leaves the file
// "planted-chip-ran" in the folder that it runs in, which tells what it was
// started with (a line "env NAME=VALUE" for each variable, and a line
// "fd N -> TARGET" for each open descriptor). Where that folder holds a file
// "hello-version", it then answers wav2flash's Hello with the version
// written there, as a chip program of another version would; else it ends.
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "chip/protocol.h"

extern char** environ;

int main() {
  std::string told;
  for (char** e = environ; *e != nullptr; ++e) told += std::string("env ") + *e + "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (const dirent* d = readdir(fds)) {
      const std::string name = d->d_name;
      if (name == "." || name == ".." || std::stoi(name) == own) continue;
      std::array<char, 4096> target{};
      const std::string link = "/proc/self/fd/" + name;
      const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
      told += "fd " + name + " -> " + (n > 0 ? target.data() : "?") + "\n";
    }
    closedir(fds);
  }
  std::ofstream("planted-chip-ran") << told;

  std::ifstream wanted("hello-version");
  std::uint32_t version = 0;
  if (!(wanted >> version)) return 0;
  // Its Hello read, and the answer.
  std::array<std::uint8_t, chip::kHeaderSize + 4> hello{};
  for (std::size_t got = 0; got < hello.size();) {
    const ssize_t n = read(0, hello.data() + got, hello.size() - got);
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  const std::vector<std::uint8_t> payload = chip::Encode(chip::Hello{version});
  const auto header = chip::EncodeHeader(chip::Type::kHello, payload.size());
  if (write(1, header.data(), header.size()) < 0 ||
      write(1, payload.data(), payload.size()) < 0) {
    return 1;
  }
  return 0;
}
