// SDL2 and libebur128 as the preparation links them (on Windows, the static
// builds of scripts/build-windows-deps): SDL plays through its disk driver
// (the test runs with SDL_AUDIODRIVER=disk) into a file that is read back,
// and libebur128 measures a tone of known loudness.
#include <SDL.h>
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace prepare {
namespace {

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

#ifdef _WIN32
// What the Windows build is built with: the system's three ways to a sound
// device, and the disk and dummy drivers.
TEST_F(SdlAudioTest, HasTheDriversOfWindowsAndTheDiskAndDummyOnes) {
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    drivers.push_back(SDL_GetAudioDriver(i));
  }
  for (const char* wanted : {"wasapi", "directsound", "winmm", "disk", "dummy"}) {
    EXPECT_NE(std::find(drivers.begin(), drivers.end(), wanted), drivers.end())
        << wanted << " is not among " << ::testing::PrintToString(drivers);
  }
}
#endif

// Unsigned 8-bit mono at 8000 Hz, as the gadget plays, taken as it is: the
// file holds the queued samples byte for byte, then silence (128) to the
// end of the last buffer.
TEST_F(SdlAudioTest, DiskDriverWritesTheQueuedSamples) {
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk")
      << "the test runs with SDL_AUDIODRIVER=disk";
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "wzc-sdl-disk-driver.raw";
  std::filesystem::remove(file);

  SDL_AudioSpec wanted{};
  wanted.freq = 8000;
  wanted.format = AUDIO_U8;
  wanted.channels = 1;
  wanted.samples = 256;
  SDL_AudioSpec got{};
  // The disk driver takes the device's name as the file to write.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(file.string().c_str(), 0, &wanted, &got, 0);
  ASSERT_NE(device, 0u) << SDL_GetError();
  EXPECT_EQ(got.freq, 8000);
  EXPECT_EQ(got.format, AUDIO_U8);
  EXPECT_EQ(got.channels, 1);
  EXPECT_EQ(got.silence, 128);

  std::vector<std::uint8_t> samples(1000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>(i * 7 + 3);  // every byte, no run
  }
  ASSERT_EQ(SDL_QueueAudio(device, samples.data(),
                           static_cast<Uint32>(samples.size())), 0)
      << SDL_GetError();
  SDL_PauseAudioDevice(device, 0);
  while (SDL_GetQueuedAudioSize(device) > 0) SDL_Delay(10);
  SDL_CloseAudioDevice(device);  // ends the audio thread after its buffer

  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::filesystem::remove(file);
  ASSERT_GE(written.size(), samples.size());
  EXPECT_EQ(written.size() % got.samples, 0u) << written.size();
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), written.begin()));
  for (std::size_t i = samples.size(); i < written.size(); ++i) {
    ASSERT_EQ(written[i], 128) << i;
  }
}

// A 1 kHz sine with its peaks at -20 dBFS, mono: at 1 kHz the K-weighting
// all but gives back the -0.691 dB of the definition, so it measures about
// its mean square, 10 log10(0.1^2 / 2) = -23.01 dB: -23.004 LUFS, on Linux
// and in the Windows build alike.
TEST(Ebur128Test, OneKilohertzAtMinus20DbfsMeasuresMinus23Lufs) {
  constexpr unsigned kRate = 48000;
  ebur128_state* state = ebur128_init(1, kRate, EBUR128_MODE_I);
  ASSERT_NE(state, nullptr);
  std::vector<double> tone(5 * kRate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.1 * std::sin(2 * std::numbers::pi * 1000.0 * i / kRate);
  }
  ASSERT_EQ(ebur128_add_frames_double(state, tone.data(), tone.size()),
            EBUR128_SUCCESS);
  double lufs = 0;
  ASSERT_EQ(ebur128_loudness_global(state, &lufs), EBUR128_SUCCESS);
  ebur128_destroy(&state);
  EXPECT_NEAR(lufs, -23.0, 0.01);
}

}  // namespace
}  // namespace prepare
