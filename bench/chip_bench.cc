// The chip commands as a user runs them, on chips that flashrom's dummy
// programmer emulates: writing an image to an erased chip, writing it over
// an earlier image that differs in three regions of 64 KiB (only those are
// written), writing it over itself (nothing is), reading the chip into a
// file, and checking it against the image (--verify -p). Each run is
// wav2flash from its start to its end, wav2flash-chip and libflashrom's
// start and the programmer's shutdown (where the dummy writes its file)
// included; what the chip holds is put back before each run, untimed.
//
//   scripts/bench        (builds it and runs it with repetitions)
//
// The dummy chip answers at once: the runs show what wav2flash, the pipes
// between the two programs and libflashrom cost. Those of /8MHz emulate an
// SPI clock of 8 MHz (the dummy's freq=: one microsecond a byte on the
// wire, as a fast CH341A or a Raspberry Pi's SPI at 8,000 kHz moves it),
// where the bytes on the wire dominate: reading takes about 4.2 s, writing
// an erased chip about three times that, and a write over an earlier image
// costs the reading and checking and little more. The 16 MiB chip
// (W25Q128FV) shows what a larger chip costs, its image padded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/run_program.h"
#include "convert/conversion.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"
#include "convert/wav_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Wav2flash() {
  const char* other = std::getenv("WZC_BENCH_WAV2FLASH");
  return other != nullptr ? other : WAV2FLASH_PATH;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  flash::OutputFile file(path.string());
  file.Write(bytes);
  file.Commit();
}

// The image of a WAV file of `samples`, written once as `name`.
std::string ImageOf(const std::string& name, std::vector<std::uint8_t> samples) {
  const fs::path wav = Folder() / (name + ".wav");
  const fs::path bin = Folder() / (name + ".bin");
  WriteFile(wav, flash::MakeWav(samples, 8000));
  fs::remove(bin);
  flash::Conversion c;
  c.input = wav.string();
  c.output.path = bin.string();
  flash::ConvertToImage(std::move(c));
  return bin.string();
}

std::vector<std::uint8_t> Samples() {
  std::vector<std::uint8_t> samples(flash::kSampleCount);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>(128 + (i * 7) % 64);
  }
  return samples;
}

const std::string& Image() {
  static const std::string path = ImageOf("chip-image", Samples());
  return path;
}

// The same but for three samples, in three regions of 64 KiB.
const std::string& EarlierImage() {
  static const std::string path = [] {
    std::vector<std::uint8_t> samples = Samples();
    for (std::size_t at : {0, 10000, 21845}) samples[at] ^= 0x40;
    return ImageOf("chip-earlier", samples);
  }();
  return path;
}

// The chip's file, put back as `holds` ("" for an erased chip).
std::string ChipFile(const std::string& holds) {
  const fs::path chip = Folder() / "chip.rom";
  fs::remove(chip);
  if (!holds.empty()) fs::copy_file(holds, chip);
  return chip.string();
}

std::string Programmer(const std::string& emulate, const std::string& file, bool slow) {
  return "dummy:emulate=" + emulate + ",image=" + file + (slow ? ",freq=8MHz" : "");
}

// wav2flash with `args` after "-q" and "-p <programmer>", the chip holding
// `holds` at the start of each run.
void RunOnChip(benchmark::State& state, const std::string& emulate, const std::string& holds,
               std::vector<std::string> args) {
  const bool slow = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = ChipFile(holds);
    fs::remove(Folder() / "chip-read.bin");
    std::vector<std::string> run = {Wav2flash(), "-q", "-p", Programmer(emulate, file, slow)};
    run.insert(run.end(), args.begin(), args.end());
    state.ResumeTiming();
    if (!bench::RunProgram(run)) {
      state.SkipWithError("wav2flash failed");
      break;
    }
  }
}

void BM_WriteErasedChip(benchmark::State& state) {
  RunOnChip(state, "SST25VF032B", "", {"--write-chip", Image()});
}
BENCHMARK(BM_WriteErasedChip)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteErasedChip)->Name("BM_WriteErasedChip/8MHz")->Arg(1)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_WriteOverEarlierImage(benchmark::State& state) {
  RunOnChip(state, "SST25VF032B", EarlierImage(), {"--write-chip", Image()});
}
BENCHMARK(BM_WriteOverEarlierImage)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOverEarlierImage)->Name("BM_WriteOverEarlierImage/8MHz")->Arg(1)
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WriteOverSameImage(benchmark::State& state) {
  RunOnChip(state, "SST25VF032B", Image(), {"--write-chip", Image()});
}
BENCHMARK(BM_WriteOverSameImage)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ReadChip(benchmark::State& state) {
  RunOnChip(state, "SST25VF032B", Image(),
            {"--read-chip", (Folder() / "chip-read.bin").string()});
}
BENCHMARK(BM_ReadChip)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChip)->Name("BM_ReadChip/8MHz")->Arg(1)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_VerifyChip(benchmark::State& state) {
  RunOnChip(state, "SST25VF032B", Image(), {"--verify", Image()});
}
BENCHMARK(BM_VerifyChip)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_WriteErased16MiBChip(benchmark::State& state) {
  RunOnChip(state, "W25Q128FV", "", {"--write-chip", Image()});
}
BENCHMARK(BM_WriteErased16MiBChip)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
