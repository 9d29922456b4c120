// The chip commands: --write-chip, --read-chip and --verify -p, on the chip
// that wav2flash-chip reads and writes through libflashrom
// (chip_program.h). All that judges what a chip holds is here, with the
// image check and the decoder of convert/ and the output guard's rules:
// the chip program only finds, reads and writes. A build without
// libflashrom has chip_absent.cc instead.
//
// --write-chip reads the chip first and writes over it only what the output
// guard would replace of a file (nothing but 0xFF, or an earlier image),
// anything else only with -f, and then only once two reads of it agree and
// they are saved; only the regions that change are written, and the chip is
// read back and compared with the image at the end.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/protocol.h"
#include "cli/chip_program.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/destination.h"
#include "cli/paths.h"
#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/conversion.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/image_check.h"
#include "convert/input_file.h"
#include "convert/output_file.h"
#include "convert/text.h"

namespace fs = std::filesystem;

namespace wav2flash {
namespace {

using flash::Grouped;
using flash::Offset;
using flash::Quoted;

constexpr int kStopped = 130;  // as the shell tells a death by SIGINT

// A chip's size as people give it: "4 MiB", "512 KiB", else in bytes.
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return Grouped(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return Grouped(bytes >> 10) + " KiB";
  return Grouped(bytes) + " bytes";
}

// "sample 5", or "in the padding" past the image.
std::string Where(std::uint64_t offset) {
  if (offset >= flash::kImageSize) return "in the padding";
  return "sample " + Grouped(offset / flash::kBytesPerSlot);
}

// Bytes in memory as a file to read, for the image check.
class MemoryInput : public flash::InputStream {
 public:
  explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> Length() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The image as the conversion writes it, kept in memory.
class MemorySink : public flash::ByteSink {
 public:
  explicit MemorySink(std::vector<std::uint8_t>* out) : out_(out) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
  }

