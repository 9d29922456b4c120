// A recording read through libsndfile, in any format it reads (WAV of every
// encoding, RF64, AIFF, FLAC, Ogg, MP3, ...), as a stream of mono samples:
// the frames are decoded only as far as they are read, so opening and
// reading the start of a long file costs what the start costs.
#ifndef WZC_PREPARE_RECORDING_H_
#define WZC_PREPARE_RECORDING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace prepare {

// A recording that cannot be read; what() says why, with the file's name.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Recording {
 public:
  // Opens the file at `path`. Throws flash::ConvertError
  // "cannot open '<path>' for reading: <reason>", or RecordingError
  // "cannot read '<path>' as a recording: <libsndfile's reason>".
  static std::unique_ptr<Recording> Open(const std::string& path);
  // Reads standard input, named `name` in messages. From a pipe libsndfile
  // reads most formats but not all (not FLAC); the message says so.
  static std::unique_ptr<Recording> OpenStandardInput(const std::string& name);

  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  const std::string& name() const { return name_; }
  double rate() const { return rate_; }
  // Frames in the file, as its header or the decoder tells; nullopt when
  // that is not known (some formats read from a pipe).
  std::optional<std::uint64_t> frames() const { return frames_; }

  // Moves on by `frames` frames: a seek where the file allows one, else
  // reading past them. Returns how many there were (fewer at the end).
  // Throws RecordingError when the file cannot be read.
  std::uint64_t Skip(std::uint64_t frames);

  // Reads the next frames, each the mean of its channels, into `out`, as
  // many as fit; returns how many, 0 at the end. Integer formats give
  // -1 <= x < 1; floating-point ones what they hold, up to 2^20 either way,
  // but for the values that are not finite: each NaN is taken as 0
  // (silence), each infinity as full scale (+1 or -1), before the channels
  // are mixed. Throws RecordingError.
  std::size_t ReadMono(std::span<float> out);

  // How many of the samples (of any channel) read so far, by ReadMono and
  // by a Skip that reads, were not finite.
  std::uint64_t non_finite() const { return non_finite_; }

 private:
  struct Handle;
  Recording(std::unique_ptr<Handle> handle, std::string name);
  // Opens the recording on the handle's descriptor; `pipe` says whether it
  // is one, for the message when libsndfile cannot read it.
  void Start(bool pipe);
  // Reads `frames` frames (all channels) into `out` as floats, as
  // sf_readf_float does, and returns its count.
  std::int64_t ReadFrames(float* out, std::size_t frames);

  std::unique_ptr<Handle> handle_;
  std::string name_;
  double rate_ = 0;
  int channels_ = 0;
  std::optional<std::uint64_t> frames_;
  bool seekable_ = false;
  bool doubles_ = false;  // its samples are doubles
  std::uint64_t non_finite_ = 0;
  std::vector<float> frame_buffer_;
  std::vector<double> double_buffer_;
};

}  // namespace prepare

#endif  // WZC_PREPARE_RECORDING_H_
