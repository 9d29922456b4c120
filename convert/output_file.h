// An output file that appears whole or not at all. Bytes go to a new
// temporary file beside the destination; Commit() moves it over the
// destination, and a file that was there before keeps its permission bits.
// Until then the destination is untouched, and an OutputFile destroyed
// without Commit() removes its temporary file. A destination that exists and
// is not a regular file (a device, a FIFO) is written in place instead.
#ifndef WZC_CONVERT_OUTPUT_FILE_H_
#define WZC_CONVERT_OUTPUT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace flash {

class OutputFile {
 public:
  // Throws ConvertError "cannot create '<path>': <reason>".
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws ConvertError "cannot write '<path>': <reason>".
  void Write(std::span<const std::uint8_t> bytes);
  // Flushes, closes and moves the file into place. Throws ConvertError
  // "cannot write '<path>': <reason>" or "cannot replace '<path>': <reason>".
  void Commit();

 private:
  void Discard() noexcept;

  std::string path_;       // as the caller named it, for messages
  std::string target_;     // where the file ends up (a link resolved)
  std::string temp_path_;  // empty when writing in place
  std::FILE* file_ = nullptr;
};

}  // namespace flash

#endif  // WZC_CONVERT_OUTPUT_FILE_H_