 private:
  std::vector<std::uint8_t>* out_;
};

// What a chip holds, in the words of the output guard and of --decode.
struct Holding {
  enum class Kind {
    kErased,  // every byte 0xFF
    kImage,   // an image throughout, padded or not, as the guard replaces
    kOther,   // anything else
  };
  Kind kind = Kind::kOther;
  // To follow the chip's name: "is erased: all 4,194,304 bytes are 0xFF",
  // "holds an image", "holds other data: ...".
  std::string words;
};

Holding WhatItHolds(std::span<const std::uint8_t> contents) {
  using Verdict = flash::ImageCheck::Verdict;
  if (flash::IsErased(contents)) {
    return {Holding::Kind::kErased,
            "is erased: all " + Grouped(contents.size()) + " bytes are 0xFF"};
  }
  MemoryInput in(contents);
  const flash::ImageCheck check = flash::CheckImage(in);
  const std::uint64_t at = check.first_fault;
  switch (check.verdict) {
    case Verdict::kImage:
      return {Holding::Kind::kImage,
              contents.size() > flash::kImageSize
                  ? "holds an image padded to " + Grouped(contents.size()) + " bytes"
                  : std::string("holds an image")};
    case Verdict::kDamaged:
      return {Holding::Kind::kOther,
              "holds an image damaged at byte " + Offset(at) + ", " + Where(at)};
    case Verdict::kImageUpTo:
      return {Holding::Kind::kOther,
              "holds an image up to byte " + Offset(at) + ", and other data from there on"};
    case Verdict::kNotChipSize:
      return {Holding::Kind::kOther, "holds no image: it has " + Grouped(contents.size()) +
                                         " bytes, fewer than the " +
                                         Grouped(flash::kImageSize) + " of an image"};
    case Verdict::kNotImage:
      break;
  }
  // How much of it is neither a PWM period nor erased, period by period.
  std::uint64_t other = 0;
  for (std::size_t p = 0; p + flash::kBytesPerPeriod <= contents.size();
       p += flash::kBytesPerPeriod) {
    const std::span<const std::uint8_t> period = contents.subspan(p, flash::kBytesPerPeriod);
    if (!flash::ReadPeriod(period.data()).well_formed && !flash::IsErased(period)) {
      other += flash::kBytesPerPeriod;
    }
  }
  return {Holding::Kind::kOther, "holds other data: " + Grouped(other) + " of its " +
                                     Grouped(contents.size()) +
                                     " bytes are neither PWM periods nor erased"};
}

// How `got` differs from `wanted`, byte for byte.
struct Difference {
  std::uint64_t bytes = 0;
  std::uint64_t first = 0;
};

Difference Compare(std::span<const std::uint8_t> got, std::span<const std::uint8_t> wanted) {
  Difference d;
  for (std::size_t i = 0; i < got.size() && i < wanted.size(); ++i) {
    if (got[i] == wanted[i]) continue;
    if (d.bytes++ == 0) d.first = i;
  }
  return d;
}

// ": 2 bytes differ, the first at byte 65,536 (0x10000), sample 341".
std::string Differ(const Difference& d) {
  return ": " + Grouped(d.bytes) + (d.bytes == 1 ? " byte differs" : " bytes differ") +
         ", the first at byte " + Offset(d.first) + ", " + Where(d.first);
}

// Where the work stands, on a terminal only, rewritten in place as
// "writing the chip: 1.5 / 4.0 MiB"; the line is ended when the work is.
class Progress {
 public:
  Progress(std::string what, std::uint64_t total)
      : shown_(StandardErrorIsTerminal()), what_(std::move(what)), total_(total) {
    At(0);
  }
  ~Progress() {
    if (!last_.empty()) WriteStandardError("\n");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void At(std::uint64_t done) {
    if (!shown_) return;
    const std::string now = "\r" + what_ + ": " + MiB(done) + " / " + MiB(total_) + " MiB";
    if (now != last_) WriteStandardError(now);
    last_ = now;
  }

 private:
  // Tenths, cut, so that the whole is shown only at the end.
  static std::string MiB(std::uint64_t bytes) {
    const std::uint64_t tenths = bytes * 10 / (1u << 20);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }

  bool shown_;
  std::string what_;
  std::uint64_t total_;
  std::string last_;
};

// The programmer's device in flashrom's parameters ("dev=/dev/ttyUSB0:115200"
// gives "/dev/ttyUSB0"), or "" for a programmer found on USB.
std::string DeviceOf(const std::string& programmer) {
  const std::size_t colon = programmer.find(':');
  if (colon == std::string::npos) return "";
  const std::string parameters = programmer.substr(colon + 1);
  for (std::size_t at = 0; at <= parameters.size();) {
    const std::size_t end = std::min(parameters.find(',', at), parameters.size());
    const std::string p = parameters.substr(at, end - at);
    if (p.rfind("dev=", 0) == 0) return p.substr(4, p.find(':') - 4);
    at = end + 1;
  }
  return "";
}

// What to check when the programmer cannot be started: of its device, or
// of one on USB (the platform's words, chip_program.h).
std::string ProgrammerAdvice(const std::string& programmer, const std::string& name) {
  const std::string device = DeviceOf(programmer);
  if (device.empty() && name == "dummy") return "";
  return AdviceOnDevice(device);
}

// A chip command's talk with wav2flash-chip: the chip found, and
// flashrom's messages. Its warnings are told as warnings, once each, unless
// -q; its errors are kept for the failure of the request they came with,
// and told as warnings where the request went well.
class Session {
 public:
  Session(const Options& o, const std::string& flag) : o_(o), program_(flag) {}

