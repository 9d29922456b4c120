// The raised cosine of the fades (finish.h), the same on every platform.
//
// The fades were computed with the C library's cos, whose last bit is not
// the same on every system: glibc's differs from MinGW-w64's, and on
// x86-64 glibc's own differs between processors with FMA and without (464
// of the 1,844,160 values below). A gain one step off changes a sample of
// the image only where the faded sample lies that close to a rounding
// edge, but then it does. So the cosine here is the program's own: IEEE
// double arithmetic alone (a double-double Taylor series), correctly
// rounded; and where the cosine that made the images before
// (glibc 2.36's on x86-64 with FMA, the Linux build's) was not correctly
// rounded and the gain came out other for it, a table (fade_table.h,
// made by make-fade-table) gives that cosine's value instead. Every fade
// of 1 to kLongestTabledFade samples, so every fade of a gadget rate up to
// 192,000 Hz, the highest wav2flash prepares at, is as the Linux build
// made it before, on every build.
#ifndef WZC_PREPARE_FADE_H_
#define WZC_PREPARE_FADE_H_

#include <cstddef>

namespace prepare {

// 10 ms at 192,000 Hz. A longer fade (a higher rate, through the library
// alone) takes the correctly rounded cosine throughout.
inline constexpr std::size_t kLongestTabledFade = 1920;

// 0.5 - 0.5 cos(pi t) at t = (k + 0.5) / length, for k < length, with t
// and pi t rounded as doubles are: what 0.5 - 0.5 * std::cos(pi * t) gave
// on the Linux build before.
double FadeCurve(std::size_t k, std::size_t length);

// cos(a) for 0 <= a <= pi, rounded to the nearest double: correctly
// rounded at every point of the fades (checked against a quad-precision
// cosine), and within 2^-100 of the true value before the rounding
// elsewhere.
double Cosine(double a);

}  // namespace prepare

#endif  // WZC_PREPARE_FADE_H_
