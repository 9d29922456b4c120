// wav2flash as a whole process, as a user runs it, against the least a
// program of its kind can do: the plain conversion, with its warnings and
// with -q, against a program that writes an image file the way wav2flash
// does from one buffer of wav2flash's piece size, filled once
// (least_image_writer), and --version against an empty program
// (empty_program). Each run is posix_spawn to the end of the process;
// standard output and error go to /dev/null. The images are new files, the
// old one removed untimed: replacing one would make wav2flash sync it to
// the disk, and the figures would show the disk.
//
//   scripts/bench        (builds it and runs it with repetitions)
//
// The input is an 8-bit mono WAV file of exactly the image's samples, which
// gives no warning, in $WZC_BENCH_DIR (else the system's temporary folder).
// The conversion of a 64 MiB and of a 1 GiB input (the same samples, then
// the rest of the file a hole) shows the memory bound: the counter peak_KiB
// is the most memory the process had resident (in a run of its own,
// through peak_memory). $WZC_BENCH_WAV2FLASH runs
// another wav2flash instead of the built one (an older build, or the one a
// package installed).
//
// Where the build prepares recordings, --fit --voice is measured against
// --fit --normalize on a 3-minute recording, 16-bit stereo at 44,100 Hz,
// written once into the same folder: half a second of digital silence,
// then syllables of a voice-like sound (a falling harmonic tone under a
// raised-cosine envelope, with short and long pauses) over faint noise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_reporter.h"
#include "bench/run_program.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"
#include "convert/wav_writer.h"

extern char** environ;

namespace {

std::string Wav2flash() {
  const char* other = std::getenv("WZC_BENCH_WAV2FLASH");
  return other != nullptr ? other : WAV2FLASH_PATH;
}

std::vector<std::uint8_t> InputWav() {
  std::vector<std::uint8_t> samples(flash::kSampleCount);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>(128 + (i * 7) % 64);
  }
  return flash::MakeWav(samples, 8000);
}

std::string Input() {
  static const std::string path = [] {
    const std::string p = Folder() / "process-in.wav";
    flash::OutputFile file(p);
    file.Write(InputWav());
    file.Commit();
    return p;
  }();
  return path;
}

// The same WAV file made `mib` MiB long: its header says so, and past the
// samples of the image the file is a hole, which takes no disk space. Made
// once for each length, as Input() is.
std::string LongInput(std::uint32_t mib) {
  static std::map<std::uint32_t, std::string> made;
  if (const auto it = made.find(mib); it != made.end()) return it->second;
  const std::string p = Folder() / ("process-in-" + std::to_string(mib) + "MiB.wav");
  std::vector<std::uint8_t> wav = InputWav();
  const std::uint32_t size = mib * 1024u * 1024u;
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(4, size - 8);                                   // the RIFF chunk
  put(wav.size() - flash::kSampleCount - 4, size - static_cast<std::uint32_t>(
                                                wav.size() - flash::kSampleCount));  // data
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, wav.data(), wav.size()) != static_cast<ssize_t>(wav.size()) ||
      ::ftruncate(fd, size) != 0 || ::close(fd) != 0) {
    std::perror(p.c_str());
    std::exit(1);
  }
  return made[mib] = p;
}

#if WZC_HAVE_PREPARE
// The 3-minute recording of the comparison of --voice with --normalize.
std::string Speech() {
  static const std::string path = [] {
    constexpr std::uint32_t kRate = 44100, kSeconds = 180;
    constexpr std::uint32_t kFrames = kRate * kSeconds, kBytes = kFrames * 4;
    std::vector<std::uint8_t> wav;
    const auto put = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    put(36 + kBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    tag("data");
    put(kBytes, 4);
    std::uint32_t noise = 1;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0;
      if (t >= 0.5) {
        // Syllables of 0.25 s, each followed by a pause of 0.1 s, and every
        // fourth by one of 0.45 s.
        const double u = t - 0.5;
        const double period = 4 * 0.35 + 0.35;
        const double in_group = std::fmod(u, period);
        const int syllable = static_cast<int>(in_group / 0.35);
        const double in_syllable = in_group - 0.35 * syllable;
        if (syllable < 4 && in_syllable < 0.25) {
          const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * in_syllable / 0.25);
          const double f0 = 180 - 80 * in_syllable + 20 * syllable;
          for (int h = 1; h <= 12; ++h) {
            v += std::sin(2 * std::numbers::pi * f0 * h * in_syllable) / h;
          }
          v *= 0.25 * envelope * (syllable == 2 ? 0.3 : 1.0);
        }
        noise = noise * 1664525u + 1013904223u;
        v += 0.002 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
      }
      const auto s = static_cast<std::uint16_t>(
          static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 0.99997) * 32767)));
      put(s, 2);
      put(s, 2);
    }
    const std::string p = Folder() / "process-speech-3min.wav";
    flash::OutputFile file(p);
    file.Write(wav);
    file.Commit();
    return p;
  }();
  return path;
}
#endif