  // "" when the chip is found, else why not.
  std::string Probe() {
    probed_ = program_.Probe(o_.programmer, o_.chip);
    Conclude(probed_.outcome != chip::Probed::Outcome::kFound);
    const std::string flashrom = errors();
    const std::string on = " on the programmer " + Quoted(o_.programmer);
    using Outcome = chip::Probed::Outcome;
    switch (probed_.outcome) {
      case Outcome::kFound:
        return "";
      case Outcome::kNoProgrammer: {
        const std::string advice = ProgrammerAdvice(o_.programmer, probed_.programmer);
        return "cannot start the programmer " + Quoted(o_.programmer) + flashrom +
               (advice.empty() ? "" : "; " + advice);
      }
      case Outcome::kNoChip:
        return (o_.chip.empty() ? "no chip answers" : "no chip " + Quoted(o_.chip) + " answers") +
               on + flashrom +
               ": check the clip or the socket, its wires and the chip's power";
      case Outcome::kSeveralChips: {
        std::string names;
        for (std::size_t i = 0; i < probed_.candidates.size(); ++i) {
          names += (i == 0 ? "" : i + 1 < probed_.candidates.size() ? ", " : " and ") +
                   Quoted(probed_.candidates[i]);
        }
        return "several chip definitions match the chip" + on + ": " + names +
               ": give the one that names it with --chip" +
               (probed_.candidates.empty() ? ""
                                           : ", as --chip " + Quoted(probed_.candidates[0]));
      }
      case Outcome::kUnknownProgrammer: {
        std::string names;
        for (const std::string& name : probed_.candidates) {
          names += (names.empty() ? "" : ", ") + name;
        }
        // A name that this build of flashrom lacks: on Windows, those of
        // Linux alone too (linux_spi).
        return Quoted(probed_.programmer) + " is no programmer of this build of flashrom" +
               (names.empty() ? "" : ": give one of " + names);
      }
      case Outcome::kUnknownName:
        return "flashrom knows no chip " + Quoted(o_.chip) +
               ": give its name as flashrom has it ('flashrom -L' lists them)";
      case Outcome::kFailed:
        break;
    }
    return "cannot look for a chip" + on + flashrom;
  }

  const chip::Probed& chip() const { return probed_; }
  // "the chip SST25VF032B", as the messages name it.
  std::string Name() const { return "the chip " + probed_.name; }

  // Reads [offset, offset + into.size()) of the chip into `into`, with its
  // progress shown as `what`. Failed: flashrom's errors in errors().
  chip::Done Read(std::uint64_t offset, std::span<std::uint8_t> into, const std::string& what) {
    Progress progress(what, into.size());
    const chip::Done done =
        program_.Read(offset, into.size(), [&](const chip::Region& r) {
          if (r.offset < offset || r.offset - offset > into.size() ||
              r.bytes.size() > into.size() - (r.offset - offset)) {
            throw ChipProgramError("the chip program answered a read with bytes it "
                                   "was not asked for");
          }
          std::copy(r.bytes.begin(), r.bytes.end(),
                    into.begin() + static_cast<std::ptrdiff_t>(r.offset - offset));
          progress.At(r.offset - offset + r.bytes.size());
        });
    Conclude(done.outcome == chip::Done::Outcome::kFailed);
    return done;
  }

  // Writes `image` over the chip that holds `reference`; `changed` counts
  // the regions written.
  chip::Done Write(const std::vector<std::uint8_t>& image,
                   const std::vector<std::uint8_t>& reference, std::uint64_t* changed) {
    Progress progress("writing the chip", image.size());
    const chip::Done done = program_.Write(image, reference, [&](const chip::Written& w) {
      if (w.changed) ++*changed;
      progress.At(w.offset + w.length);
    });
    Conclude(done.outcome == chip::Done::Outcome::kFailed);
    return done;
  }

  // flashrom's errors of the last request that failed, to follow what
  // failed: "" or "; flashrom says: <line>; <line>".
  std::string errors() const {
    std::string text;
    for (const std::string& e : errors_) text += (text.empty() ? "; flashrom says: " : "; ") + e;
    return text;
  }

  // The program ended, the programmer shut down.
  void Finish() { program_.Finish(); }

 private:
  // Tells flashrom's new warnings, and keeps its errors for errors().
  void TakeMessages() {
    errors_.clear();
    for (const chip::Log& line : program_.TakeMessages()) {
      std::string text = line.text;
      if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
      while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
      // What the message it comes with says already (that the programmer
      // did not start, what the chip holds now), and flashrom's asking for
      // reports to its developers.
      if (text.empty() || text == "Programmer initialization failed" ||
          text.find("unknown state") != std::string::npos ||
          text.find("Please report") != std::string::npos ||
          text.find("flashrom.org") != std::string::npos) {
        continue;
      }
      if (line.level == 0) {
        // Once each, as a write tries one way after another.
        if (std::find(errors_.begin(), errors_.end(), text) == errors_.end()) {
          errors_.push_back(text);
        }
      } else if (line.level == 1) {
        Warn(text);
      }
    }
  }

