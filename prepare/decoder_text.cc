#include "prepare/decoder_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <thread>
#endif

#include "convert/text.h"

namespace prepare {
namespace {

using flash::Grouped;
using flash::Quoted;

// The number at the start of `text`, as "1045" in "1045.": nullopt when
// there is none.
std::optional<std::uint64_t> NumberAt(std::string_view text) {
  std::uint64_t n = 0;
  std::size_t digits = 0;
  while (digits < text.size() && digits < 19 && text[digits] >= '0' &&
         text[digits] <= '9') {
    n = n * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return n;
}

// The number that follows `marker` in `line`.
std::optional<std::uint64_t> NumberAfter(std::string_view line,
                                         std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return NumberAt(line.substr(at + marker.size()));
}

bool Has(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// "a", "a and b", "a, b, and c".
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += parts.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == parts.size()) text += "and ";
    text += parts[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> DecoderWarnings(std::string_view text,
                                         const std::string& name) {
  // mpg123's notes of a damaged stream: where a frame's header is not one
  // (the byte of the file it starts at), how many bytes it skipped to find
  // the next, and whether it found one at all.
  std::optional<std::uint64_t> first_damage, last_damage;
  std::uint64_t places = 0, skipped = 0, faulty_frames = 0;
  bool to_the_end = false, gave_up = false;
  std::vector<std::string> unknown;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    if (Has(line, "Illegal Audio-MPEG-Header")) {
      if (const auto at = NumberAfter(line, " at offset ")) {
        if (!first_damage) first_damage = at;
        last_damage = at;
        ++places;
      }
    } else if (const auto n = NumberAfter(line, "Note: Skipped ");
               n && Has(line, "bytes in input")) {
      skipped += *n;
    } else if (Has(line, "Hit end of (available) data during resync")) {
      to_the_end = true;
    } else if (Has(line, "] error: Giving up")) {
      gave_up = true;
    } else if (Has(line, "] error: ")) {
      // A frame whose bits do not add up ("big_values too large!").
      ++faulty_frames;
    } else if (Has(line, "Xing stream size") || line.rfind("Note: ", 0) == 0) {
      // The size that the stream's first frame gives is off (as in a file
      // cut short), an album's picture, a resync begun: this says nothing
      // more of the sound than the notes above do.
    } else {
      unknown.emplace_back(line);
    }
  }

  std::vector<std::string> warnings;
  std::vector<std::string> what;
  if (skipped > 0) {
    what.push_back("skipped " + Grouped(skipped) + " bytes that are no MPEG audio");
  }
  if (to_the_end && last_damage) {
    what.push_back("found no MPEG audio from byte " + Grouped(*last_damage) +
                   " to the end");
  }
  if (gave_up) what.push_back("gave up on the rest");
  if (faulty_frames > 0) {
    what.push_back("could not decode " + Grouped(faulty_frames) +
                   " of its frames whole");
  }
  if (!what.empty() || first_damage) {
    std::string w = Quoted(name) + " is damaged";
    if (places == 1) w += " at byte " + Grouped(*first_damage);
    if (places > 1) {
      w += " in " + Grouped(places) + " places from byte " +
           Grouped(*first_damage) + " on";
    }
    if (!what.empty()) w += ": the MPEG decoder " + Joined(what);
    warnings.push_back(w);
  }
  if (!unknown.empty()) {
    std::string w = "the decoder of " + Quoted(name) +
                    " says: " + flash::Escaped(unknown.front());
    if (unknown.size() > 1) {
      w += " (and " + Grouped(unknown.size() - 1) +
           (unknown.size() == 2 ? " line more)" : " lines more)");
    }
    warnings.push_back(w);
  }
  return warnings;
}

#ifdef _WIN32

struct DecoderText::Taking {
  int saved = -1;   // descriptor 2 as it was
  int reader = -1;  // the pipe's end that `drain` reads
  std::thread drain;
  std::string text;
};

DecoderText::DecoderText() : taking_(nullptr) {
  auto t = std::make_unique<Taking>();
  std::fflush(stderr);
  t->saved = _dup(2);
  if (t->saved < 0) return;  // no standard error: nothing to keep it from
  int fds[2];
  if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) {
    _close(t->saved);
    return;
  }
  if (_dup2(fds[1], 2) != 0) {
    _close(fds[0]);
    _close(fds[1]);
    _close(t->saved);
    return;
  }
  _close(fds[1]);
  t->reader = fds[0];
  // Read as it comes, so that a decoder that says much never waits on a
  // full pipe.
  t->drain = std::thread([t = t.get()] {
    char piece[4096];
    for (int n; (n = _read(t->reader, piece, sizeof piece)) > 0;) {
      t->text.append(piece, static_cast<std::size_t>(n));
    }
  });
  taking_ = t.release();
}

std::string DecoderText::Take() {
  if (taking_ == nullptr) return "";
  std::unique_ptr<Taking> t(taking_);
  taking_ = nullptr;
  std::fflush(stderr);
  // The pipe's last writing end goes with descriptor 2: the drain ends.
  _dup2(t->saved, 2);
  _close(t->saved);
  t->drain.join();
  _close(t->reader);
  return std::move(t->text);
}

#else

// glibc's stderr is a variable that may be given another stream, as its
// manual says; the libraries print through it.
struct DecoderText::Taking {
  std::FILE* was = nullptr;
  std::FILE* stream = nullptr;
  char* buffer = nullptr;
  std::size_t size = 0;
};

DecoderText::DecoderText() : taking_(nullptr) {
  auto t = std::make_unique<Taking>();
  std::fflush(stderr);
  t->stream = open_memstream(&t->buffer, &t->size);
  if (t->stream == nullptr) return;
  t->was = stderr;
  stderr = t->stream;
  taking_ = t.release();
}

std::string DecoderText::Take() {
  if (taking_ == nullptr) return "";
  std::unique_ptr<Taking> t(taking_);
  taking_ = nullptr;
  stderr = t->was;
  std::fclose(t->stream);
  std::string text(t->buffer, t->size);
  std::free(t->buffer);
  return text;
}

#endif

DecoderText::~DecoderText() { Take(); }

}  // namespace prepare