using bench::RunProgram;

// Runs `args` once per iteration; `output`, when given, is removed untimed
// before each run. The counter peak_KiB is the peak resident memory of one
// more run, untimed.
void Runs(benchmark::State& state, std::vector<std::string> args,
          const std::string& output = "") {
  for (auto _ : state) {
    if (!output.empty()) {
      state.PauseTiming();
      ::unlink(output.c_str());
      state.ResumeTiming();
    }
    if (!RunProgram(args)) {
      state.SkipWithError((args[0] + " failed").c_str());
      return;
    }
  }
  if (!output.empty()) ::unlink(output.c_str());
  const std::string peak = Folder() / "process-peak.txt";
  args.insert(args.begin(), {PEAK_MEMORY, peak});
  long kib = 0;
  std::FILE* in = nullptr;
  if (!RunProgram(args) || (in = std::fopen(peak.c_str(), "r")) == nullptr ||
      std::fscanf(in, "%ld", &kib) != 1) {
    state.SkipWithError("the peak memory could not be measured");
  }
  if (in != nullptr) std::fclose(in);
  state.counters["peak_KiB"] = static_cast<double>(kib);
}

void BM_EmptyProgram(benchmark::State& state) { Runs(state, {EMPTY_PROGRAM}); }
BENCHMARK(BM_EmptyProgram)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_Version(benchmark::State& state) { Runs(state, {Wav2flash(), "--version"}); }
BENCHMARK(BM_Version)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LeastImageWriter(benchmark::State& state) {
  const std::string out = Folder() / "process-least.bin";
  Runs(state, {LEAST_IMAGE_WRITER, out}, out);
}
BENCHMARK(BM_LeastImageWriter)->Iterations(200)->Unit(benchmark::kMillisecond);

// The plain conversion with its warnings on, as a user runs it.
void BM_Convert(benchmark::State& state) {
  const std::string in = Input();
  const std::string out = Folder() / "process-out.bin";
  Runs(state, {Wav2flash(), in, out}, out);
}
BENCHMARK(BM_Convert)->Iterations(200)->Unit(benchmark::kMillisecond);

// The same with -q: no warnings, so only the bytes the image takes are read.
void BM_ConvertQuiet(benchmark::State& state) {
  const std::string in = Input();
  const std::string out = Folder() / "process-out-q.bin";
  Runs(state, {Wav2flash(), "-q", in, out}, out);
}
BENCHMARK(BM_ConvertQuiet)->Iterations(200)->Unit(benchmark::kMillisecond);

// The conversion, warnings on, of an input of state.range(0) MiB.
void BM_ConvertLong(benchmark::State& state) {
  const std::string in = LongInput(static_cast<std::uint32_t>(state.range(0)));
  const std::string out = Folder() / "process-out-long.bin";
  Runs(state, {Wav2flash(), in, out}, out);
}
BENCHMARK(BM_ConvertLong)->Arg(64)->Arg(1024)->Iterations(50)->Unit(benchmark::kMillisecond);

#if WZC_HAVE_PREPARE
// --fit of a 3-minute recording, with --voice and with --normalize, quiet.
void BM_FitNormalize(benchmark::State& state) {
  const std::string in = Speech();
  const std::string out = Folder() / "process-normalize.bin";
  Runs(state, {Wav2flash(), "-q", "--fit", "--normalize", in, out}, out);
}
BENCHMARK(BM_FitNormalize)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_FitVoice(benchmark::State& state) {
  const std::string in = Speech();
  const std::string out = Folder() / "process-voice.bin";
  Runs(state, {Wav2flash(), "-q", "--fit", "--voice", in, out}, out);
}
BENCHMARK(BM_FitVoice)->Iterations(50)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter({
      {"conversion / least image writer:", "BM_Convert", "BM_LeastImageWriter"},
      {"conversion -q / least image writer:", "BM_ConvertQuiet", "BM_LeastImageWriter"},
      {"conversion, 1 GiB input / 64 MiB:", "BM_ConvertLong/1024", "BM_ConvertLong/64"},
      {"peak memory, 1 GiB input / 64 MiB:", "BM_ConvertLong/1024", "BM_ConvertLong/64",
       "peak_KiB"},
      {"--version / empty program:", "BM_Version", "BM_EmptyProgram"},
#if WZC_HAVE_PREPARE
      {"--fit --voice / --fit --normalize, 3 min:", "BM_FitVoice", "BM_FitNormalize"},
#endif
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
