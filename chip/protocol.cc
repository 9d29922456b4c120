/*
 * Turns messages into payload bytes and back, and builds and checks the short header that gives a
 * payload's type and length. One field template per message lists its fields once; Encode runs it
 * with a Writer, which appends to a vector, and the matching Decode function runs it with a
 * Reader, which eats the payload from the front. Malformed input surfaces as a ProtocolError, so a
 * decoder returns a message only if the payload was used up exactly. The header is separate from
 * the payload: a receiver decodes it first, then picks the decoder by its type.
 */
#include "chip/protocol.h"

#include <algorithm>
#include <cstring>

namespace chip {
namespace {

// A payload as it is made: numbers little-endian, texts and bytes after
// their length. Its calls are those of Reader, for the fields of a message
// (Fields, below), which both go through in the same order.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U32(std::uint32_t v) { Little(v, 4); }
  void U64(std::uint64_t v) { Little(v, 8); }
  void Bytes(std::span<const std::uint8_t> b) {
    // The length takes four bytes, so `b` must be shorter than 4 GiB. The text "abc" goes out as
    // 03 00 00 00 61 62 63, with no terminator.
    U32(static_cast<std::uint32_t>(b.size()));
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  void Text(const std::string& s) {
    Bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  void Flag(bool b) { U8(b ? 1 : 0); }
  template <typename E>
  void Enum(E e, E /*last*/) {
    U8(static_cast<std::uint8_t>(e));
  }
  void Texts(const std::vector<std::string>& texts) {
    U32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& t : texts) Text(t);
  }
  // Room for `n` more bytes, for a payload whose size is known.
  void Reserve(std::size_t n) { bytes_.reserve(bytes_.size() + n); }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  void Little(std::uint64_t v, int n) {
    // Lowest byte first whatever the machine's own order: 300 in four bytes is 2C 01 00 00.
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
};

// A payload as it is read into a message's fields; every read past its end
// throws, and so does a value that the field cannot have.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const char* what)
      : bytes_(bytes), what_(what) {}
  void U8(std::uint8_t& v) { v = Take(1)[0]; }
  void U32(std::uint32_t& v) { v = static_cast<std::uint32_t>(Little(4)); }
  // Writer has no signed overload: a signed field converts to unsigned there, -1 going out as FF
  // FF FF FF, and this cast brings -1 back.
  void U32(std::int32_t& v) { v = static_cast<std::int32_t>(Little(4)); }
  void U64(std::uint64_t& v) { v = Little(8); }
  void Bytes(std::vector<std::uint8_t>& b) {
    std::uint32_t n = 0;
    U32(n);
    const auto taken = Take(n);
    // Copied, so the message does not depend on the payload's buffer after decoding.
    b.assign(taken.begin(), taken.end());
  }
  void Text(std::string& s) {
    std::uint32_t n = 0;
    U32(n);
    const auto taken = Take(n);
    s.assign(reinterpret_cast<const char*>(taken.data()), taken.size());
  }
  void Flag(bool& b) {
    std::uint8_t v = 0;
    U8(v);
    // Strictly 0 or 1, the two values that Writer::Flag makes.
    if (v > 1) Unknown(v);
    b = v == 1;
  }
  // A value of an enumeration whose values run from 0 to `last`.
  template <typename E>
  void Enum(E& e, E last) {
    std::uint8_t v = 0;
    U8(v);
    // Checked before the cast, so no value above `last` gets into the enumeration.
    if (v > static_cast<std::uint8_t>(last)) Unknown(v);
    e = static_cast<E>(v);
  }
  void Texts(std::vector<std::string>& texts) {
    std::uint32_t n = 0;
    U32(n);
    texts.clear();
    // The count is not trusted with a reservation. Each text takes at least its four length bytes,
    // so a false count soon runs into Take's exception: with 16 bytes left, the fifth text throws
    // at the latest.
    for (std::uint32_t i = 0; i < n; ++i) Text(texts.emplace_back());
  }
  // Does nothing: when reading, the message's vectors are not filled yet, so the sizes passed here
  // say nothing about the payload.
  void Reserve(std::size_t) {}
  // The payload must end here.
  void End() const {
    if (!bytes_.empty()) {
      throw ProtocolError(std::string(what_) + " has " + std::to_string(bytes_.size()) +
                          " bytes past its end");
    }
  }

 private:
  std::span<const std::uint8_t> Take(std::size_t n) {
    // Must come before first(), whose behaviour is undefined for a count beyond the span. The
    // result is a view into the caller's payload, not a copy.
    if (n > bytes_.size()) throw ProtocolError(std::string(what_) + " is cut short");
    const auto taken = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return taken;
  }
  std::uint64_t Little(int n) {
    const auto b = Take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    // From the last byte down, as the highest comes last: 2C 01 00 00 gives 0, 0, 1, then 1 * 256
    // + 44 = 300.
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
    return v;
  }
  [[noreturn]] void Unknown(std::uint8_t v) const {
    throw ProtocolError(std::string(what_) + " holds an unknown value " + std::to_string(v));
  }

  // What is still unread; Take shortens it from the front.
  std::span<const std::uint8_t> bytes_;
  // Names the message in errors. Only the pointer is kept, so the text must outlive the Reader;
  // the callers here pass literals.
  const char* what_;
};

// The fields of each message in the order of its payload, for Writer and
// Reader alike (M is the message, or the message const for Writer).
template <typename F, typename M>
void HelloFields(F& f, M& m) {
  f.U32(m.version);
}
template <typename F, typename M>
void ProbeFields(F& f, M& m) {
  f.Text(m.programmer);
  f.Text(m.chip);
}
template <typename F, typename M>
void ProbedFields(F& f, M& m) {
  // The bound must be the enumeration's highest value: an outcome added after it would be refused
  // by Reader until this line names it.
  f.Enum(m.outcome, Probed::Outcome::kUnknownProgrammer);
  f.Text(m.programmer);
  f.Text(m.vendor);
  f.Text(m.name);
  f.U64(m.size);
  // The mode and range follow even when `known` is false, so the layout does not depend on the
  // flag. The mode is a plain byte, and no value of it is refused here.
  f.Flag(m.protection.known);
  f.U8(m.protection.mode);
  f.U64(m.protection.start);
  f.U64(m.protection.length);
  f.Texts(m.candidates);
}
template <typename F, typename M>
void ReadFields(F& f, M& m) {
  f.U64(m.offset);
  f.U64(m.length);
}
template <typename F, typename M>
void RegionFields(F& f, M& m) {
  // 8 bytes of offset and 4 of length come before the bytes themselves.
  f.Reserve(12 + m.bytes.size());
  f.U64(m.offset);
  f.Bytes(m.bytes);
}
template <typename F, typename M>
void WriteFields(F& f, M& m) {
  // Two length prefixes of 4 bytes each, then both contents.
  f.Reserve(8 + m.image.size() + m.reference.size());
  f.Bytes(m.image);
  f.Bytes(m.reference);
}
template <typename F, typename M>
void WrittenFields(F& f, M& m) {
  f.U64(m.offset);
  f.U64(m.length);
  f.Flag(m.changed);
}
template <typename F, typename M>
void DoneFields(F& f, M& m) {
  f.Enum(m.outcome, Done::Outcome::kFailed);
  f.U64(m.reached);
  f.U32(m.code);
}
template <typename F, typename M>
void LogFields(F& f, M& m) {
  f.U8(m.level);
  f.Text(m.text);
}

template <typename M, void (*fields)(Writer&, const M&)>
std::vector<std::uint8_t> Encoded(const M& m) {
  Writer w;
  fields(w, m);
  return w.Take();
}

template <typename M, void (*fields)(Reader&, M&)>
M Decoded(std::span<const std::uint8_t> payload, const char* what) {
  Reader r(payload, what);
  M m;
  fields(r, m);
  // Without this, a payload with extra bytes at its end would pass as a valid message.
  r.End();
  return m;
}

}  // namespace

std::array<std::uint8_t, kHeaderSize> EncodeHeader(Type type, std::size_t length) {
  Writer w;
  w.U8(static_cast<std::uint8_t>(type));
  w.U32(static_cast<std::uint32_t>(length));
  const std::vector<std::uint8_t> b = w.Take();
  std::array<std::uint8_t, kHeaderSize> header{};
  // One type byte and four length bytes were written, so kHeaderSize must not exceed five.
  std::memcpy(header.data(), b.data(), kHeaderSize);
  return header;
}

Header DecodeHeader(std::span<const std::uint8_t> bytes) {
  // first() may not ask for more than there is, hence the min; a short header then fails in Reader
  // as "cut short".
  Reader r(bytes.first(std::min(bytes.size(), kHeaderSize)), "a frame's header");
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  r.U8(type);
  r.U32(length);
  // Relies on the types being numbered without gaps from kHello to kLog; a type added outside
  // these ends needs the test changed.
  if (type < static_cast<std::uint8_t>(Type::kHello) ||
      type > static_cast<std::uint8_t>(Type::kLog)) {
    throw ProtocolError("a frame of unknown type " + std::to_string(type));
  }
  // Refused here, before a caller can use the length to size a buffer.
  if (length > kLargestPayload) {
    throw ProtocolError("a frame of " + std::to_string(length) +
                        " bytes, more than any message has");
  }
  return {static_cast<Type>(type), length};
}

std::vector<std::uint8_t> Encode(const Hello& m) {
  return Encoded<Hello, HelloFields<Writer, const Hello>>(m);
}
std::vector<std::uint8_t> Encode(const Probe& m) {
  return Encoded<Probe, ProbeFields<Writer, const Probe>>(m);
}
std::vector<std::uint8_t> Encode(const Probed& m) {
  return Encoded<Probed, ProbedFields<Writer, const Probed>>(m);
}
std::vector<std::uint8_t> Encode(const Read& m) {
  return Encoded<Read, ReadFields<Writer, const Read>>(m);
}
std::vector<std::uint8_t> Encode(const Region& m) {
  return Encoded<Region, RegionFields<Writer, const Region>>(m);
}
std::vector<std::uint8_t> Encode(const Write& m) {
  return Encoded<Write, WriteFields<Writer, const Write>>(m);
}
std::vector<std::uint8_t> Encode(const Written& m) {
  return Encoded<Written, WrittenFields<Writer, const Written>>(m);
}
std::vector<std::uint8_t> Encode(const Done& m) {
  return Encoded<Done, DoneFields<Writer, const Done>>(m);
}
std::vector<std::uint8_t> Encode(const Log& m) {
  return Encoded<Log, LogFields<Writer, const Log>>(m);
}

std::vector<std::uint8_t> EncodeRegion(std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes) {
  // The Region's fields, from a span rather than a Region's copy.
  Writer w;
  // The order is repeated by hand: a change to RegionFields must be made here too, or DecodeRegion
  // misreads the result.
  w.Reserve(12 + bytes.size());
  w.U64(offset);
  w.Bytes(bytes);
  return w.Take();
}

Hello DecodeHello(std::span<const std::uint8_t> p) {
  return Decoded<Hello, HelloFields<Reader, Hello>>(p, "Hello");
}
Probe DecodeProbe(std::span<const std::uint8_t> p) {
  return Decoded<Probe, ProbeFields<Reader, Probe>>(p, "Probe");
}
Probed DecodeProbed(std::span<const std::uint8_t> p) {
  return Decoded<Probed, ProbedFields<Reader, Probed>>(p, "Probed");
}
Read DecodeRead(std::span<const std::uint8_t> p) {
  return Decoded<Read, ReadFields<Reader, Read>>(p, "Read");
}
Region DecodeRegion(std::span<const std::uint8_t> p) {
  return Decoded<Region, RegionFields<Reader, Region>>(p, "Region");
}
Write DecodeWrite(std::span<const std::uint8_t> p) {
  Write m = Decoded<Write, WriteFields<Reader, Write>>(p, "Write");
  // The field template reads each vector on its own, so their equal size can be checked only once
  // both are there.
  if (m.image.size() != m.reference.size()) {
    throw ProtocolError("Write has an image of " + std::to_string(m.image.size()) +
                        " bytes and a reference of " + std::to_string(m.reference.size()));
  }
  return m;
}
Written DecodeWritten(std::span<const std::uint8_t> p) {
  return Decoded<Written, WrittenFields<Reader, Written>>(p, "Written");
}
Done DecodeDone(std::span<const std::uint8_t> p) {
  return Decoded<Done, DoneFields<Reader, Done>>(p, "Done");
}
Log DecodeLog(std::span<const std::uint8_t> p) {
  return Decoded<Log, LogFields<Reader, Log>>(p, "Log");
}

}  // namespace chip
