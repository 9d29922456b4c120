// The module's table as wav2flash calls it: the status that each failure
// of a preparation comes back with, and its message; and an allocation
// that fails anywhere in a preparation comes back as WZC_OUT_OF_MEMORY,
// with all that was allocated freed by `release`. Its own test program, as
// it puts its own operator new in place of the library's.
#include "prepare/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "convert/testing/file.h"
#include "prepare/testing/sndfile.h"

namespace {

// Counts the allocations through operator new, and makes one of them fail:
// the `g_fail_at`-th from 0, while it is 0 or more.
std::atomic<long> g_allocations{0};
std::atomic<long> g_fail_at{-1};

void* Allocate(std::size_t size) {
  const long n = g_allocations++;
  if (n == g_fail_at) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The library's operator new, delete and their forms, over malloc and free
// (each of them, so that none is paired with one of the library's). The
// deletes are not inlined, where the compiler would take free() for one
// of a pointer that operator new returned.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using prepare::testing::Sine;
using prepare::testing::WriteRecording;

class ModuleTest : public flash::testing::FolderTest {
 protected:
  // One second of a tone, 16-bit mono at 8,000 Hz.
  std::string Tone() {
    const std::string path = Path("tone.wav");
    EXPECT_EQ(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 1,
                             [](double t, int) { return 0.5 * Sine(440, t); }),
              "");
    return path;
  }

  static WzcPrepareRequest Request(const char* input) {
    WzcPrepareRequest request{};
    request.input = input;
    request.rate = 8000;
    return request;
  }

  const WzcPrepareModule& module_ = *wzc_prepare_module();
};

TEST_F(ModuleTest, TheTableGivesItsVersionAndSizeFirst) {
  EXPECT_STREQ(module_.version, WZC_PREPARE_MODULE_VERSION);
  EXPECT_EQ(module_.size, sizeof(WzcPrepareModule));
  EXPECT_EQ(offsetof(WzcPrepareModule, version), 0u);
  EXPECT_EQ(offsetof(WzcPrepareModule, size), sizeof(const char*));
}

// Each failure comes back with the status of what went wrong, and the
// message that wav2flash tells; a recording comes back prepared.
TEST_F(ModuleTest, EachFailureHasItsStatus) {
  const std::string tone = Tone();
  const std::string text = Path("notes.txt");
  flash::testing::WriteFile(text, std::vector<std::uint8_t>(1000, 'x'));
  const std::string missing = Path("missing.wav");
  const std::string folder = Path("folder");
  std::filesystem::create_directory(flash::testing::FsPath(folder));
  const auto reason = [](int e) { return std::generic_category().message(e); };
  struct Case {
    const char* what;
    WzcPrepareRequest request;
    int status;
    std::string error;
  };
  std::vector<Case> cases = {
      {"a recording", Request(tone.c_str()), WZC_PREPARED, ""},
      {"no recording", Request(text.c_str()), WZC_NOT_A_RECORDING,
       "cannot read '" + text + "' as a recording: Format not recognised"},
      {"no file", Request(missing.c_str()), WZC_CANNOT_READ,
       "cannot open '" + missing + "' for reading: " + reason(ENOENT)},
      {"a folder", Request(folder.c_str()), WZC_CANNOT_READ,
       "cannot open '" + folder + "' for reading: " + reason(EISDIR)},
      {"a start past its end", Request(tone.c_str()), WZC_CANNOT_READ,
       "'" + tone + "' lasts 1.000 s: there is nothing from 9.000 s on"},
      {"--voice below its lowest rate", Request(tone.c_str()), WZC_BAD_REQUEST,
       "--voice needs a rate of at least 4,000 Hz"},
      {"no input", Request(nullptr), WZC_BAD_REQUEST, "the request names no input"},
      {"a rate of 0", Request(tone.c_str()), WZC_BAD_REQUEST,
       "the request's rate is no number of hertz above 0"},
      {"a start that is no number", Request(tone.c_str()), WZC_BAD_REQUEST,
       "the request's start is no number of seconds from 0 on"},
  };
  cases[4].request.start_seconds = 9;
  cases[5].request.voice = 1;
  cases[5].request.rate = 3000;
  cases[7].request.rate = 0;
  cases[8].request.start_seconds = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WzcPrepareResult result{};
    EXPECT_EQ(module_.prepare(&c.request, &result), c.status);
    if (c.status == WZC_PREPARED) {
      EXPECT_EQ(result.error, nullptr);
      EXPECT_GT(result.wav_size, 44u);
    } else {
      ASSERT_NE(result.error, nullptr);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.wav_size, 0u);
    }
    module_.release(&result);
    EXPECT_EQ(result.owner, nullptr);
  }
}

// Whichever allocation of a preparation fails, plain, with --voice, or with
// --normalize from a start, it comes back as WZC_OUT_OF_MEMORY, or
// prepared alike where the code that asked did without; never as another
// failure. (Under AddressSanitizer, what `release` did not free fails it.)
TEST_F(ModuleTest, AnAllocationThatFailsIsOutOfMemory) {
  const std::string tone = Tone();
  std::vector<WzcPrepareRequest> requests(3, Request(tone.c_str()));
  requests[1].voice = 1;
  requests[2].normalize = 1;
  requests[2].start_seconds = 0.5;
  for (const WzcPrepareRequest& request : requests) {
    SCOPED_TRACE(request.voice ? "--voice" : request.normalize ? "--normalize" : "plain");
    WzcPrepareResult result{};
    g_allocations = 0;
    ASSERT_EQ(module_.prepare(&request, &result), WZC_PREPARED);
    const long allocations = g_allocations;
    const std::vector<unsigned char> wav(result.wav, result.wav + result.wav_size);
    module_.release(&result);
    ASSERT_GT(allocations, 10);
    for (long n = 0; n < allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                   std::to_string(allocations));
      g_allocations = 0;
      g_fail_at = n;
      const int status = module_.prepare(&request, &result);
      g_fail_at = -1;
      if (status == WZC_PREPARED) {
        EXPECT_EQ(std::vector<unsigned char>(result.wav, result.wav + result.wav_size),
                  wav);
      } else {
        EXPECT_EQ(status, WZC_OUT_OF_MEMORY) << result.error;
        ASSERT_NE(result.error, nullptr);
        EXPECT_STREQ(result.error, "out of memory");
        EXPECT_EQ(result.wav_size, 0u);
      }
      module_.release(&result);
    }
  }
}

}  // namespace
