/*
 * Checks the encoders, decoders and frame header of the chip protocol on bytes in memory, with no
 * pipe or chip involved. One table of sample messages feeds two tests: one decodes and encodes
 * each payload again, the other cuts or lengthens it and expects ProtocolError. A round trip
 * cannot show a mistake that both directions share, so further tests compare decoded fields and
 * literal bytes. The last test takes payloads and headers that hold values outside the protocol.
 */
#include "chip/protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace chip {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A message of each type with every field set, encoded, and a decoding of
// it back to the encoding again: what one side writes, the other reads.
struct Case {
  const char* what;
  Bytes encoded;
  // Takes any span, so the same function serves for a shortened or lengthened payload; what the
  // decoder throws passes through it.
  std::function<Bytes(std::span<const std::uint8_t>)> round_trip;
};

// A message added here comes under both the round trip and the cutting test, so every shorter
// prefix of its payload must be refused.
std::vector<Case> Cases() {
  Probed probed;
  probed.outcome = Probed::Outcome::kSeveralChips;
  probed.programmer = "dummy";
  probed.vendor = "Macronix";
  probed.name = "MX25L6405";
  probed.size = 8u << 20;
  probed.protection = {true, 1, 4096, 1u << 20};
  // The empty name has a length but no bytes of text, and must still count as an entry.
  probed.candidates = {"MX25L6405", "MX25L6405D", ""};
  Write write;
  // 300 is 0x012C, so the length needs its second byte. Both sides have the same size because
  // DecodeWrite refuses a pair that differs.
  write.image = Bytes(300, 0x55);
  write.reference = Bytes(300, 0xFF);
  // The Read's length is 2^32: a decoder that kept only 32 bits would turn it into 0, and the
  // second encoding would differ.
  return {
      {"Hello", Encode(Hello{7}),
       [](auto p) { return Encode(DecodeHello(p)); }},
      {"Probe", Encode(Probe{"linux_spi:dev=/dev/spidev0.0", "W25Q128.V"}),
       [](auto p) { return Encode(DecodeProbe(p)); }},
      {"Probed", Encode(probed), [](auto p) { return Encode(DecodeProbed(p)); }},
      {"Read", Encode(Read{1u << 16, 0x100000000ull}),
       [](auto p) { return Encode(DecodeRead(p)); }},
      {"Region", EncodeRegion(65536, Bytes{1, 2, 3}),
       [](auto p) { return Encode(DecodeRegion(p)); }},
      {"Write", Encode(write), [](auto p) { return Encode(DecodeWrite(p)); }},
      {"Written", Encode(Written{131072, 65536, true}),
       [](auto p) { return Encode(DecodeWritten(p)); }},
      {"Done", Encode(Done{Done::Outcome::kFailed, 196608, -3}),
       [](auto p) { return Encode(DecodeDone(p)); }},
      {"Log", Encode(Log{1, "Found \"x\" \xE2\x80\x94 on dummy."}),
       [](auto p) { return Encode(DecodeLog(p)); }},
  };
}

TEST(ChipProtocolTest, EachMessageReadsBackAsWritten) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The messages have no operator==, so their encodings are compared instead.
    EXPECT_EQ(c.round_trip(c.encoded), c.encoded);
  }
}

TEST(ChipProtocolTest, FieldsComeBackAsTheyWere) {
  const Probed p = DecodeProbed(Encode(Probed{Probed::Outcome::kFound, "ch341a_spi",
                                              "Winbond", "W25Q128.V", 16u << 20,
                                              {true, 3, 0, 16u << 20},
                                              {}}));
  EXPECT_EQ(p.outcome, Probed::Outcome::kFound);
  EXPECT_EQ(p.programmer, "ch341a_spi");
  EXPECT_EQ(p.vendor, "Winbond");
  EXPECT_EQ(p.name, "W25Q128.V");
  EXPECT_EQ(p.size, 16u << 20);
  EXPECT_TRUE(p.protection.known);
  EXPECT_EQ(p.protection.mode, 3);
  EXPECT_EQ(p.protection.length, 16u << 20);
  // 0x123456789 does not fit in 32 bits, and the negative code shows that the sign survives.
  const Done d = DecodeDone(Encode(Done{Done::Outcome::kStopped, 0x123456789ull, -2}));
  EXPECT_EQ(d.outcome, Done::Outcome::kStopped);
  EXPECT_EQ(d.reached, 0x123456789ull);
  EXPECT_EQ(d.code, -2);
  const Region r = DecodeRegion(EncodeRegion(7, Bytes{9, 8}));
  EXPECT_EQ(r.offset, 7u);
  EXPECT_EQ(r.bytes, (Bytes{9, 8}));
}

