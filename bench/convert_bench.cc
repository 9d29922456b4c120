// Measures the conversion against the physical limit of producing the image
// file, and against the slow way of writing it one stdio call per byte.
// Replacing an existing image is compared with a bare write that syncs the
// same way (file before the rename, folder after it); writing a new image
// with a bare write that needs no sync.
//
//   scripts/bench        (builds it and runs it with repetitions)
//
// All write to the same folder ($WZC_BENCH_DIR, else the system's
// temporary folder) through a temporary file moved into place. Each
// conversion also reports the most heap it held at once (peak_heap), for
// inputs of several lengths: it does not grow with the input. The look at a
// whole file that the output guard takes before it lets an image be
// replaced is measured on images of 4 MiB and 1 GiB, and a replace that
// takes that look again at the moment of the rename beside one that does
// not.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_reporter.h"
#include "convert/chip_image.h"
#include "convert/conversion.h"
#include "convert/decode.h"
#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/image_check.h"
#include "convert/output_file.h"
#include "convert/render.h"

namespace fs = std::filesystem;

// Heap accounting: bytes live now, and the most live since the last reset.
// The replacements stay out of line: inlined, free() would meet new in the
// caller and the compiler would take it for a mismatched pair.
namespace {
std::atomic<std::size_t> g_live{0}, g_peak{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t live = g_live += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string InputOfLength(std::size_t n) {
  std::string path = Folder() / ("in-" + std::to_string(n) + ".wav");
  if (!fs::exists(path) || fs::file_size(path) != n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 16, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 37);
    for (std::size_t left = n; left > 0;) {
      std::size_t k = std::min(left, block.size());
      f.write(block.data(), static_cast<std::streamsize>(k));
      left -= k;
    }
  }
  return path;
}

void BM_Convert(benchmark::State& state) {
  std::string input = InputOfLength(static_cast<std::size_t>(state.range(0)));
  std::string output = Folder() / "out.bin";
  std::size_t peak = 0;
  for (auto _ : state) {
    std::size_t base = g_live.load();
    g_peak = base;
    flash::ConvertWavToFlashImage(input, output);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
  state.counters["peak_heap"] = static_cast<double>(peak);
}
BENCHMARK(BM_Convert)->Arg(0)->Arg(flash::kInputBytesUsed)->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

// A conversion into a name that does not exist yet: no sync is needed, as
// nothing can be lost. The file is removed, untimed, before each run.
void BM_ConvertNew(benchmark::State& state) {
  std::string input = InputOfLength(flash::kInputBytesUsed);
  std::string output = Folder() / "new.bin";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(output.c_str());
    state.ResumeTiming();
    flash::ConvertWavToFlashImage(input, output);
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_ConvertNew)->Unit(benchmark::kMillisecond);

// The limits: the finished image is already in memory and only has to reach
// the file system, written with bare system calls in one write. Replacing a
// file safely takes a temporary file synced before the rename and the
// folder synced after it; a new file takes neither sync.
void WriteImageBare(const std::vector<std::uint8_t>& image,
                    const std::string& output, bool synced) {
  std::string temp = output + ".limit.tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size()))
    std::abort();
  if (::fchmod(fd, 0644) != 0) std::abort();
  if (synced && ::fsync(fd) != 0) std::abort();
  if (::close(fd) != 0) std::abort();
  if (::rename(temp.c_str(), output.c_str()) != 0) std::abort();
  if (synced) {
    int dir = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) std::abort();
    ::close(dir);
  }
}

void BM_ReplaceLimit(benchmark::State& state) {
  std::vector<std::uint8_t> image =
      flash::RenderImage(std::vector<std::uint8_t>(flash::kInputBytesUsed, 99));
  std::string output = Folder() / "out.bin";
  for (auto _ : state) WriteImageBare(image, output, true);
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_ReplaceLimit)->Unit(benchmark::kMillisecond);

void BM_NewFileLimit(benchmark::State& state) {
  std::vector<std::uint8_t> image =
      flash::RenderImage(std::vector<std::uint8_t>(flash::kInputBytesUsed, 99));
  std::string output = Folder() / "new.bin";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(output.c_str());
    state.ResumeTiming();
    WriteImageBare(image, output, false);
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_NewFileLimit)->Unit(benchmark::kMillisecond);

// Rendering alone, into a buffer the size of one of the conversion's writes.
void BM_RenderOnly(benchmark::State& state) {
  std::vector<std::uint8_t> input(flash::kInputBytesUsed, 99);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 37);
  std::vector<std::uint8_t> chunk(1024 * flash::kBytesPerSlot);
  for (auto _ : state) {
    for (std::size_t off = 0; off < flash::kImageSize; off += chunk.size()) {
      std::size_t n = std::min(chunk.size(), flash::kImageSize - off);
      flash::RenderImage(input, off, std::span(chunk.data(), n));
      benchmark::DoNotOptimize(chunk.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond);

// Reading an image back: one that is intact, where every slot takes the
// quick way of six equal copies, and an erased chip (all one-bits), where
// every period of every slot is faulty and read one by one.
void BM_DecodeImage(benchmark::State& state) {
  std::vector<std::uint8_t> input(flash::kInputBytesUsed);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 37);
  const std::vector<std::uint8_t> image =
      state.range(0) == 0 ? flash::RenderImage(input)
                          : std::vector<std::uint8_t>(flash::kImageSize, 0xFF);
  for (auto _ : state) {
    flash::DecodedImage d = flash::DecodeImage(image);
    benchmark::DoNotOptimize(d.samples.data());
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_DecodeImage)->ArgName("erased")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The guard's look at a whole file: an image of a chip's size (4 MiB, and
// padded to 1 GiB) on the disk, read back in bounded pieces and checked to
// its last byte, as it is before the file is replaced. The file stays in
// the page cache after the first run; the heap it takes does not grow with
// the chip.
void BM_CheckImage(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0));
  const std::string path = Folder() / ("chip-" + std::to_string(size) + ".bin");
  if (!fs::exists(path) || fs::file_size(path) != size) {
    std::vector<std::uint8_t> input(flash::kInputBytesUsed);
    for (std::size_t i = 0; i < input.size(); ++i) {
      input[i] = static_cast<std::uint8_t>(i * 37);
    }
    flash::OutputFile file(path);
    std::vector<std::uint8_t> piece(1 << 20);
    for (std::uint64_t at = 0; at < size; at += piece.size()) {
      flash::RenderChipImage(input, at, piece);
      file.Write(piece);
    }
    file.Commit();
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    std::size_t base = g_live.load();
    g_peak = base;
    std::unique_ptr<flash::InputStream> in = flash::Files().OpenForReading(path);
    if (flash::CheckImage(*in).verdict != flash::ImageCheck::Verdict::kImage) {
      std::abort();
    }
    peak = std::max(peak, g_peak.load() - base);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.counters["peak_heap"] = static_cast<double>(peak);
}
BENCHMARK(BM_CheckImage)->Arg(flash::kImageSize)->Arg(flash::kLargestChip)
    ->Unit(benchmark::kMillisecond);

// A replacing conversion with a rule that checks the file it replaces, at
// the moment of the replace, as wav2flash's guard does without -f: what the
// second look at the old image costs, beside BM_Convert/21890.
void BM_ConvertJudgingTheOld(benchmark::State& state) {
  std::string input = InputOfLength(flash::kInputBytesUsed);
  std::string output = Folder() / "out.bin";
  flash::ConvertWavToFlashImage(input, output);
  for (auto _ : state) {
    flash::Conversion c;
    c.input = input;
    c.output.path = output;
    c.output.may_replace = [](flash::InputStream* old) -> std::string {
      return old != nullptr && flash::CheckImage(*old).verdict ==
                                   flash::ImageCheck::Verdict::kImage
                 ? ""
                 : "not an image";
    };
    flash::ConvertToImage(std::move(c));
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_ConvertJudgingTheOld)->Unit(benchmark::kMillisecond);

// The slow way: each period built bit by bit and each byte written with its
// own fprintf("%c"), then moved into place.
void BM_PerByteStdio(benchmark::State& state) {
  std::string input = InputOfLength(flash::kInputBytesUsed);
  std::string temp = Folder() / "out.bin.tmp", output = Folder() / "out.bin";
  for (auto _ : state) {
    std::FILE* in = std::fopen(input.c_str(), "rb");
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    unsigned char c;
    for (std::size_t i = 0; i < flash::kHeaderLength; ++i) std::fread(&c, 1, 1, in);
    std::size_t budget = flash::kImageSize;
    unsigned char period[32];
    for (std::size_t s = 0; s < flash::kSampleCount; ++s) {
      unsigned v = std::fread(&c, 1, 1, in) == 1 ? c : flash::kFillValue;
      for (unsigned p = 0; p < 256; ++p) {
        unsigned char mask = static_cast<unsigned char>(0x80 >> (p % 8));
        if (p < v) period[p / 8] |= mask; else period[p / 8] &= ~mask;
      }
      for (int r = 0; r < 6; ++r) {
        for (int j = 0; j < 32; ++j) {
          if (budget == 0) continue;
          --budget;
          std::fprintf(out, "%c", period[j]);
        }
      }
    }
    std::fclose(in);
    std::fclose(out);
    std::rename(temp.c_str(), output.c_str());
  }
  state.SetBytesProcessed(state.iterations() * flash::kImageSize);
}
BENCHMARK(BM_PerByteStdio)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter({
      {"replacing conversion / synced limit:", "BM_Convert/21890", "BM_ReplaceLimit"},
      {"new-file conversion / its limit:", "BM_ConvertNew", "BM_NewFileLimit"},
      {"per-byte / new-file conversion:", "BM_PerByteStdio", "BM_ConvertNew"},
      {"replace judging the old / replace:", "BM_ConvertJudgingTheOld",
       "BM_Convert/21890"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
