// wav2flash as a whole process, as a user runs it, against the least a
// program of its kind can do: the plain conversion against a program that
// has the image ready and writes it into a new file the same way
// (ready_image_writer), and --version against an empty C++ program
// (empty_program). Each run is posix_spawn to the end of the process;
// standard output and error go to /dev/null. The images are new files, the
// old one removed untimed: replacing one would make wav2flash sync it to
// the disk, and the figures would show the disk.
//
//   scripts/bench        (builds it and runs it with repetitions)
//
// The input is an 8-bit mono WAV file of exactly the image's samples, which
// gives no warning, in $WZC_BENCH_DIR (else the system's temporary folder).
// $WZC_BENCH_WAV2FLASH runs another wav2flash instead of the built one
// (an older build, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

std::string Input() {
  static const std::string path = [] {
    const std::string p = Folder() / "process-in.wav";
    std::vector<std::uint8_t> samples(flash::kSampleCount);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::uint8_t>(128 + (i * 7) % 64);
    }
    flash::OutputFile file(p);
    file.Write(flash::MakeWav(samples, 8000));
    file.Commit();
    return p;
  }();
  return path;
}

using bench::RunProgram;

// Runs `args` once per iteration; `output`, when given, is removed untimed
// before each run.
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
      break;
    }
  }
}

void BM_EmptyProgram(benchmark::State& state) { Runs(state, {EMPTY_PROGRAM}); }
BENCHMARK(BM_EmptyProgram)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_Version(benchmark::State& state) { Runs(state, {Wav2flash(), "--version"}); }
BENCHMARK(BM_Version)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ReadyImageWriter(benchmark::State& state) {
  const std::string out = Folder() / "process-ready.bin";
  Runs(state, {READY_IMAGE_WRITER, out}, out);
}
BENCHMARK(BM_ReadyImageWriter)->Iterations(100)->Unit(benchmark::kMillisecond);

// The plain conversion with its warnings on, as a user runs it.
void BM_Convert(benchmark::State& state) {
  const std::string in = Input();
  const std::string out = Folder() / "process-out.bin";
  Runs(state, {Wav2flash(), in, out}, out);
}
BENCHMARK(BM_Convert)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter({
      {"conversion / ready image written:", "BM_Convert", "BM_ReadyImageWriter"},
      {"--version / empty program:", "BM_Version", "BM_EmptyProgram"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
