/*
 * Speaks a request-and-answer protocol with a child program over a ChipChannel. Construction
 * exchanges Hellos and compares versions before a request can go out. Each request is sent as one
 * frame; its answers are then pulled through Next(), which sets Log frames aside in messages_
 * until TakeMessages() collects them. A read or write must run to its Done before the next
 * request, since answers are matched to requests by order alone. A broken exchange ends in
 * BrokeOff(), which closes the channel and throws.
 */
#include "cli/chip_program.h"

#include "convert/text.h"

namespace wav2flash {

ChipProgram::ChipProgram(const std::string& flag)
    : ChipProgram(StartChipProgram(flag), flag) {}

// channel_ is declared before named_, so it is already set when its path is asked for here.
ChipProgram::ChipProgram(std::unique_ptr<ChipChannel> channel, const std::string& flag)
    : channel_(std::move(channel)),
      named_("the chip program " + flash::Quoted(channel_->path()) + " that " +
             flash::Quoted(flag) + " needs") {
  Send(chip::Type::kHello, chip::Encode(chip::Hello{}));
  const Frame hello = Next();
  if (hello.type != chip::Type::kHello) BrokeOff("it did not answer as one");
  const std::uint32_t theirs = chip::DecodeHello(hello.payload).version;
  if (theirs != chip::kProtocolVersion) {
    // A constructor that throws gets no destructor call, so the program is ended here first.
    Finish();
    throw ChipProgramError(named_ + " speaks version " + std::to_string(theirs) +
                           " of its protocol, not " +
                           std::to_string(chip::kProtocolVersion) +
                           " as this wav2flash does: install the two together");
  }
}

ChipProgram::~ChipProgram() {
  if (!finished_) channel_->Close();
}

int ChipProgram::Finish() {
  // Set before closing, so that the destructor does not close the channel again.
  finished_ = true;
  return channel_->Close();
}

void ChipProgram::BrokeOff(const std::string& why) {
  // The program is waited for first, as its exit status goes into the message: status 1 gives "(it
  // said no more, status 1)", status 0 only the reason.
  const int status = Finish();
  throw ChipProgramError(named_ + " ended before it answered (" + why +
                         (status != 0 ? ", status " + std::to_string(status) : "") +
                         ")");
}

void ChipProgram::Send(chip::Type type, std::span<const std::uint8_t> payload) {
  const auto header = chip::EncodeHeader(type, payload.size());
  if (!channel_->Send(header) || !channel_->Send(payload)) {
    BrokeOff("it took no more");
  }
}

ChipProgram::Frame ChipProgram::Next() {
  for (;;) {
    // Receive() may give less than was asked: of 10 bytes, 4 may come, then 6. An empty payload
    // succeeds without a call; an end partway through counts as failure.
    const auto read = [this](std::span<std::uint8_t> buffer) {
      while (!buffer.empty()) {
        const std::size_t n = channel_->Receive(buffer);
        if (n == 0) return false;
        buffer = buffer.subspan(n);
      }
      return true;
    };
    std::uint8_t header[chip::kHeaderSize];
    if (!read(header)) BrokeOff("it said no more");
    Frame f;
    try {
      const chip::Header h = chip::DecodeHeader(header);
      f.type = h.type;
      f.payload.resize(h.length);
    } catch (const chip::ProtocolError& e) {
      BrokeOff(e.what());
    }
    if (!read(f.payload)) BrokeOff("it said no more");
    if (f.type != chip::Type::kLog) return f;
    try {
      messages_.push_back(chip::DecodeLog(f.payload));
    } catch (const chip::ProtocolError& e) {
      BrokeOff(e.what());
    }
  }
}

chip::Probed ChipProgram::Probe(const std::string& programmer, const std::string& name) {
  Send(chip::Type::kProbe, chip::Encode(chip::Probe{programmer, name}));
  const Frame f = Next();
  if (f.type != chip::Type::kProbed) BrokeOff("it answered a probe with another message");
  try {
    return chip::DecodeProbed(f.payload);
  } catch (const chip::ProtocolError& e) {
    BrokeOff(e.what());
  }
}

chip::Done ChipProgram::Read(std::uint64_t offset, std::uint64_t length,
                             const std::function<void(const chip::Region&)>& region) {
  Send(chip::Type::kRead, chip::Encode(chip::Read{offset, length}));
  try {
    // Regions may number none or many; each is handed over before the next frame is read.
    // BrokeOff()'s own exception passes the catch below, being no ProtocolError.
    for (;;) {
      const Frame f = Next();
      if (f.type == chip::Type::kDone) return chip::DecodeDone(f.payload);
      if (f.type != chip::Type::kRegion) BrokeOff("it answered a read with another message");
      region(chip::DecodeRegion(f.payload));
    }
  } catch (const chip::ProtocolError& e) {
    BrokeOff(e.what());
  }
}

chip::Done ChipProgram::Write(std::vector<std::uint8_t> image,
                              std::vector<std::uint8_t> reference,
                              const std::function<void(const chip::Written&)>& written) {
  chip::Write w;
  w.image = std::move(image);
  w.reference = std::move(reference);
  Send(chip::Type::kWrite, chip::Encode(w));
  try {
    for (;;) {
      const Frame f = Next();
      if (f.type == chip::Type::kDone) return chip::DecodeDone(f.payload);
      if (f.type != chip::Type::kWritten) {
        BrokeOff("it answered a write with another message");
      }
      written(chip::DecodeWritten(f.payload));
    }
  } catch (const chip::ProtocolError& e) {
    BrokeOff(e.what());
  }
}

// Leaves messages_ empty, so no line is handed out twice.
std::vector<chip::Log> ChipProgram::TakeMessages() { return std::exchange(messages_, {}); }

}  // namespace wav2flash