// The bytes themselves, as both sides must lay them out: numbers
// little-endian, a text after its length.
TEST(ChipProtocolTest, TheLayoutIsLittleEndianWithLengthsFirst) {
  EXPECT_EQ(Encode(Hello{0x01020304}), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Encode(Log{2, "ab"}), (Bytes{2, 2, 0, 0, 0, 'a', 'b'}));
  // Two numbers of eight bytes and a flag of one, 17 bytes in all; 0x0102 starts with 2, then 1.
  EXPECT_EQ(Encode(Written{0x0102, 3, true}),
            (Bytes{2, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1}));
  const auto header = EncodeHeader(Type::kRegion, 0x10203);
  EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes{5, 3, 2, 1, 0}));
  const Header h = DecodeHeader(header);
  EXPECT_EQ(h.type, Type::kRegion);
  EXPECT_EQ(h.length, 0x10203u);
}

// A payload cut anywhere, or with a byte past its end, is no message.
TEST(ChipProtocolTest, APayloadCutShortOrTooLongIsRefused) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Stops one short of the full size, as the whole payload is valid; n = 0 tries the empty
    // payload.
    for (std::size_t n = 0; n < c.encoded.size(); ++n) {
      EXPECT_THROW(c.round_trip(std::span(c.encoded).first(n)), ProtocolError) << n;
    }
    Bytes longer = c.encoded;
    longer.push_back(0);
    EXPECT_THROW(c.round_trip(longer), ProtocolError);
  }
}

TEST(ChipProtocolTest, ValuesThatNoMessageHasAreRefused) {
  struct Wrong {
    const char* what;
    std::function<void()> decode;
  };
  // Each payload starts out valid and has one byte spoiled, so only that value can be the reason
  // for the refusal. This relies on the outcome being the first byte and the flag of Written the
  // last.
  Bytes probed = Encode(Probed{});
  probed[0] = 7;  // past the last outcome
  Bytes done = Encode(Done{});
  done[0] = 3;
  Bytes written = Encode(Written{});
  written.back() = 2;  // neither changed nor not
  Write unequal;
  unequal.image = Bytes(4);
  unequal.reference = Bytes(3);
  // Encoded outside EXPECT_THROW, so Encode has to accept the unequal sizes and leave the refusal
  // to DecodeWrite.
  const Bytes write = Encode(unequal);
  // Types run from 1 to 9, so 0 and 10 lie just outside on either side.
  const std::vector<Wrong> cases = {
      {"an outcome of Probed", [&] { DecodeProbed(probed); }},
      {"an outcome of Done", [&] { DecodeDone(done); }},
      {"a flag of Written", [&] { DecodeWritten(written); }},
      {"a Write whose image and reference differ in size", [&] { DecodeWrite(write); }},
      {"a frame of type 0", [] { DecodeHeader(Bytes{0, 0, 0, 0, 0}); }},
      {"a frame of type 10", [] { DecodeHeader(Bytes{10, 0, 0, 0, 0}); }},
      {"a header cut short", [] { DecodeHeader(Bytes{1, 0, 0, 0}); }},
      {"a frame longer than any message",
       [] {
         const auto h = EncodeHeader(Type::kWrite, std::size_t{kLargestPayload} + 1);
         DecodeHeader(h);
       }},
  };
  for (const Wrong& w : cases) {
    SCOPED_TRACE(w.what);
    EXPECT_THROW(w.decode(), ProtocolError);
  }
  // The largest Write still passes.
  EXPECT_EQ(DecodeHeader(EncodeHeader(Type::kWrite, kLargestPayload)).length,
            kLargestPayload);
}

}  // namespace
}  // namespace chip
