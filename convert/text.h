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

// A time to the hundredth of a second, as "2.73 s", for a note that needs
// no more.
inline std::string ShortSeconds(double seconds) {
  char s[48];
  std::snprintf(s, sizeof s, "%.2f s", seconds);
  return s;
}

// `frames` played at `rate` per second, as "2.731 s"; requires rate > 0.
inline std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  return Seconds(static_cast<double>(frames) / static_cast<double>(rate));
}

// Appends `c` to `s` as \xNN, as the texts show a byte they cannot show.
inline void AppendHex(std::string& s, unsigned char c) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\x%02X", c);
  s += esc;
}

// A file's name fit for a terminal, as --info shows it: control
// characters (C0, DEL and C1) and bytes that are not UTF-8 (overlong forms,
// surrogates, cut-off sequences, beyond U+10FFFF) as \xNN, byte by byte;
// any other character as it is, so that "réc ж.wav" stays readable.
inline std::string Escaped(const std::string& name) {
  std::string s;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = [&name](std::size_t at) {
      return at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
    };
    const unsigned char lead = byte(i);
    // The length of the sequence that `lead` begins, and the range of its
    // second byte, which rules out the overlong forms, the surrogates and
    // what lies beyond U+10FFFF.
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool valid = lead < 0x80 || length > 1;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char c = byte(i + k);
      valid = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    }
    if (!valid) {
      AppendHex(s, lead);
      ++i;
      continue;
    }
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (lead == 0xC2 && byte(i + 1) < 0xA0);
    for (std::size_t k = 0; k < length; ++k) {
      if (control) {
        AppendHex(s, byte(i + k));
      } else {
        s += name[i + k];
      }
    }
    i += length;
  }
  return s;
}

// A file's name in single quotes, as the messages give it: 'song.wav',
// escaped as above.
inline std::string Quoted(const std::string& name) {
  return "'" + Escaped(name) + "'";
}

// A chunk id (or any bytes) in quotes, fit for a terminal: bytes that are
// not printable ASCII, and the quote and backslash, as \xNN.
inline std::string QuotedId(const std::string& id) {
  std::string s = "'";
  for (unsigned char c : id) {
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      AppendHex(s, c);
    }
  }
  return s + "'";
}

}  // namespace flash

#endif  // WZC_CONVERT_TEXT_H_
