#include "convert/temporary_name.h"

#include <random>

namespace flash {

std::string TemporaryName(const std::string& name) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string stem = name;
  if (stem.size() > kTemporaryStemLimit) {
    std::size_t cut = kTemporaryStemLimit;
    // Back over UTF-8 continuation bytes to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    stem.resize(cut);
  }
  static thread_local std::mt19937 pick(std::random_device{}());
  std::string suffix(8, '0');
  for (char& c : suffix) c = kDigits[pick() % 36];
  return "." + stem + "." + suffix + ".tmp";
}

}  // namespace flash
