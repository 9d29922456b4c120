// What the decoders behind libsndfile print on standard error while they
// decode, taken instead of reaching the terminal past the program, and told
// as the program's own warnings. mpg123, which decodes MP3 for libsndfile,
// prints its notes of a damaged stream there ("Note: Illegal
// Audio-MPEG-Header ..."), and libsndfile opens it with its default
// parameters, which offer no way to quiet it.
#ifndef WZC_PREPARE_DECODER_TEXT_H_
#define WZC_PREPARE_DECODER_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace prepare {

// Takes what is printed on the C library's standard error (stderr) from
// its construction until Take(): on Linux into a stream of its own put in
// stderr's place, so that what is written to descriptor 2 directly (the
// program's messages, a sanitizer's report) is not taken; on Windows, where
// stderr cannot be replaced, through a pipe put in place of descriptor 2,
// which nothing but the libraries writes to meanwhile (the program tells
// its messages through the system's handle, and none while the module
// decodes). Where standard error cannot be taken, the text goes where it
// went. Not for two at a time.
class DecoderText {
 public:
  DecoderText();
  ~DecoderText();
  DecoderText(const DecoderText&) = delete;
  DecoderText& operator=(const DecoderText&) = delete;

  // Puts standard error back and returns what was printed; "" after the
  // first call.
  std::string Take();

 private:
  struct Taking;
  Taking* taking_;
};

// What the decoders printed of the recording `name` (as Take() gave it),
// told as warnings, each without "wav2flash: ": mpg123's notes of a damaged
// stream as one ("'song.mp3' is damaged from byte 1,045 on: the MPEG
// decoder skipped 104 bytes that are no MPEG audio"), any text it does not
// know as another, with the text itself; what only informs (the size in a
// Xing frame that is off, as in a file that was cut) is left out.
std::vector<std::string> DecoderWarnings(std::string_view text,
                                         const std::string& name);

}  // namespace prepare

#endif  // WZC_PREPARE_DECODER_TEXT_H_
