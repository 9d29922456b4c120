/*
 * Puts into words what a parsed input file holds and what the image makes of it. InputReport works
 * out the ImageUse, passes it with the WavInfo through the Tell functions, which append to one
 * ReportLines in the order of the printed lines, and ends with the list from InputWarnings.
 * InputWarnings can also be called alone and works out its own ImageUse. The flags riff_wave,
 * has_format, has_data and length_known decide which fields are worth printing, so they are tested
 * before the fields they cover. The small helpers at the top keep the wording of counts, rates and
 * durations the same in both.
 */
#include "convert/input_report.h"

#include <cmath>
#include <cstdio>

#include "convert/flash_image.h"
#include "convert/text.h"

namespace flash {
namespace {

// Chunks listed by the report; the rest are counted.
constexpr std::size_t kChunksListed = 8;

// The name comes from info.format; for an extensible file that is the sub-format, and the name
// gets a suffix, as in "IEEE float (extensible)". A code without a name here is shown in
// hexadecimal.
std::string FormatName(const WavInfo& info) {
  std::string name;
  switch (info.format) {
    case 0x0001: name = "PCM"; break;
    case 0x0002: name = "ADPCM"; break;
    case 0x0003: name = "IEEE float"; break;
    case 0x0006: name = "A-law"; break;
    case 0x0007: name = "mu-law"; break;
    case 0x0011: name = "IMA ADPCM"; break;
    case 0x0055: name = "MPEG layer 3"; break;
    default: {
      char code[32];
      std::snprintf(code, sizeof code, "format 0x%04X",
                    info.format_tag == kFormatExtensible ? info.format
                                                         : info.format_tag);
      name = code;
    }
  }
  if (info.format_tag == kFormatExtensible) {
    // Sub-format 0 replaces the "format 0x0000" made above, which would tell the reader nothing.
    name = info.format == 0 ? "extensible format of unknown sub-format"
                            : name + " (extensible)";
  }
  return name;
}

// The bytes of a frame when each channel's sample is rounded up to whole bytes: 12-bit stereo
// gives 2 * ((12 + 7) / 8) = 4. A header with another block_align has its frame size spelled out.
std::uint64_t UsualBlockAlign(const WavInfo& info) {
  return std::uint64_t{info.channels} *
         ((std::uint64_t{info.bits_per_sample} + 7) / 8);
}

// "16-bit stereo PCM", for warnings.
std::string ShortFormat(const WavInfo& info) {
  std::string s = std::to_string(info.bits_per_sample) + "-bit ";
  if (info.channels == 1) {
    s += "mono";
  } else if (info.channels == 2) {
    s += "stereo";
  } else {
    s += std::to_string(info.channels) + "-channel";
  }
  s += " " + FormatName(info);
  // For example, 24-bit stereo usually takes 6 bytes a frame; with a block_align of 8 the text
  // ends "in frames of 8 bytes".
  if (info.block_align != UsualBlockAlign(info)) {
    s += " in frames of " + Grouped(info.block_align) + " bytes";
  }
  return s;
}

// "" for a file of known length, else the words that make a count from its
// length a lower bound.
std::string AtLeast(const WavInfo& info) {
  return info.length_known ? "" : "at least ";
}

// The words may carry a verb, as in "header byte is" and "header bytes are", so that a sentence
// agrees with its count. Zero takes the plural.
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

// "44" and "21,889": the first and the last input byte the image can take.
std::string FirstByte() { return Grouped(kHeaderLength); }
// kInputBytesUsed is a count and offsets start at 0, hence the 1 less.
std::string LastByte() { return Grouped(kInputBytesUsed - 1); }

// "2.76 times too slow" for a file at `file_hz` played at `played_hz`.
std::string SpeedFactor(double file_hz, double played_hz) {
  // The larger rate is divided by the smaller, so the factor is never below 1 and the words give
  // the direction: 22,050 Hz played at 8,000 Hz is 2.756, "2.76 times too slow". Both rates must
  // be above 0.
  const bool slow = file_hz > played_hz;
  const double f = slow ? file_hz / played_hz : played_hz / file_hz;
  // Near 1, a third decimal keeps it from reading "1.00 times".
  char factor[32];
  // So 8,040 Hz against 8,000 Hz reads "1.005 times", where two decimals could hide the
  // difference.
  std::snprintf(factor, sizeof factor, f < 1.095 ? "%.3f" : "%.2f", f);
  return std::string(factor) + (slow ? " times too slow" : " times too fast");
}

// The rate of a file differs from the gadget's when it is not that rate
// rounded to whole hertz, as a WAV header holds it.
bool RateDiffers(const WavInfo& info, const GadgetRate& gadget) {
  // A gadget at 651.04 Hz agrees with a header of 651, which is 0.04 away, but not with one of
  // 652. The test for a rate above 0 also keeps SpeedFactor from dividing by a header's 0.
  return info.has_format && info.sample_rate > 0 &&
         std::fabs(info.sample_rate - gadget.hz) > 0.5;
}

// Without a usable format chunk, or with a rate of 0, there is nothing to divide the frames by.
std::string Duration(const WavInfo& info, std::uint64_t frames) {
  return info.has_format && info.sample_rate > 0
             ? Seconds(frames, info.sample_rate)
             : std::string("duration unknown");
}

// The lines of the report: "label: value", the values lined up.
struct ReportLines {
  std::string text;

