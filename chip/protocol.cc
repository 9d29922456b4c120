#include "chip/protocol.h"

#include <algorithm>
#include <cstring>

namespace chip {
namespace {

// A payload as it is made: numbers little-endian, texts and bytes after
// their length.
class Writer {
 public:
  Writer& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& Bytes(std::span<const std::uint8_t> b) {
    U32(static_cast<std::uint32_t>(b.size()));
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Writer& Text(const std::string& s) {
    return Bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  // Room for `n` more bytes, for a payload whose size is known.
  Writer& Reserve(std::size_t n) {
    bytes_.reserve(bytes_.size() + n);
    return *this;
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A payload as it is read; every read past its end throws.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const char* what)
      : bytes_(bytes), what_(what) {}
  std::uint8_t U8() { return Take(1)[0]; }
  std::uint32_t U32() {
    const auto b = Take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
    return v;
  }
  std::uint64_t U64() {
    const auto b = Take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
    return v;
  }
  std::span<const std::uint8_t> Bytes() { return Take(U32()); }
  std::string Text() {
    const auto b = Bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  // A value of an enumeration whose values run from 0 to `last`.
  template <typename E>
  E Enum(E last) {
    const std::uint8_t v = U8();
    if (v > static_cast<std::uint8_t>(last)) {
      throw ProtocolError(std::string(what_) + " holds an unknown value " +
                          std::to_string(v));
    }
    return static_cast<E>(v);
  }
  // The payload must end here.
  void End() const {
    if (!bytes_.empty()) {
      throw ProtocolError(std::string(what_) + " has " + std::to_string(bytes_.size()) +
                          " bytes past its end");
    }
  }

 private:
  std::span<const std::uint8_t> Take(std::size_t n) {
    if (n > bytes_.size()) throw ProtocolError(std::string(what_) + " is cut short");
    const auto taken = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return taken;
  }

  std::span<const std::uint8_t> bytes_;
  const char* what_;
};

}  // namespace

std::array<std::uint8_t, kHeaderSize> EncodeHeader(Type type, std::size_t length) {
  const std::vector<std::uint8_t> b =
      Writer().U8(static_cast<std::uint8_t>(type)).U32(static_cast<std::uint32_t>(length)).Take();
  std::array<std::uint8_t, kHeaderSize> header{};
  std::memcpy(header.data(), b.data(), kHeaderSize);
  return header;
}

Header DecodeHeader(std::span<const std::uint8_t> bytes) {
  Reader r(bytes.first(std::min(bytes.size(), kHeaderSize)), "a frame's header");
  const std::uint8_t type = r.U8();
  const std::uint32_t length = r.U32();
  if (type < static_cast<std::uint8_t>(Type::kHello) ||
      type > static_cast<std::uint8_t>(Type::kLog)) {
    throw ProtocolError("a frame of unknown type " + std::to_string(type));
  }
  if (length > kLargestPayload) {
    throw ProtocolError("a frame of " + std::to_string(length) +
                        " bytes, more than any message has");
  }
  return {static_cast<Type>(type), length};
}

std::vector<std::uint8_t> Encode(const Hello& m) { return Writer().U32(m.version).Take(); }

std::vector<std::uint8_t> Encode(const Probe& m) {
  return Writer().Text(m.programmer).Text(m.chip).Take();
}

std::vector<std::uint8_t> Encode(const Probed& m) {
  Writer w;
  w.U8(static_cast<std::uint8_t>(m.outcome)).Text(m.programmer).Text(m.vendor)
      .Text(m.name).U64(m.size);
  w.U8(m.protection.known ? 1 : 0).U8(m.protection.mode).U64(m.protection.start)
      .U64(m.protection.length);
  w.U32(static_cast<std::uint32_t>(m.candidates.size()));
  for (const std::string& c : m.candidates) w.Text(c);
  return w.Take();
}

std::vector<std::uint8_t> Encode(const Read& m) {
  return Writer().U64(m.offset).U64(m.length).Take();
}

std::vector<std::uint8_t> EncodeRegion(std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes) {
  return Writer().Reserve(12 + bytes.size()).U64(offset).Bytes(bytes).Take();
}

std::vector<std::uint8_t> Encode(const Region& m) { return EncodeRegion(m.offset, m.bytes); }

std::vector<std::uint8_t> Encode(const Write& m) {
  return Writer()
      .Reserve(8 + m.image.size() + m.reference.size())
      .Bytes(m.image)
      .Bytes(m.reference)
      .Take();
}

std::vector<std::uint8_t> Encode(const Written& m) {
  return Writer().U64(m.offset).U64(m.length).U8(m.changed ? 1 : 0).Take();
}

std::vector<std::uint8_t> Encode(const Done& m) {
  return Writer()
      .U8(static_cast<std::uint8_t>(m.outcome))
      .U64(m.reached)
      .U32(static_cast<std::uint32_t>(m.code))
      .Take();
}

std::vector<std::uint8_t> Encode(const Log& m) {
  return Writer().U8(m.level).Text(m.text).Take();
}

Hello DecodeHello(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Hello");
  Hello m;
  m.version = r.U32();
  r.End();
  return m;
}

Probe DecodeProbe(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Probe");
  Probe m;
  m.programmer = r.Text();
  m.chip = r.Text();
  r.End();
  return m;
}

Probed DecodeProbed(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Probed");
  Probed m;
  m.outcome = r.Enum(Probed::Outcome::kUnknownProgrammer);
  m.programmer = r.Text();
  m.vendor = r.Text();
  m.name = r.Text();
  m.size = r.U64();
  m.protection.known = r.Enum(true);
  m.protection.mode = r.U8();
  m.protection.start = r.U64();
  m.protection.length = r.U64();
  const std::uint32_t n = r.U32();
  for (std::uint32_t i = 0; i < n; ++i) m.candidates.push_back(r.Text());
  r.End();
  return m;
}

Read DecodeRead(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Read");
  Read m;
  m.offset = r.U64();
  m.length = r.U64();
  r.End();
  return m;
}

Region DecodeRegion(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Region");
  Region m;
  m.offset = r.U64();
  const auto bytes = r.Bytes();
  m.bytes.assign(bytes.begin(), bytes.end());
  r.End();
  return m;
}

Write DecodeWrite(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Write");
  Write m;
  const auto image = r.Bytes();
  m.image.assign(image.begin(), image.end());
  const auto reference = r.Bytes();
  m.reference.assign(reference.begin(), reference.end());
  r.End();
  if (m.image.size() != m.reference.size()) {
    throw ProtocolError("Write has an image of " + std::to_string(m.image.size()) +
                        " bytes and a reference of " + std::to_string(m.reference.size()));
  }
  return m;
}

Written DecodeWritten(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Written");
  Written m;
  m.offset = r.U64();
  m.length = r.U64();
  m.changed = r.Enum(true);
  r.End();
  return m;
}

Done DecodeDone(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Done");
  Done m;
  m.outcome = r.Enum(Done::Outcome::kFailed);
  m.reached = r.U64();
  m.code = static_cast<std::int32_t>(r.U32());
  r.End();
  return m;
}

Log DecodeLog(std::span<const std::uint8_t> payload) {
  Reader r(payload, "Log");
  Log m;
  m.level = r.U8();
  m.text = r.Text();
  r.End();
  return m;
}

}  // namespace chip
