#include "prepare/recording.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/input_file.h"
#include "convert/text.h"
#ifdef _WIN32
#include "convert/windows_text.h"
#endif

namespace prepare {
namespace {

// Frames decoded per read when frames are skipped by reading.
constexpr std::size_t kSkipBlock = 4096;

// The loudest value taken from a float recording, 2^20 (120 dB above full
// scale): no mean of channels and no sum in the resampler's filter
// overflows from values within it, to come back as infinity and then NaN.
constexpr float kLoudest = 0x1p20f;

// For a quick look at many values at once, with integer operations that
// vectorise: the bits of |v| (its sign cleared) plus what carries those of
// kLoudest into the top bit. The top bit is set for a value of kLoudest or
// more either way, and for infinity and NaN, whose bits are the largest.
constexpr std::uint32_t kBeyond = 0x80000000u;
inline std::uint32_t Excess(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu) +
         (kBeyond - std::bit_cast<std::uint32_t>(kLoudest));
}

// Takes each value of `x` that is not finite as what it would be heard as,
// NaN as silence and infinity as full scale, and holds the others within
// kLoudest (they are clipped later all the same); returns how many were not
// finite.
std::size_t MakeFinite(std::span<float> x) {
  std::size_t count = 0;
  for (float& v : x) {
    if (std::fabs(v) <= kLoudest) continue;  // false for NaN
    if (std::isfinite(v)) {
      v = std::copysign(kLoudest, v);
      continue;
    }
    v = std::isnan(v) ? 0.0f : std::copysign(1.0f, v);
    ++count;
  }
  return count;
}

// Opens the file at `path` for reading, as a descriptor for sf_open_fd:
// -1 with errno set when it cannot be opened. On Windows by its UTF-16
// name, so that a name outside the ANSI code page is found (libsndfile's
// sf_open takes that code page); elsewhere by its bytes.
int OpenForReading(const std::string& path) {
#ifdef _WIN32
  std::wstring wide;
  try {
    wide = flash::WideFromUtf8(path);
  } catch (const std::system_error&) {
    errno = EINVAL;  // not UTF-8, which no name on Windows is
    return -1;
  }
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  // A folder is refused as "Permission denied": said as on POSIX instead.
  struct _stat64 st {};
  if (fd < 0 && errno == EACCES && _wstat64(wide.c_str(), &st) == 0 &&
      (st.st_mode & _S_IFMT) == _S_IFDIR) {
    errno = EISDIR;
  }
  return fd;
#else
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
}

// libsndfile's reason without its closing full stop.
std::string Reason(SNDFILE* file) {
  std::string r = sf_strerror(file);
  while (!r.empty() && (r.back() == '.' || r.back() == ' ' || r.back() == '\n')) {
    r.pop_back();
  }
  return r;
}

}  // namespace

struct Recording::Handle {
  SNDFILE* file = nullptr;
  int fd = -1;
  bool own_fd = false;
  ~Handle() {
    if (file != nullptr) sf_close(file);
    if (own_fd && fd >= 0) ::close(fd);
  }
};

Recording::Recording(std::unique_ptr<Handle> handle, std::string name)
    : handle_(std::move(handle)), name_(std::move(name)) {}

Recording::~Recording() = default;