  // Pads the label to 17 columns. The longest labels in use have 16 characters, which leaves one
  // space; a label over 17 would push its value out of line, and one over 23 would be cut by the
  // buffer.
  void operator()(const char* label, const std::string& value) {
    char head[24];
    std::snprintf(head, sizeof head, "%-17s", label);
    text += head + value + "\n";
  }
};

// What the file is: its name and length, its container and chunks.
void TellTheFile(ReportLines& line, const WavInfo& info,
                 const std::string& name) {
  line("file:", Escaped(name) + ", " + AtLeast(info) +
                    Plural(info.file_length, "byte", "bytes") +
                    (info.length_known ? "" : " (not a regular file)"));
  line("container:", info.riff_wave ? "RIFF/WAVE" : "not RIFF/WAVE");
  if (info.riff_wave) {
    std::string chunks;
    for (std::size_t i = 0; i < info.chunks.size() && i < kChunksListed; ++i) {
      const ChunkInfo& c = info.chunks[i];
      if (i > 0) chunks += ", ";
      chunks += QuotedId(c.id) + " at " + Grouped(c.offset) + " (" +
                Plural(c.length, "byte", "bytes") + ")";
    }
    // With 11 chunks, eight are listed and the line ends ", 3 more".
    if (info.chunks.size() > kChunksListed) {
      chunks += ", " + Grouped(info.chunks.size() - kChunksListed) + " more";
    }
    line("chunks:", chunks.empty() ? "none" : chunks);
  }
}

// The format chunk's contents, or why there are none.
void TellTheFormat(ReportLines& line, const WavInfo& info) {
  if (info.has_format) {
    line("format:", DescribeFormat(info));
  } else if (info.riff_wave) {
    // An empty format_fault means that no format chunk was found; otherwise it says what is wrong
    // with the one there is.
    line("format:", "unknown (" +
                        (info.format_fault.empty() ? "no format chunk"
                                                   : info.format_fault) +
                        ")");
  } else {
    line("format:", "unknown");
  }
}

// Where the samples start, how long the data chunk is and how many
// samples the file holds; without a data chunk, where the image reads from.
void TellWhereTheSamplesAre(ReportLines& line, const WavInfo& info,
                            const ImageUse& use) {
  if (info.has_data) {
    line("samples start:", "byte " + Grouped(info.data_offset));
    std::string data = Plural(info.data_length, "byte", "bytes");
    // Tested before the comparison below, since this value stands for an unknown length and would
    // otherwise be printed as a claim of 4,294,967,295 bytes.
    if (info.data_declared == 0xFFFFFFFF) {
      data += " (its length is given as unknown, 0xFFFFFFFF)";
    } else if (info.data_declared != info.data_length) {
      data += " of the " + Grouped(info.data_declared) +
              " its header claims";
    }
    line("data chunk:", data);
    // When the file's length is not known, the count covers only what is known of it, so AtLeast
    // marks it as a lower bound.
    line("samples in file:", AtLeast(info) + Grouped(use.file_frames) + " (" +
                                 Duration(info, use.file_frames) + ")");
  } else {
    line("samples start:",
         (info.riff_wave ? "not found (" + info.fault + ")" : "unknown") +
             "; the image takes bytes from " + FirstByte() + " on");
  }
}

// The input bytes the image takes, what of them is not sound, what is cut
// and what is filled with silence, and how much of the file's sound it
// holds.
void TellWhatTheImageTakes(ReportLines& line, const WavInfo& info,
                           const ImageUse& use) {
  // Handled apart because the range below would run backwards, "bytes 44 to 43". With all 21,846
  // bytes taken it reads "bytes 44 to 21,889".
  if (use.taken == 0) {
    line("image takes:",
         "no input bytes: the input ends before byte " + FirstByte());
  } else {
    line("image takes:", Plural(use.taken, "input byte", "input bytes") +
                             " as samples, bytes " + FirstByte() + " to " +
                             Grouped(kHeaderLength + use.taken - 1));
  }
  // Only a data chunk tells samples from other bytes. Without one the split into header, samples
  // and trailing bytes is left out, and the cut is counted in bytes instead of samples.
  if (info.has_data) {
    line("  header bytes:", Grouped(use.header_bytes));
    line("  after samples:", Grouped(use.trailing_bytes));
    if (use.skipped_bytes > 0) {
      line("  left out:", Plural(use.skipped_bytes, "sample byte", "sample bytes") +
                              " before byte " + FirstByte());
    }
    line("  cut:", AtLeast(info) + Plural(use.cut_frames, "sample", "samples") +
                       (use.cut_frames > 0
                            ? " (" + Duration(info, use.cut_frames) + ")"
                            : ""));
  } else {
    line("  cut:", AtLeast(info) + Plural(use.cut_bytes, "byte", "bytes"));
  }
  line("  silence:", Plural(use.padded, "sample", "samples"));
  if (info.has_data) {
    line("image holds:", Grouped(use.image_frames) + " of its samples (" +
                             Duration(info, use.image_frames) + ")");
  }
}

// How long the image plays: at the gadget's rate when it is given, else at
// the file's.
void TellHowTheImagePlays(ReportLines& line, const WavInfo& info,
                          const std::optional<GadgetRate>& gadget) {
  // The gadget's rate goes before the file's, because its clock and not the WAV header sets how
  // fast the samples are played.
  if (gadget) {
    // The clock is added only if the rate was given by one: 12,288,000 Hz gives "8,000 Hz, the
    // gadget's rate (clock 12,288,000 Hz)".
    line("image plays:",
         Grouped(kSampleCount) + " samples, " +
             Seconds(static_cast<double>(kSampleCount) / gadget->hz) +
             " at " + DescribeRate(gadget->hz) + ", the gadget's rate" +
             (gadget->clock_hz
                  ? " (clock " + Grouped(*gadget->clock_hz) + " Hz)"
                  : ""));
  } else if (info.has_format && info.sample_rate > 0) {
    line("image plays:", Grouped(kSampleCount) + " samples, " +
                             Seconds(kSampleCount, info.sample_rate) + " at " +
                             Grouped(info.sample_rate) + " Hz");
  } else {
    line("image plays:", Grouped(kSampleCount) + " samples (rate unknown)");
  }
}

}  // namespace

// Reads the format fields as they are, so call it only when has_format is set, as TellTheFormat
// does. A usual file gives "PCM, 1 channel, 8 bits per sample, 8,000 Hz".
std::string DescribeFormat(const WavInfo& info) {
  std::string s = FormatName(info) + ", " +
                  Plural(info.channels, "channel", "channels") + ", " +
                  Plural(info.bits_per_sample, "bit", "bits") +
                  " per sample, " + Grouped(info.sample_rate) + " Hz";
  if (info.block_align != UsualBlockAlign(info)) {
    s += ", frames of " + Plural(info.block_align, "byte", "bytes");
  }
  return s;
}

// Returns one sentence for each thing that will not sound as the file intends, or an empty list.
// The groups of tests below are independent, so a file can collect several warnings; within a
// group, else-if keeps a file from getting two for the same cause.
std::vector<std::string> InputWarnings(
    const WavInfo& info, const std::string& name,
    const std::optional<GadgetRate>& gadget) {
  std::vector<std::string> w;
  const std::string file = Quoted(name);
  const ImageUse use = ComputeImageUse(info);
  if (!info.riff_wave) {
    w.push_back(file + " is not a RIFF/WAVE file: its bytes from " +
                FirstByte() + " on are taken as samples");
  } else if (!info.has_data) {
    w.push_back(file + " has no data chunk (" + info.fault +
                "): its bytes from " + FirstByte() +
                " on are taken as samples");
  }
  // Both format warnings need riff_wave: for any other file the first warning already says that
  // its bytes are taken as samples.
  if (info.riff_wave && !info.has_format) {
    w.push_back(file + " has no usable format chunk" +
                (info.format_fault.empty() ? ""
                                           : " (" + info.format_fault + ")") +
                ": its samples are taken as 8-bit mono PCM");
  } else if (info.riff_wave && !IsEightBitMonoPcm(info)) {
    w.push_back(file + " is " + ShortFormat(info) +
                ", not 8-bit mono PCM: its bytes are taken as 8-bit mono "
                "samples");
  }
  // Samples at byte 44 exactly need no warning. If they start at byte 58, bytes 44 to 57 go into
  // the image ahead of them; if they start at byte 40, the four before byte 44 are lost.
  if (info.has_data && info.data_offset > kHeaderLength) {
    w.push_back(file + " has its samples at byte " +
                Grouped(info.data_offset) + ", not " + FirstByte() + ": " +
                Plural(use.header_bytes, "header byte is", "header bytes are") +
                " played as sound");
  } else if (info.has_data && info.data_offset < kHeaderLength) {
    w.push_back(file + " has its samples at byte " +
                Grouped(info.data_offset) + ", not " + FirstByte() +
                ": its first " +
                Plural(use.skipped_bytes, "sample byte is", "sample bytes are") +
                " left out");
  }
  // The pad byte (0, as writers leave it) is a full-scale step away from
  // silence: one sample, but a click, and the first of the bytes after the
  // samples.
  const bool pad = PadBytePlayed(info);
  // A pad byte equal to the fill value makes no click. An empty pad_value compares unequal to it,
  // so an unknown value is warned of too, without the number. Reading pad_offset here relies on
  // PadBytePlayed being true only when it is set.
  if (pad && info.pad_value != kFillValue) {
    w.push_back(file + " has an odd number of sample bytes: the pad byte " +
                "after them (byte " + Grouped(*info.pad_offset) +
                (info.pad_value ? ", value " + Grouped(*info.pad_value) : "") +
                ") is played as a click");
  }
  // A pad byte counts among the trailing bytes, so one alone is left to the warning above. When
  // more follow, the count given here includes it.
  if (info.has_data && use.trailing_bytes > (pad ? 1u : 0u)) {
    w.push_back(file + " has " +
                Plural(use.trailing_bytes, "byte", "bytes") +
                " after its samples that the image plays as sound");
  }
  if (use.cut_bytes > 0 && info.has_data) {
    w.push_back(file + " holds " + AtLeast(info) +
                Plural(use.file_frames, "sample", "samples") +
                ", the image takes " + Grouped(use.image_frames) + ": " +
                AtLeast(info) + Grouped(use.cut_frames) + " (" +
                Duration(info, use.cut_frames) + ") are cut");
  } else if (use.cut_bytes > 0) {
    // For a file of 100,000 bytes without a data chunk, the image takes bytes 44 to 21,889, and
    // the 78,110 after them are cut.
    w.push_back(file + " has " + AtLeast(info) +
                Plural(info.file_length, "byte", "bytes") +
                ", the image takes bytes " + FirstByte() + " to " +
                LastByte() + ": " + AtLeast(info) +
                Plural(use.cut_bytes, "byte is", "bytes are") + " cut");
  }
  // Without a gadget rate there is nothing to compare the file's with, so no warning is given.
  if (gadget && RateDiffers(info, *gadget)) {
    w.push_back(file + " is recorded at " + Grouped(info.sample_rate) +
                " Hz, played at " + DescribeRate(gadget->hz) + ": " +
                SpeedFactor(info.sample_rate, gadget->hz));
  }
  return w;
}

std::string InputReport(const WavInfo& info, const std::string& name,
                        const std::optional<GadgetRate>& gadget) {
  const ImageUse use = ComputeImageUse(info);
  ReportLines line;
  TellTheFile(line, info, name);
  TellTheFormat(line, info);
  TellWhereTheSamplesAre(line, info, use);
  TellWhatTheImageTakes(line, info, use);
  TellHowTheImagePlays(line, info, gadget);

  std::vector<std::string> warnings = InputWarnings(info, name, gadget);
  line("warnings:", warnings.empty() ? "none" : Grouped(warnings.size()));
  // Appended to the text directly, since a warning is a whole sentence and has no label to line
  // up; the line above gives their number.
  for (const std::string& w : warnings) line.text += "  " + w + "\n";
  return line.text;
}

}  // namespace flash
