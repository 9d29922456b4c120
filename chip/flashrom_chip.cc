#include "chip/flashrom_chip.h"

// libflashrom's header declares C functions without saying so to C++.
extern "C" {
#include <libflashrom.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace chip {
namespace {

// flashrom has one log callback for the whole process, without a context:
// its messages reach the one FlashromChip through these. flashrom hands a
// line over in pieces ("Found ... flash chip \"X\" (4096 kB, SPI) " and
// "on dummy.\n"), each with its level; a line is told whole, once it ends
// or a piece of another level comes.
LogSink* g_sink = nullptr;
std::string g_line;
std::uint8_t g_level = 0;
// While a probe runs: the lines at the info level, where flashrom names
// each chip definition that matches.
std::vector<std::string>* g_probe_lines = nullptr;

void TellLine() {
  if (g_line.empty()) return;
  if (g_level == FLASHROM_MSG_INFO && g_probe_lines != nullptr) {
    g_probe_lines->push_back(g_line);
  }
  if (g_sink != nullptr) (*g_sink)({g_level, g_line});
  g_line.clear();
}

extern "C" int TakeMessage(enum flashrom_log_level level, const char* format,
                           va_list args) {
  // Its debug levels are for flashrom's developers.
  if (level > FLASHROM_MSG_INFO) return 0;
  char text[2048];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return 0;
  if (static_cast<std::uint8_t>(level) != g_level) {
    TellLine();
    g_level = static_cast<std::uint8_t>(level);
  }
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      TellLine();
    } else {
      g_line += *p;
    }
  }
  return n;
}

// The names of the chip definitions that flashrom found while probing, from
// its lines 'Found Macronix flash chip "MX25L6405" (8192 kB, SPI) on dummy.'
std::vector<std::string> FoundNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  const std::string marker = " flash chip \"";
  for (const std::string& line : lines) {
    if (line.rfind("Found ", 0) != 0) continue;
    const std::size_t start = line.find(marker);
    if (start == std::string::npos) continue;
    const std::size_t from = start + marker.size();
    const std::size_t end = line.find('"', from);
    if (end == std::string::npos) continue;
    names.push_back(line.substr(from, end - from));
  }
  return names;
}

// The chip definitions that flashrom knows, by name, with their sizes in
// KiB.
std::vector<std::pair<std::string, unsigned>> KnownChips() {
  std::vector<std::pair<std::string, unsigned>> known;
  flashrom_flashchip_info* chips = flashrom_supported_flash_chips();
  if (chips == nullptr) return known;
  for (const flashrom_flashchip_info* c = chips; c->name != nullptr; ++c) {
    known.emplace_back(c->name, c->total_size);
  }
  flashrom_data_free(chips);
  return known;
}

// flashrom's layout of the one region [offset, offset + length), made the
// chip's layout while it lives.
class OneRegion {
 public:
  OneRegion(flashrom_flashctx* flash, std::uint64_t offset, std::uint64_t length)
      : flash_(flash) {
    if (flashrom_layout_new(&layout_) != 0 ||
        flashrom_layout_add_region(layout_, offset, offset + length - 1, "region") != 0 ||
        flashrom_layout_include_region(layout_, "region") != 0) {
      return;
    }
    flashrom_layout_set(flash_, layout_);
    set_ = true;
  }
  ~OneRegion() {
    if (set_) flashrom_layout_set(flash_, nullptr);
    if (layout_ != nullptr) flashrom_layout_release(layout_);
  }
  OneRegion(const OneRegion&) = delete;
  OneRegion& operator=(const OneRegion&) = delete;
  bool set() const { return set_; }

 private:
  flashrom_flashctx* flash_;
  flashrom_layout* layout_ = nullptr;
  bool set_ = false;
};

}  // namespace

FlashromChip::FlashromChip(LogSink sink) {
  g_sink = new LogSink(std::move(sink));
  flashrom_set_log_callback(TakeMessage);
  flashrom_init(0);
}

FlashromChip::~FlashromChip() {
  Release();
  flashrom_shutdown();
  TellLine();
  delete g_sink;
  g_sink = nullptr;
}

void FlashromChip::Release() {
  if (flash_ != nullptr) flashrom_flash_release(flash_);
  flash_ = nullptr;
  if (started_) flashrom_programmer_shutdown(programmer_);
  started_ = false;
  programmer_ = nullptr;
  size_ = 0;
  whole_.clear();
  TellLine();
}

