// The name of the new file that an output is written to before it takes
// its place: beside the output, hidden where a leading dot hides, and unique
// enough that an exclusive create rarely has to try again.
#ifndef WZC_CONVERT_TEMPORARY_NAME_H_
#define WZC_CONVERT_TEMPORARY_NAME_H_

#include <string>

namespace flash {

// The longest part of the output's name that a temporary name keeps, in
// bytes: with the rest (".", ".", 8 letters, ".tmp") the name stays within
// 255 bytes (POSIX) and 255 UTF-16 units (Windows).
inline constexpr std::size_t kTemporaryStemLimit = 200;

// ".song.bin.k3v9x0qa.tmp" for "song.bin", with 8 random letters and
// digits. A longer name is cut to at most kTemporaryStemLimit bytes, never
// inside a UTF-8 character.
std::string TemporaryName(const std::string& name);

}  // namespace flash

#endif  // WZC_CONVERT_TEMPORARY_NAME_H_
