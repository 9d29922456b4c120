// What keeps a typo from costing a recording: without -f, wav2flash
// replaces only an earlier image (padded or not) or an empty file, never
// the input itself, a recording or any other file, nor one that it cannot
// read to tell which it is. An earlier image is one throughout, as --decode
// judges one (flash::CheckImage), or a chip's size of zeros. The file is
// judged before anything is read or made, and what stands at the name is
// judged again at the moment the new file takes it. Where an output goes,
// and when the guard is asked, destination.h decides.
#ifndef WZC_CLI_OUTPUT_GUARD_H_
#define WZC_CLI_OUTPUT_GUARD_H_

#include <string>

#include "convert/file_system.h"

namespace wav2flash {

// "" when `output` may be replaced (or made), else why not, e.g. "'x.wav'
// is the input itself: ..." (by any name of it, flash::IsSameFile),
// "'song.wav' is a recording (RIFF/WAVE): it is not replaced without -f
// (--force); did you swap INPUT and OUTPUT?", "'notes.txt' is not an
// image: ...", "'chip.bin' is an image damaged at byte 1,000 (0x3E8),
// sample 5: ...", "'disk.img' is not an image from byte 32,768 (0x8000)
// on: ...". A recording is named from its first bytes alone, where they
// tell its kind; no library is loaded to read it. What is not a regular
// file is left to the writer. `input` may be "-".
std::string RefuseToReplace(const std::string& input, const std::string& output);

// The guard's rule for the moment the new file takes the name `output`:
// what stands there then, whether the file checked before or one that came
// or changed meanwhile, is replaced only when it is empty or an earlier
// image, else nothing is, and the refusal says "'out.bin' changed while
// <made> was made, and what is there now is a recording (RIFF/WAVE): it is
// not replaced without -f (--force)". `made` names what is written: "the
// image", "the WAV file".
flash::ReplaceRule ReplaceRuleFor(const std::string& output,
                                  const std::string& made);

}  // namespace wav2flash

#endif  // WZC_CLI_OUTPUT_GUARD_H_