  void Warn(const std::string& text) {
    if (!o_.quiet && told_.insert(text).second) {
      WriteStandardError("wav2flash: warning: flashrom: " + text + "\n");
    }
  }

  // The errors of a request that went well were none of the user's
  // concern, but are told all the same, as warnings.
  void Conclude(bool failed) {
    TakeMessages();
    if (failed) return;
    for (const std::string& e : errors_) Warn(e);
    errors_.clear();
  }

  const Options& o_;
  ChipProgram program_;
  chip::Probed probed_;
  std::vector<std::string> errors_;
  std::set<std::string> told_;
};

// The chip found for a command that needs at least an image's room on it:
// "" or why not.
std::string RoomFor(const Session& s) {
  const std::uint64_t size = s.chip().size;
  if (size < flash::kImageSize) {
    return s.Name() + " holds " + SizeText(size) + "; an image needs " +
           SizeText(flash::kImageSize);
  }
  const std::uint64_t largest = std::min(flash::kLargestChip, chip::kLargestChip);
  if (size > largest || !flash::IsChipSize(size)) {
    return s.Name() + " holds " + SizeText(size) + "; wav2flash writes chips of " +
           SizeText(flash::kImageSize) + " to " + SizeText(largest) +
           ", in multiples of " + SizeText(flash::kImageSize);
  }
  return "";
}

// Why the chip cannot be written, as its status register protects it
// under a lock that flashrom cannot undo; "" when it can be. (A protection
// without a lock flashrom lifts for each write and sets again after it.)
std::string Protected(const Session& s, const std::string& programmer) {
  const chip::Protection& p = s.chip().protection;
  if (!p.known || p.mode == 0 || p.length == 0 || p.start >= s.chip().size) return "";
  const std::string range = "bytes " + Grouped(p.start) + " to " +
                            Grouped(std::min(p.start + p.length, s.chip().size) - 1);
  const std::string lift = "lift it with 'flashrom -p " + programmer + " --wp-disable'";
  const std::string how = p.mode == 1   ? "locked while its WP pin is held low: free the pin, then " + lift
                          : p.mode == 2 ? "locked until its power is cut: cut it, then " + lift
                                        : "locked for good: it cannot be written again";
  return s.Name() + " is write-protected: its status register protects its " + range +
         " and is " + how + "; nothing was changed";
}

// A new file for the backup of what the chip held, in the current folder:
// the chip's name and the time, as "SST25VF032B-20260104-101900.bin",
// with "-2", "-3", ... after the time where such a file is there already.
std::string BackupName(const std::string& chip_name) {
  std::string name;
  for (char c : chip_name.substr(0, chip_name.find('/'))) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
  const std::string stem = name + "-" + when;
  for (int n = 1;; ++n) {
    std::string tried = stem;
    if (n > 1) tried.append("-").append(std::to_string(n));
    tried += ".bin";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(PathOfName(tried), ec))) return tried;
  }
}

// Where the backup goes: a new file at `path`, never one that is there
// (not even an earlier image), nor a descriptor; nullopt and why not.
std::optional<flash::OutputTarget> BackupTarget(const Options& o, const std::string& path,
                                                std::string* why) {
  Options backup = o;
  backup.force = true;  // the rule below stands in for the guard's
  backup.files = {kStandardStream, path};
  OutputDecision d = DecideOutput(backup, "the backup");
  std::error_code ec;
  if (d.target.sink) {
    *why = "the backup is written to a file: give --backup a file's name";
  } else if (!d.refusal.empty()) {
    *why = d.refusal;
  } else if (fs::exists(fs::symlink_status(PathOfName(path), ec))) {
    *why = Quoted(path) + " is there already: a backup is written only to a new "
                          "file; give --backup another name";
  } else {
    d.target.may_replace = [path](flash::InputStream*) {
      return Quoted(path) + " came while the backup was made: a backup is written "
                            "only to a new file";
    };
    return std::move(d.target);
  }
  return std::nullopt;
}

// The image to write, made before the chip is touched: that of an image
// file as it is (its first kImageSize bytes), or the --fit image of a
// recording (in a build without preparing, the image of the file's bytes
// as they are), its warnings weighed first.
struct ImageToWrite {
  std::vector<std::uint8_t> image;  // kImageSize bytes
  // How the messages call it: "the --fit image of 'song.wav'", "the image
  // 'song.bin'".
  std::string called;
};

// Whether `path` is an image file, and what kind of one: nullopt for a
// recording.
std::optional<flash::ImageCheck::Verdict> ImageVerdict(const std::string& path) {
  using Verdict = flash::ImageCheck::Verdict;
  std::error_code ec;
  if (path == kStandardStream || !fs::is_regular_file(PathOfName(path), ec)) {
    return std::nullopt;
  }
  const Verdict v = flash::CheckImage(*flash::OpenInputFile(path)).verdict;
  if (v == Verdict::kNotChipSize || v == Verdict::kNotImage) return std::nullopt;
  return v;
}

// nullopt, after saying why, when nothing is to be written.
std::optional<ImageToWrite> MakeImage(const Options& o, const std::string& file,
                                      int* status) {
  using Verdict = flash::ImageCheck::Verdict;
  ImageToWrite w;
  if (const std::optional<Verdict> v = ImageVerdict(file)) {
    if (*v != Verdict::kImage) {
      *status = Fail(Quoted(file) + " is an image with faults (--decode tells where): "
                                    "it is not written to a chip; make it again");
      return std::nullopt;
    }
    w.image.resize(flash::kImageSize);
    flash::ReadFileStart(file, w.image);
    w.called = "the image " + Quoted(file);
    return w;
  }
  flash::Conversion c;
  c.input = file;
  std::optional<std::vector<std::uint8_t>> wav;
  std::unique_ptr<flash::InputStream> in;
  if (kHavePrepare) {
    wav = PreparedAsFit(o, file, "--write-chip");
    if (!wav) {
      *status = 1;
      return std::nullopt;
    }
    c.bytes = *wav;
    w.called = "the --fit image of " + Quoted(file);
  } else {
    if (file == kStandardStream) c.stream = (in = StandardInput()).get();
    c.weigh = [&o](const std::vector<std::string>& warnings) {
      return TellWarnings(o, warnings);
    };
    c.gadget = o.Gadget();
    w.called = "the image of " + Quoted(file);
  }
  c.output.path = "the image";
  c.output.sink = std::make_unique<MemorySink>(&w.image);
  if (!flash::ConvertToImage(std::move(c)).written) {
    *status = 1;
    return std::nullopt;
  }
  return w;
}

// The image padded with silence to `size`, as --pad-to pads it.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> image, std::uint64_t size) {
  image.resize(size);
  flash::RenderChipImage({}, flash::kImageSize,
                         std::span(image).subspan(flash::kImageSize));
  return image;
}

