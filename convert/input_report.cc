#include "convert/input_report.h"

#include <cstdio>

#include "convert/flash_image.h"
#include "convert/text.h"

namespace flash {
namespace {

// Chunks listed by the report; the rest are counted.
constexpr std::size_t kChunksListed = 8;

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
    name = info.format == 0 ? "extensible format of unknown sub-format"
                            : name + " (extensible)";
  }
  return name;
}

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
  if (info.block_align != UsualBlockAlign(info)) {
    s += " in frames of " + Grouped(info.block_align) + " bytes";
  }
  return s;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// "" for a file of known length, else the words that make a count from its
// length a lower bound.
std::string AtLeast(const WavInfo& info) {
  return info.length_known ? "" : "at least ";
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

std::string Duration(const WavInfo& info, std::uint64_t frames) {
  return info.has_format && info.sample_rate > 0
             ? Seconds(frames, info.sample_rate)
             : std::string("duration unknown");
}

}  // namespace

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

std::vector<std::string> InputWarnings(const WavInfo& info,
                                       const std::string& name) {
  std::vector<std::string> w;
  const std::string file = Quoted(name);
  const ImageUse use = ComputeImageUse(info);
  if (!info.riff_wave) {
    w.push_back(file +
                " is not a RIFF/WAVE file: its bytes from 44 on are taken "
                "as samples");
  } else if (!info.has_data) {
    w.push_back(file + " has no data chunk (" + info.fault +
                "): its bytes from 44 on are taken as samples");
  }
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
  if (info.has_data && info.data_offset > kHeaderLength) {
    w.push_back(file + " has its samples at byte " +
                Grouped(info.data_offset) + ", not 44: " +
                Plural(use.header_bytes, "header byte is", "header bytes are") +
                " played as sound");
  } else if (info.has_data && info.data_offset < kHeaderLength) {
    w.push_back(file + " has its samples at byte " +
                Grouped(info.data_offset) + ", not 44: its first " +
                Plural(use.skipped_bytes, "sample byte is", "sample bytes are") +
                " left out");
  }
  // The pad byte after an odd-length data chunk alone is one sample's worth
  // and not worth a warning.
  const std::uint64_t pad = info.has_data && info.data_length % 2 == 1 &&
                                    info.data_length == info.data_declared
                                ? 1
                                : 0;
  if (info.has_data && use.trailing_bytes > pad) {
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
    w.push_back(file + " has " + AtLeast(info) +
                Plural(info.file_length, "byte", "bytes") +
                ", the image takes bytes 44 to 21,889: " + AtLeast(info) +
                Plural(use.cut_bytes, "byte is", "bytes are") + " cut");
  }
  return w;
}

std::string InputReport(const WavInfo& info, const std::string& name) {
  const ImageUse use = ComputeImageUse(info);
  std::string r;
  auto line = [&r](const char* label, const std::string& value) {
    char head[24];
    std::snprintf(head, sizeof head, "%-17s", label);
    r += head + value + "\n";
  };

  line("file:", name + ", " + AtLeast(info) +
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
    if (info.chunks.size() > kChunksListed) {
      chunks += ", " + Grouped(info.chunks.size() - kChunksListed) + " more";
    }
    line("chunks:", chunks.empty() ? "none" : chunks);
  }

  if (info.has_format) {
    line("format:", DescribeFormat(info));
  } else if (info.riff_wave) {
    line("format:", "unknown (" +
                        (info.format_fault.empty() ? "no format chunk"
                                                   : info.format_fault) +
                        ")");
  } else {
    line("format:", "unknown");
  }

  if (info.has_data) {
    line("samples start:", "byte " + Grouped(info.data_offset));
    std::string data = Plural(info.data_length, "byte", "bytes");
    if (info.data_declared == 0xFFFFFFFF) {
      data += " (its length is given as unknown, 0xFFFFFFFF)";
    } else if (info.data_declared != info.data_length) {
      data += " of the " + Grouped(info.data_declared) +
              " its header claims";
    }
    line("data chunk:", data);
    line("samples in file:", AtLeast(info) + Grouped(use.file_frames) + " (" +
                                 Duration(info, use.file_frames) + ")");
  } else {
    line("samples start:",
         (info.riff_wave ? "not found (" + info.fault + ")" : "unknown") +
             "; the image takes bytes from 44 on");
  }

  if (use.taken == 0) {
    line("image takes:", "no input bytes: the input ends before byte 44");
  } else {
    line("image takes:", Plural(use.taken, "input byte", "input bytes") +
                             " as samples, bytes 44 to " +
                             Grouped(kHeaderLength + use.taken - 1));
  }
  if (info.has_data) {
    line("  header bytes:", Grouped(use.header_bytes));
    line("  after samples:", Grouped(use.trailing_bytes));
    if (use.skipped_bytes > 0) {
      line("  left out:", Plural(use.skipped_bytes, "sample byte", "sample bytes") +
                              " before byte 44");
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
  if (info.has_format && info.sample_rate > 0) {
    line("image plays:", Grouped(kSampleCount) + " samples, " +
                             Seconds(kSampleCount, info.sample_rate) + " at " +
                             Grouped(info.sample_rate) + " Hz");
  } else {
    line("image plays:", Grouped(kSampleCount) + " samples (rate unknown)");
  }

  std::vector<std::string> warnings = InputWarnings(info, name);
  line("warnings:", warnings.empty() ? "none" : Grouped(warnings.size()));
  for (const std::string& w : warnings) r += "  " + w + "\n";
  return r;
}

}  // namespace flash
