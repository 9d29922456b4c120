// Measures the preparation of recordings: that its time does not grow with
// the recording's length (it decodes only what the image needs), and how
// `wav2flash --prepare` compares with sox run once on the same file:
//
//   sox IN -r 8000 -c 1 -b 8 -e unsigned-integer OUT.wav trim 0 21846s
//
// That line trims before sox's own rate and channel conversions, which it
// puts at the end of the chain: it keeps 21,846 samples at 44.1 kHz, 0.5 s.
// So the same chain is also measured with the conversions first and the
// very high quality resampler that wav2flash uses, which gives the image's
// 2.731 s:
//
//   sox IN -b 8 -e unsigned-integer OUT.wav channels 1 rate -v 8000 trim 0 21846s
//
//   scripts/bench        (builds it and runs it with repetitions)
//
// The recordings are 16-bit stereo PCM at 44,100 Hz, written once into
// $WZC_BENCH_DIR (else the system's temporary folder) and read from the
// page cache. The sox comparison is skipped where sox is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <sndfile.h>

#include "bench/bench_folder.h"
#include "bench/ratio_reporter.h"
#include "bench/run_program.h"
#include "convert/gadget.h"
#include "convert/output_file.h"
#include "convert/wav_writer.h"
#include "prepare/prepare.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A recording of `seconds`: a chord that changes every second, so that the
// decoder and the resampler see real work.
std::string RecordingOf(int seconds) {
  const std::string path =
      Folder() / ("song-" + std::to_string(seconds) + "s.wav");
  const std::uint64_t want = 44 + std::uint64_t{44100} * 4 * seconds;
  if (fs::exists(path) && fs::file_size(path) == want) return path;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(1);
  }
  std::vector<short> second(44100 * 2);
  for (int s = 0; s < seconds; ++s) {
    const double f1 = 220.0 * (1 + s % 5), f2 = 330.0 * (1 + s % 3);
    for (int i = 0; i < 44100; ++i) {
      const double t = s + i / 44100.0;
      second[2 * i] = static_cast<short>(9000 * std::sin(2 * std::numbers::pi * f1 * t));
      second[2 * i + 1] = static_cast<short>(9000 * std::sin(2 * std::numbers::pi * f2 * t));
    }
    sf_writef_short(f, second.data(), 44100);
  }
  sf_close(f);
  return path;
}

// Each program writes a new file, as a user's first run does: replacing
// one would make wav2flash sync it to the disk (so that a power cut cannot
// take the old file), which sox does not do, and the figures would show
// the disk rather than the work.
void RemoveUntimed(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  std::remove(path.c_str());
  state.ResumeTiming();
}

// In the process: open, prepare, write the prepared WAV file.
void BM_Prepare(benchmark::State& state) {
  const std::string in = RecordingOf(static_cast<int>(state.range(0)));
  const std::string out = Folder() / "prepared.wav";
  for (auto _ : state) {
    RemoveUntimed(state, out);
    auto recording = prepare::Recording::Open(in);
    prepare::Prepared p = prepare::PrepareRecording(*recording, {});
    flash::OutputFile file(out);
    file.Write(flash::MakeWav(p.samples, flash::kDefaultGadgetRate));
    file.Commit();
  }
}
BENCHMARK(BM_Prepare)->Arg(10)->Arg(180)->Arg(600)->Arg(3600)
    ->Iterations(100)->Unit(benchmark::kMillisecond);

using bench::RunProgram;

// The whole program, as a user runs it.
void BM_Wav2flashPrepare(benchmark::State& state) {
  const std::string in = RecordingOf(static_cast<int>(state.range(0)));
  const std::string out = Folder() / "wav2flash.wav";
  for (auto _ : state) {
    RemoveUntimed(state, out);
    if (!RunProgram({WAV2FLASH_PATH, "-q", "--prepare", in, out})) {
      state.SkipWithError("wav2flash failed");
      break;
    }
  }
}
BENCHMARK(BM_Wav2flashPrepare)->Arg(180)->Arg(3600)->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_Sox(benchmark::State& state) {
  const std::string in = RecordingOf(static_cast<int>(state.range(0)));
  const std::string out = Folder() / "sox.wav";
  for (auto _ : state) {
    RemoveUntimed(state, out);
    if (!RunProgram({"sox", in, "-r", "8000", "-c", "1", "-b", "8", "-e",
                     "unsigned-integer", out, "trim", "0", "21846s"})) {
      state.SkipWithError("sox is not installed or failed");
      break;
    }
  }
}
BENCHMARK(BM_Sox)->Arg(180)->Arg(3600)->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_SoxWholeImage(benchmark::State& state) {
  const std::string in = RecordingOf(static_cast<int>(state.range(0)));
  const std::string out = Folder() / "sox-image.wav";
  for (auto _ : state) {
    RemoveUntimed(state, out);
    if (!RunProgram({"sox", in, "-b", "8", "-e", "unsigned-integer", out,
                     "channels", "1", "rate", "-v", "8000", "trim", "0",
                     "21846s"})) {
      state.SkipWithError("sox is not installed or failed");
      break;
    }
  }
}
BENCHMARK(BM_SoxWholeImage)->Arg(180)->Arg(3600)->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter({
      {"prepare 10 min / 10 s:", "BM_Prepare/600", "BM_Prepare/10"},
      {"prepare 1 h / 3 min:", "BM_Prepare/3600", "BM_Prepare/180"},
      {"wav2flash / sox, 3 min:", "BM_Wav2flashPrepare/180", "BM_Sox/180"},
      {"wav2flash / sox, 1 h:", "BM_Wav2flashPrepare/3600", "BM_Sox/3600"},
      {"wav2flash / sox same chain, 3 min:", "BM_Wav2flashPrepare/180",
       "BM_SoxWholeImage/180"},
      {"wav2flash / sox same chain, 1 h:", "BM_Wav2flashPrepare/3600",
       "BM_SoxWholeImage/3600"},
      {"wav2flash 1 h / 3 min:", "BM_Wav2flashPrepare/3600", "BM_Wav2flashPrepare/180"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