// What an interrupt left on the chip, to follow "stopped: ".
std::string NothingWritten(const Session& s) {
  return "nothing was written to " + s.Name();
}

}  // namespace

int WriteToChip(const Options& o) {
  const std::string& file = o.files[0];
  int status = 0;
  CatchInterrupt();
  std::optional<ImageToWrite> made = MakeImage(o, file, &status);
  if (!made) return status;
  std::string why;
  if (o.backup && !BackupTarget(o, *o.backup, &why)) return Fail(why);
  if (Interrupted()) return Fail("stopped: the chip was not touched", kStopped);

  Session s(o, "--write-chip");
  if (std::string no = s.Probe(); !no.empty()) return Fail(no);
  if (std::string no = RoomFor(s); !no.empty()) return Fail(no);
  if (std::string no = Protected(s, o.programmer); !no.empty()) return Fail(no);
  if (Interrupted()) return Fail("stopped: " + NothingWritten(s), kStopped);
  const std::uint64_t size = s.chip().size;
  const std::vector<std::uint8_t> image = Padded(std::move(made->image), size);

  std::vector<std::uint8_t> old(size);
  chip::Done done = s.Read(0, old, "reading the chip");
  if (done.outcome == chip::Done::Outcome::kStopped) {
    return Fail("stopped: " + NothingWritten(s), kStopped);
  }
  if (done.outcome == chip::Done::Outcome::kFailed) {
    return Fail("cannot read " + s.Name() + " at byte " + Offset(done.reached) + s.errors() +
                "; nothing was written to it");
  }
  const Holding held = WhatItHolds(old);
  const bool other = held.kind == Holding::Kind::kOther;
  if (other && !o.force) {
    return Fail(s.Name() + " " + held.words +
                ": it is not replaced without -f (--force), which saves it first");
  }

  // What it held, read twice and saved, before a byte of it is changed.
  std::string backup;
  if (other || o.backup) {
    std::vector<std::uint8_t> again(size);
    done = s.Read(0, again, "reading the chip again");
    if (done.outcome == chip::Done::Outcome::kStopped) {
      return Fail("stopped: " + NothingWritten(s), kStopped);
    }
    if (done.outcome == chip::Done::Outcome::kFailed) {
      return Fail("cannot read " + s.Name() + " at byte " + Offset(done.reached) +
                  s.errors() + "; nothing was written to it");
    }
    if (const Difference d = Compare(again, old); d.bytes > 0) {
      return Fail(s.Name() + " reads differently twice: " + Grouped(d.bytes) +
                  (d.bytes == 1 ? " byte differs" : " bytes differ") +
                  ", the first at byte " + Offset(d.first) +
                  "; check the clip or the socket and its wires; nothing was written to it");
    }
    backup = o.backup.value_or(BackupName(s.chip().name));
    std::optional<flash::OutputTarget> target = BackupTarget(o, backup, &why);
    if (!target) return Fail(why + "; nothing was written to " + s.Name());
    flash::Output saved(std::move(*target));
    saved.Write(old);
    saved.Commit();
    WriteStandardError("wav2flash: saved what " + s.Name() + " held in " + Quoted(backup) +
                       "\n");
  }
  const std::string kept = backup.empty() ? "" : "; what it held is in " + Quoted(backup);
  const std::string before = held.kind == Holding::Kind::kErased ? "erased bytes"
                             : other                            ? "what it held before"
                                                                : "the image it held before";

  std::uint64_t changed = 0;
  done = s.Write(image, old, &changed);
  if (done.outcome == chip::Done::Outcome::kStopped && done.reached == 0) {
    return Fail("stopped: " + NothingWritten(s) + kept, kStopped);
  }
  if (done.outcome == chip::Done::Outcome::kStopped) {
    return Fail("stopped: " + s.Name() + " holds the new image up to byte " +
                    Offset(done.reached) + " and " + before + " from there on" + kept +
                    "; write it again to finish",
                kStopped);
  }
  if (done.outcome == chip::Done::Outcome::kFailed) {
    const std::string failed = "cannot write " + s.Name() + " at byte " +
                               Offset(done.reached) + s.errors();
    // Whether the region it failed on changed, as far as the chip tells.
    const std::uint64_t length = std::min(chip::kRegionSize, size - done.reached);
    std::vector<std::uint8_t> region(length);
    const chip::Done looked = s.Read(done.reached, region, "reading the chip");
    const bool unchanged =
        looked.outcome == chip::Done::Outcome::kDone &&
        std::equal(region.begin(), region.end(),
                   old.begin() + static_cast<std::ptrdiff_t>(done.reached));
    if (unchanged && done.reached == 0) return Fail(failed + "; nothing was changed" + kept);
    const std::string up_to = done.reached == 0 ? "; " : "; it holds the new image up to byte " +
                                                             Offset(done.reached) + ", ";
    if (unchanged) return Fail(failed + up_to + "and " + before + " from there on" + kept);
    const std::uint64_t end = done.reached + length;
    return Fail(failed + up_to + "bytes " + Grouped(done.reached) + " to " + Grouped(end - 1) +
                " hold neither the new image nor " + before +
                (end < size ? ", and from there on " + before : std::string()) + kept +
                "; write it again");
  }

  std::vector<std::uint8_t> back(size);
  done = s.Read(0, back, "checking the chip");
  if (done.outcome == chip::Done::Outcome::kStopped) {
    return Fail("stopped: the image is written to " + s.Name() + ", but it was checked only "
                "up to byte " + Offset(done.reached) + "; check it with --verify -p",
                kStopped);
  }
  if (done.outcome == chip::Done::Outcome::kFailed) {
    return Fail("cannot read " + s.Name() + " back at byte " + Offset(done.reached) +
                s.errors() + "; check it with --verify -p");
  }
  s.Finish();
  if (!o.quiet) {
    const std::uint64_t regions = (size + chip::kRegionSize - 1) / chip::kRegionSize;
    const std::string of = " regions of " + SizeText(chip::kRegionSize) + " of " + s.Name();
    WriteStandardError(
        "wav2flash: note: " +
        (changed == 0 ? s.Name() + " held the image already: nothing was written to it"
         : changed == regions
             ? "all " + Grouped(regions) + of + " were written"
             : Grouped(changed) + " of the " + Grouped(regions) + of +
                   (changed == 1 ? " was" : " were") +
                   " written; the others held the image already") +
        "\n");
  }
  if (const Difference d = Compare(back, image); d.bytes > 0) {
    return Fail(s.Name() + " is not " + made->called + Differ(d) + kept);
  }
  return Print(s.Name() + " is " + made->called + "\n");
}

