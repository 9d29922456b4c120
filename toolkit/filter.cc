/*
 * Splits a filter at '|' into alternating descriptions and patterns, then each pattern part at
 * ';', and trims the pieces.
 */
#include "toolkit/filter.h"

#include <string_view>

namespace {

std::string Trimmed(std::string_view s) {
  const char* space = " \t\r\n";
  std::size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

// Keeps empty parts: "Bin|" gives "Bin" and "". The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<TFileType> ParseFilter(const AnsiString& filter) {
  std::vector<TFileType> types;
  if (filter.IsEmpty()) return types;
  std::vector<std::string_view> parts = Split(filter.str(), '|');
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    TFileType type;
    type.description = Trimmed(parts[i]);
    // With an odd number of parts the last description has no partner; its patterns stay empty and
    // the check below throws.
    if (i + 1 < parts.size()) {
      for (std::string_view p : Split(parts[i + 1], ';')) {
        std::string pattern = Trimmed(p);
        // Blank pieces are skipped, so "*.wav ; ;*.wave" gives two patterns.
        if (!pattern.empty()) type.patterns.push_back(pattern);
      }
    }
    if (type.patterns.empty()) {
      throw Exception("filter '" + filter + "': '" + std::string(parts[i]) +
                      "' has no pattern");
    }
    types.push_back(std::move(type));
  }
  return types;
}
