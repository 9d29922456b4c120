// --play on SDL2's audio. The device is opened as unsigned 8-bit mono at
// the gadget's rate, with no change allowed, so that SDL and the sound
// server do any conversion to what the hardware takes; SDL's callback
// hands it the samples, then silence.
#include "prepare/play.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// wav2flash keeps its own entry on Windows.
#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace prepare {
namespace {

constexpr Uint8 kSilence = 128;

// What the callback, on SDL's audio thread, and the caller's thread share.
struct Playing {
  const std::uint8_t* samples = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> given{0};  // samples handed to the device
  // Whether the device has asked for more after it was handed the last
  // sample: it has taken the whole of that last buffer.
  std::atomic<bool> taken{false};
};

void SDLCALL Fill(void* userdata, Uint8* stream, int len) {
  Playing& p = *static_cast<Playing*>(userdata);
  const std::size_t given = p.given.load();
  if (given == p.count) p.taken = true;
  const std::size_t n = std::min(static_cast<std::size_t>(len), p.count - given);
  if (n > 0) std::memcpy(stream, p.samples + given, n);
  std::memset(stream + n, kSilence, static_cast<std::size_t>(len) - n);
  p.given = given + n;
}

// SDL's log (the disk driver's notice that it writes a file, ALSA's
// complaints) is not wav2flash's to show: failures come back as reasons.
void SDLCALL NoLog(void*, int, SDL_LogPriority, const char*) {}

#ifndef _WIN32
// ALSA prints its complaints on standard error ("ALSA lib confmisc.c:855:
// (parse_card) cannot find card '0'", and seven lines more) unless it is
// given a handler of its own. This one keeps the last, that of the call
// that failed ("Unknown PCM default"), to be told with SDL's reason when no
// device opens; the others are those of the attempts before it, many of
// which ALSA's own handler would not even show. ALSA comes with SDL
// (linked, or loaded at run time), so it is reached where it is loaded
// from: a system without it has nothing to quiet.
class AlsaComplaints {
 public:
  AlsaComplaints() {
    alsa_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa_ != nullptr) {
      set_ = reinterpret_cast<SetHandler>(dlsym(alsa_, "snd_lib_error_set_handler"));
    }
    if (set_ != nullptr) set_(Keep);
  }
  ~AlsaComplaints() {
    if (set_ != nullptr) set_(nullptr);  // ALSA's own again
    if (alsa_ != nullptr) dlclose(alsa_);
    std::lock_guard<std::mutex> lock(mutex_);
    last_.clear();
  }
  AlsaComplaints(const AlsaComplaints&) = delete;
  AlsaComplaints& operator=(const AlsaComplaints&) = delete;

  // The last complaint, "" for none.
  static std::string Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  // snd_lib_error_handler_t of <alsa/error.h>.
  using Handler = void (*)(const char* file, int line, const char* function,
                           int err, const char* fmt, ...);
  using SetHandler = int (*)(Handler);

  // Called on whichever thread ALSA runs on (SDL's audio threads too).
  static void Keep(const char*, int, const char*, int, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = text;
  }

  void* alsa_ = nullptr;
  SetHandler set_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::string last_;
};
#endif

int NoDevice(char* reason, std::size_t size) {
  if (size > 0) {
    std::string why = SDL_GetError();
#ifndef _WIN32
    if (const std::string alsa = AlsaComplaints::Last(); !alsa.empty()) {
      why += "; ALSA says: " + alsa;
    }
#endif
    const std::size_t n = std::min(why.size(), size - 1);
    std::memcpy(reason, why.data(), n);
    reason[n] = '\0';
  }
  return WZC_NO_SOUND_DEVICE;
}

}  // namespace

int Play(const WzcPlayRequest* request, char* reason, std::size_t size) {
#ifndef _WIN32
  const AlsaComplaints alsa;
#endif
  // Ctrl-C is the program's to handle, not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(NoLog, nullptr);
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    const int r = NoDevice(reason, size);
    SDL_Quit();
    return r;
  }
  Playing playing;
  playing.samples = request->samples;
  playing.count = request->sample_count;
  SDL_AudioSpec want{};
  want.freq = request->rate;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = kPlayBufferSamples;
  want.callback = Fill;
  want.userdata = &playing;
  SDL_AudioSpec got{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device == 0) {
    const int r = NoDevice(reason, size);
    SDL_Quit();
    return r;
  }
  SDL_PauseAudioDevice(device, 0);
  int result = WZC_PLAYED;
  for (;;) {
    const bool taken = playing.taken;
    const std::size_t given = playing.given;
    const std::size_t in_buffer = std::min<std::size_t>(given, got.samples);
    const std::size_t played = taken ? playing.count : given - in_buffer;
    if (request->progress(request->context, played) != 0) {
      result = WZC_PLAY_STOPPED;
      break;
    }
    if (taken) break;
    SDL_Delay(20);
  }
  // Closing lets the device play out what it holds (SDL waits for it);
  // stopped, it is silenced first.
  if (result == WZC_PLAY_STOPPED) SDL_PauseAudioDevice(device, 1);
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return result;
}

}  // namespace prepare