int ReadFromChip(const Options& o) {
  const std::string& output = o.files[0];
  const std::string recording = o.files.size() > 1 ? o.files[1] : "";
  // As a command whose INPUT is RECORDING (or none) decides its OUTPUT.
  Options writes = o;
  writes.files = {recording.empty() ? kStandardStream : recording, output};
  OutputDecision decided = DecideOutput(writes, "the chip's contents");
  if (!decided.refusal.empty()) return Fail(decided.refusal);
  CatchInterrupt();
  Session s(o, "--read-chip");
  if (std::string no = s.Probe(); !no.empty()) return Fail(no);
  std::vector<std::uint8_t> contents(s.chip().size);
  const chip::Done done = s.Read(0, contents, "reading the chip");
  if (done.outcome == chip::Done::Outcome::kStopped) {
    return Fail("stopped: nothing was written to " + Quoted(output), kStopped);
  }
  if (done.outcome == chip::Done::Outcome::kFailed) {
    return Fail("cannot read " + s.Name() + " at byte " + Offset(done.reached) + s.errors());
  }
  s.Finish();
  flash::Output out(std::move(decided.target));
  out.Write(contents);
  out.Commit();
  // With RECORDING, in --verify's words and statuses.
  if (!recording.empty()) {
    if (std::string no = RoomFor(s); !no.empty()) return Fail(no, 2);
    return VerifyContents(o, contents, s.Name(), recording);
  }
  const std::string told = s.Name() + " " + WhatItHolds(contents).words + "\n";
  if (output == kStandardStream) {
    WriteStandardError("wav2flash: " + told);
    return 0;
  }
  return Print(told);
}

