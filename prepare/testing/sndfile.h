// Recordings for tests, written through libsndfile in any format it
// writes, from a signal given as a function of time and channel:
//
//   WriteRecording(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0,
//                  [](double t, int channel) { return 0.5 * sin(...); });
#ifndef WZC_PREPARE_TESTING_SNDFILE_H_
#define WZC_PREPARE_TESTING_SNDFILE_H_

#include <sndfile.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#ifdef _WIN32
#include "convert/windows_text.h"
#endif

namespace prepare::testing {

using Signal = std::function<double(double t, int channel)>;

// Writes `seconds` of `signal` at `rate`; "" on success, else why not.
inline std::string WriteRecording(const std::string& path, int format,
                                  int rate, int channels, double seconds,
                                  const Signal& signal) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
#ifdef _WIN32
  // sf_open takes the ANSI code page on Windows: the file is created by its
  // UTF-16 name and handed over as a descriptor, which stays ours to close.
  const int fd = _wopen(flash::WideFromUtf8(path).c_str(),
                        _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return "cannot create " + path;
  struct Closer {
    int fd;
    ~Closer() { _close(fd); }
  } closer{fd};
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
#else
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
#endif
  if (f == nullptr) return sf_strerror(nullptr);
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<double> block;
  for (std::size_t at = 0; at < frames; at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, frames - at);
    block.resize(n * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        block[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
            signal(static_cast<double>(at + i) / rate, c);
      }
    }
    if (sf_writef_double(f, block.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      std::string why = sf_strerror(f);
      sf_close(f);
      return why;
    }
  }
  return sf_close(f) == 0 ? "" : "cannot close";
}

inline double Sine(double hz, double t) {
  return std::sin(2 * std::numbers::pi * hz * t);
}

}  // namespace prepare::testing

#endif  // WZC_PREPARE_TESTING_SNDFILE_H_
