// Speech made ready to be understood through the gadget's small speaker
// (--voice), on the samples at the gadget's rate (-1 <= x < 1 is full
// scale), between the resampler and the fades and dither of finish.h:
//
//   silence trimmed at both ends (StartTrim in stages.h trims the start as
//   it is decoded, with FirstSound; TrimEnd the end, with LastSound)
//     -> high-passed at 150 Hz: below it such a speaker plays nothing, and
//        above it lie the lowest harmonics of a voice, which carry the
//        shape of its syllables; hum's fundamental goes
//     -> a chain of all-pass filters from 300 Hz to 1.9 kHz: it turns the
//        phases of the harmonics apart, which lowers the peaks of a voice
//        (some 1 LU more room below the ceiling) and leaves its spectrum
//        as it was
//     -> a low shelf of +3 dB below 500 Hz: the small speaker's own fall
//        begins there, and it would otherwise play those harmonics too
//        weakly to be heard in noise
//     -> brought to a loudness target (libebur128's integrated loudness),
//        low enough that the limiter takes only some 6 dB off the loudest
//        syllables
//     -> a gain rider draws the short-term level towards the target (ratio
//        3, at most 12 dB up and 6 dB down), so that quiet passages are
//        heard in a noisy room. Its gain falls fast and rises slower,
//        smoothed forwards and backwards in time, the lower of the two
//        taken: it is down before a loud syllable begins, so an onset is
//        not louder than its vowel. Near the background (hum, hiss, the
//        room between the words) and far below the speech its gate gives
//        the gain of peak normalisation, as --normalize has it, so that the
//        background is neither raised nor made to pump with the words
//     -> limited, for peaks only, with a look-ahead longer than half a
//        period of anything the high-pass passes (so that a steady tone
//        gets a steady gain), below kVoiceCeiling, so that the dither can
//        never reach 0 or 255
//
// Everything is double arithmetic in one pass after another, in a fixed
// order: the same samples give the same result on every run of a build.
// From one build to another the result rests on the C library's exp, pow,
// log10 and sincos (the filters' coefficients, the rider's levels and
// gains) and on libebur128's loudness (its tan, log10 and pow), which are
// not correctly rounded alike: glibc's, MinGW-w64's own and msvcrt.dll's
// can each give another last bit, and so can the resampler's samples
// before them. The 8-bit samples almost always lose it, but not where a
// sample is exactly 0 on one build, which stays silence here, and a speck
// on another, which is shaped as sound; nor where a sample falls on the
// 8-bit grid on one build and a step off it on another. Then the dither
// of every sample after it shifts (finish.h). So what is promised is what
// the tests show (finish.h says which): the same bytes of the tests'
// recordings on the Linux build and the Windows builds.
#ifndef WZC_PREPARE_VOICE_H_
#define WZC_PREPARE_VOICE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "prepare/limits.h"

namespace prepare {

// The lowest gadget rate that it works at is kVoiceMinRate (limits.h), which
// the command line checks too.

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
