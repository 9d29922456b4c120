// What keeps a typo from costing a recording: without -f, wav2flash
// replaces only an earlier image (padded or not) or an empty file, never
// the input itself, a recording or any other file, nor one that it cannot
// read to tell which it is.
#ifndef WZC_CLI_OUTPUT_GUARD_H_
#define WZC_CLI_OUTPUT_GUARD_H_

#include <string>

namespace wav2flash {

// "" when `output` may be replaced (or made), else why not, e.g.
// "'song.wav' is a recording (RIFF/WAVE): it is not replaced without -f
// (--force); did you swap INPUT and OUTPUT?", "'notes.txt' is not an
// image: ...". A recording is named from its first bytes alone, where they
// tell its kind; no library is loaded to read it. What is not a regular
// file is left to the writer. `input` may be "-".
std::string RefuseToReplace(const std::string& input, const std::string& output);

// Every check before an output is written, in order: "" when it may be,
// else why not. Standard output ("-") may not be a terminal; a file is
// checked as above unless `force`.
std::string RefuseOutput(const std::string& input, const std::string& output,
                         bool force);

// Whether the regular file at `path` is an image, padded or not, as the
// guard tells one; false for anything it cannot read.
bool IsImageFile(const std::string& path);

// Where an image goes when no OUTPUT is given: beside `input`, its
// extension replaced by ".bin" ("song.wav" -> "song.bin").
std::string BesideInput(const std::string& input);

}  // namespace wav2flash

#endif  // WZC_CLI_OUTPUT_GUARD_H_