std::unique_ptr<Recording> Recording::Open(const std::string& path) {
  auto handle = std::make_unique<Handle>();
  handle->fd = OpenForReading(path);
  int error = errno;
  struct stat st {};
  if (handle->fd >= 0 && fstat(handle->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = EISDIR;
    ::close(handle->fd);
    handle->fd = -1;
  }
  if (handle->fd < 0) {
    throw flash::ConvertError(std::error_code(error, std::generic_category()),
                              "cannot open " + flash::Quoted(path) +
                                  " for reading");
  }
  handle->own_fd = true;
  // A terminal by whatever name (/dev/stdin, /dev/tty, CONIN$) would wait
  // for typing: refused as standard input on one is.
  if (flash::IsTerminalDescriptor(handle->fd)) throw flash::TerminalInputError(path);
  const bool pipe = S_ISFIFO(st.st_mode);
  auto r = std::unique_ptr<Recording>(new Recording(std::move(handle), path));
  r->Start(pipe);
  return r;
}

std::unique_ptr<Recording> Recording::OpenStandardInput(const std::string& name) {
  auto handle = std::make_unique<Handle>();
  handle->fd = 0;
  struct stat st {};
  const bool pipe = fstat(0, &st) == 0 && !S_ISREG(st.st_mode);
  auto r = std::unique_ptr<Recording>(new Recording(std::move(handle), name));
  r->Start(pipe);
  return r;
}

void Recording::Start(bool pipe) {
  SF_INFO info{};
  // The descriptor stays the caller's: libsndfile closes it on a failed
  // open otherwise.
  handle_->file = sf_open_fd(handle_->fd, SFM_READ, &info, SF_FALSE);
  if (handle_->file == nullptr) {
    throw RecordingError(
        "cannot read " + flash::Quoted(name_) + " as a recording: " + Reason(nullptr) +
        (pipe ? " (from a pipe some formats, such as FLAC, cannot be read: "
                "give the file's name instead)"
              : ""));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    throw RecordingError("cannot read " + flash::Quoted(name_) +
                         " as a recording: it has no channels or no rate");
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  doubles_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
  seekable_ = info.seekable != 0 && !pipe;
  // A stream of unknown length (an AU file whose header leaves the size
  // open, read from a pipe) is given the frames that the largest file would
  // hold: SF_COUNT_MAX bytes over the bytes of a frame, which are at most 8
  // for each of up to 1,024 channels, so 2^50 frames or more. Any count from
  // 2^49 on is taken for that: no recording lasts so long (93 years at
  // 192 kHz).
  constexpr sf_count_t kUnknownLength = sf_count_t{1} << 49;
  if (info.frames >= 0 && info.frames < kUnknownLength) {
    frames_ = static_cast<std::uint64_t>(info.frames);
  }
}

std::uint64_t Recording::Skip(std::uint64_t frames) {
  if (frames == 0) return 0;
  if (seekable_) {
    const sf_count_t here = sf_seek(handle_->file, 0, SEEK_CUR);
    std::uint64_t target = static_cast<std::uint64_t>(here) + frames;
    if (frames_ && target > *frames_) target = *frames_;
    if (here >= 0 &&
        sf_seek(handle_->file, static_cast<sf_count_t>(target), SEEK_SET) >= 0) {
      return target - static_cast<std::uint64_t>(here);
    }
    // A seek the decoder refuses (a count that was only an estimate, say)
    // falls back on reading; the error it left is not the file's.
    sf_error(handle_->file);
  }
  std::vector<float> block(kSkipBlock);
  std::uint64_t skipped = 0;
  while (skipped < frames) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSkipBlock, frames - skipped));
    const std::size_t n = ReadMono(std::span(block.data(), want));
    if (n == 0) break;
    skipped += n;
  }
  return skipped;
}

std::int64_t Recording::ReadFrames(float* out, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  if (!doubles_) return sf_readf_float(handle_->file, out, count);
  // libsndfile would narrow the doubles itself, and a finite value beyond
  // the range of a float (1e300) would come back as infinity, to be taken
  // for one: each is held within kLoudest first, as a float's would be.
  double_buffer_.resize(frames * static_cast<std::size_t>(channels_));
  const sf_count_t n = sf_readf_double(handle_->file, double_buffer_.data(), count);
  const std::size_t values =
      n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_) : 0;
  for (std::size_t i = 0; i < values; ++i) {
    const double v = double_buffer_[i];
    out[i] = static_cast<float>(
        std::isfinite(v) ? std::clamp<double>(v, -kLoudest, kLoudest) : v);
  }
  return n;
}

std::size_t Recording::ReadMono(std::span<float> out) {
  const std::size_t ch = static_cast<std::size_t>(channels_);
  if (out.empty()) return 0;
  sf_count_t n;
  std::size_t got = 0;
  // The means of the frames read, and the Excess of them all.
  auto mix = [&] {
    std::uint32_t excess = 0;
    const float scale = 1.0f / static_cast<float>(ch);
    const float* in = frame_buffer_.data();
    if (ch == 2) {
      for (std::size_t i = 0; i < got; ++i) {
        out[i] = (in[2 * i] + in[2 * i + 1]) * scale;
        excess |= Excess(out[i]);
      }
    } else {
      for (std::size_t i = 0; i < got; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c) sum += in[i * ch + c];
        out[i] = sum * scale;
        excess |= Excess(out[i]);
      }
    }
    return excess;
  };
  std::uint32_t excess = 0;
  if (ch == 1) {
    n = ReadFrames(out.data(), out.size());
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    for (std::size_t i = 0; i < got; ++i) excess |= Excess(out[i]);
  } else {
    frame_buffer_.resize(out.size() * ch);
    n = ReadFrames(frame_buffer_.data(), out.size());
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    excess = mix();
  }
  // A mean within kLoudest is one of finite values that overflow nothing,
  // as nearly every one is: only where one is not are the values taken one
  // by one, and mixed again.
  if ((excess & kBeyond) != 0) {
    if (ch == 1) {
      non_finite_ += MakeFinite(out.first(got));
    } else {
      non_finite_ += MakeFinite(std::span(frame_buffer_.data(), got * ch));
      mix();
    }
  }
  if (n < static_cast<sf_count_t>(out.size()) &&
      sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    throw RecordingError("cannot read " + flash::Quoted(name_) + ": " + Reason(handle_->file));
  }
  return got;
}

}  // namespace prepare