int VerifyChip(const Options& o) {
  constexpr int kCannotTell = 2;
  const std::string& file = o.files[0];
  CatchInterrupt();
  Session s(o, "--verify -p");
  if (std::string no = s.Probe(); !no.empty()) return Fail(no, kCannotTell);
  if (std::string no = RoomFor(s); !no.empty()) return Fail(no, kCannotTell);
  std::vector<std::uint8_t> contents(s.chip().size);
  const chip::Done done = s.Read(0, contents, "reading the chip");
  if (done.outcome == chip::Done::Outcome::kStopped) return Fail("stopped", kStopped);
  if (done.outcome == chip::Done::Outcome::kFailed) {
    return Fail("cannot read " + s.Name() + " at byte " + Offset(done.reached) + s.errors(),
                kCannotTell);
  }
  s.Finish();
  // An image file is compared as it is, padded to the chip's size; any
  // other file as --verify compares a recording.
  if (!ImageVerdict(file)) return VerifyContents(o, contents, s.Name(), file);
  std::vector<std::uint8_t> image(flash::kImageSize);
  flash::ReadFileStart(file, image);
  image = Padded(std::move(image), contents.size());
  if (const Difference d = Compare(contents, image); d.bytes > 0) {
    return Fail(s.Name() + " is not the image " + Quoted(file) + Differ(d));
  }
  return Print(s.Name() + " is the image " + Quoted(file) + "\n") == 0 ? 0 : kCannotTell;
}

}  // namespace wav2flash
