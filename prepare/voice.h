// Speech made ready for the gadget's small speaker (--voice), on the samples
// at the gadget's rate (-1 <= x < 1 is full scale), between the resampler
// and the fades and dither of finish.h:
//
//   silence trimmed at both ends (the preparation's decode loop trims the
//   start as it goes, with FirstSound; the end with LastSound)
//     -> high-passed at 250 Hz: what such a speaker cannot play
//     -> brought to a loudness target (libebur128's integrated loudness)
//     -> compressed by a gain rider: the short-term level is drawn towards
//        the target, so that quiet passages are heard; far below the
//        speech, in its pauses, the gain falls to that of peak
//        normalisation, so that the background does not swell there
//     -> given presence (the highs raised) where the rider hears speech
//     -> limited with a short look-ahead below kVoiceCeiling, so that the
//        dither can never reach 0 or 255
//
// Everything is plain double arithmetic in one pass after another: the same
// samples give the same result on every run and every platform.
#ifndef WZC_PREPARE_VOICE_H_
#define WZC_PREPARE_VOICE_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace prepare {

// The lowest gadget rate that --voice works at: below it the high-pass and
// the speech band leave nothing to hear.
inline constexpr double kVoiceMinRate = 4000;

// A sample of at least this size (-40 dBFS) is sound; the silence trimmed
// at either end is what lies below it.
inline constexpr double kSoundLevel = 0.01;
// Kept before the first sound, so that its attack is not cut, and after
// the last one, so that its decay is not.
inline constexpr double kVoiceLeadSeconds = 0.005;
inline constexpr double kVoiceTailSeconds = 0.030;

// The highest |x| the limiter lets through: three steps below full scale,
// so that with the dither's one step either way no 8-bit sample is 0 or 255.
inline constexpr double kVoiceCeiling = 125.0 / 128.0;

// The index of the first sample of `x` that is sound, or x.size() if none.
std::size_t FirstSound(std::span<const float> x);
// One past the last sample of `x` that is sound, or 0 if none.
std::size_t LastSound(std::span<const float> x);

// The shortest stretch whose loudness can be measured: one block.
inline constexpr double kLoudnessBlockSeconds = 0.4;

// Integrated loudness (EBU R 128, libebur128's EBUR128_MODE_I) of mono
// samples at `rate`, in LUFS; -HUGE_VAL when too short or too quiet to
// measure. Of 8-bit unsigned samples as the gadget plays them,
// (v - 128) / 128.
double Loudness(std::span<const float> x, double rate);
double Loudness(std::span<const std::uint8_t> v, double rate);

// Shapes the samples in place as the file's comment says: afterwards
// |x| <= kVoiceCeiling, and a sample that was 0 still is. `pause_gain` is
// the gain of peak normalisation of the same samples (kNormalizedPeak over
// their peak), which the pauses keep.
void ShapeVoice(std::span<float> x, double rate, double pause_gain);

}  // namespace prepare

#endif  // WZC_PREPARE_VOICE_H_
