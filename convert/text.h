// Small helpers for the texts shown to users.
#ifndef WZC_CONVERT_TEXT_H_
#define WZC_CONVERT_TEXT_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace flash {

// `n` with its digits in groups of three, as in "4,194,304".
inline std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// A byte offset, in decimal and in hex: "4,194,240 (0x3FFFC0)".
inline std::string Offset(std::uint64_t n) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(n));
  return Grouped(n) + " (" + hex + ")";
}

// A time in seconds, as "2.731 s".
inline std::string Seconds(double seconds) {
  char s[48];
  std::snprintf(s, sizeof s, "%.3f s", seconds);
  return s;
}

// `frames` played at `rate` per second, as "2.731 s"; requires rate > 0.
inline std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  return Seconds(static_cast<double>(frames) / static_cast<double>(rate));
}

// A file's name in single quotes, as the messages give it: 'song.wav'.
inline std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// A chunk id (or any bytes) in quotes, fit for a terminal: bytes that are
// not printable ASCII, and the quote and backslash, as \xNN.
inline std::string QuotedId(const std::string& id) {
  std::string s = "'";
  for (unsigned char c : id) {
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      s += esc;
    }
  }
  return s + "'";
}

}  // namespace flash

#endif  // WZC_CONVERT_TEXT_H_