Probed FlashromChip::Probe(const chip::Probe& request) {
  Release();
  Probed found;
  // "name:parameters", as flashrom's -p takes it.
  const std::size_t colon = request.programmer.find(':');
  found.programmer = request.programmer.substr(0, colon);
  const std::string parameters =
      colon == std::string::npos ? "" : request.programmer.substr(colon + 1);
  std::vector<std::string> lines;
  g_probe_lines = &lines;
  const int started = flashrom_programmer_init(&programmer_, found.programmer.c_str(),
                                               parameters.c_str());
  TellLine();
  g_probe_lines = nullptr;
  if (started != 0) {
    programmer_ = nullptr;
    found.outcome = Probed::Outcome::kNoProgrammer;
    // 'Error: Unknown programmer "x". Valid choices are:', and the names
    // in lines of "internal, dummy, nic3com, ...".
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("Unknown programmer") == std::string::npos) continue;
      found.outcome = Probed::Outcome::kUnknownProgrammer;
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        for (std::size_t at = 0; at < lines[j].size();) {
          std::size_t end = lines[j].find(',', at);
          if (end == std::string::npos) end = lines[j].size();
          std::string name = lines[j].substr(at, end - at);
          name.erase(0, name.find_first_not_of(" "));
          while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
          if (!name.empty()) found.candidates.push_back(name);
          at = end + 1;
        }
      }
      break;
    }
    return found;
  }
  started_ = true;
  const std::vector<std::pair<std::string, unsigned>> known = KnownChips();
  const auto named = [&known](const std::string& name) {
    return std::find_if(known.begin(), known.end(),
                        [&name](const auto& k) { return k.first == name; });
  };
  // An empty list: flashrom cannot tell, and the probe will.
  if (!request.chip.empty() && !known.empty() && named(request.chip) == known.end()) {
    found.outcome = Probed::Outcome::kUnknownName;
    return found;
  }
  lines.clear();
  g_probe_lines = &lines;
  const int probed = flashrom_flash_probe(
      &flash_, programmer_, request.chip.empty() ? nullptr : request.chip.c_str());
  TellLine();
  g_probe_lines = nullptr;
  if (probed != 0) {
    flash_ = nullptr;
    found.outcome = probed == 2   ? Probed::Outcome::kNoChip
                    : probed == 3 ? Probed::Outcome::kSeveralChips
                                  : Probed::Outcome::kFailed;
    if (probed == 3) {
      // flashrom stops at the second definition that matches; each other
      // of the first one's size is asked for by its name.
      found.candidates = FoundNames(lines);
      const auto first = found.candidates.empty() ? known.end()
                                                  : named(found.candidates.front());
      for (const auto& [name, kib] : known) {
        if (first == known.end() || kib != first->second ||
            std::find(found.candidates.begin(), found.candidates.end(), name) !=
                found.candidates.end()) {
          continue;
        }
        flashrom_flashctx* other = nullptr;
        if (flashrom_flash_probe(&other, programmer_, name.c_str()) == 0) {
          found.candidates.push_back(name);
          flashrom_flash_release(other);
        }
      }
      TellLine();
    }
    return found;
  }
  size_ = flashrom_flash_getsize(flash_);
  found.size = size_;
  // Its name and vendor as flashrom listed what it found: the public
  // interface of libflashrom 1.3 has no call for the chip probed.
  const std::vector<std::string> names = FoundNames(lines);
  found.name = !request.chip.empty() ? request.chip
               : names.empty()       ? std::string("unknown")
                                     : names.front();
  for (const std::string& line : lines) {
    const std::size_t at = line.find(" flash chip \"" + found.name + "\"");
    if (line.rfind("Found ", 0) == 0 && at != std::string::npos && at > 6) {
      found.vendor = line.substr(6, at - 6);
      break;
    }
  }
  // Our own read back is the check; flashrom's own would read it all again.
  flashrom_flag_set(flash_, FLASHROM_FLAG_VERIFY_AFTER_WRITE, false);
  flashrom_flag_set(flash_, FLASHROM_FLAG_VERIFY_WHOLE_CHIP, false);

  flashrom_wp_cfg* cfg = nullptr;
  if (flashrom_wp_cfg_new(&cfg) == FLASHROM_WP_OK) {
    if (flashrom_wp_read_cfg(cfg, flash_) == FLASHROM_WP_OK) {
      std::size_t start = 0, length = 0;
      flashrom_wp_get_range(&start, &length, cfg);
      found.protection.known = true;
      found.protection.mode = static_cast<std::uint8_t>(flashrom_wp_get_mode(cfg));
      found.protection.start = start;
      found.protection.length = length;
    }
    flashrom_wp_cfg_release(cfg);
  }
  TellLine();
  return found;
}

int FlashromChip::ReadRegion(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (flash_ == nullptr || offset > size_ || out.size() > size_ - offset) return 1;
  if (out.empty()) return 0;
  whole_.resize(size_);
  OneRegion region(flash_, offset, out.size());
  int code = region.set() ? flashrom_image_read(flash_, whole_.data(), whole_.size()) : 1;
  TellLine();
  if (code == 0) {
    std::copy_n(whole_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(),
                out.begin());
  }
  return code;
}

int FlashromChip::WriteRegion(std::uint64_t offset, std::uint64_t length,
                              std::vector<std::uint8_t>& image,
                              const std::vector<std::uint8_t>& reference) {
  if (flash_ == nullptr || image.size() != size_ || reference.size() != size_ ||
      offset > size_ || length > size_ - offset) {
    return 1;
  }
  OneRegion region(flash_, offset, length);
  const int code = region.set() ? flashrom_image_write(flash_, image.data(), image.size(),
                                                      reference.data())
                                : 1;
  TellLine();
  return code;
}

}  // namespace chip
