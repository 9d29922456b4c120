#include "convert/output_file.h"

#include <exception>
#include <system_error>
#include <utility>

#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/text.h"

namespace flash {
namespace {

// What is at `path`, or where its links lead, for the failures that say
// what it is rather than what could not be done: "'x' is a terminal", "is
// a disk or a volume", "is open in another program"; "" for the others.
std::string WhatItIs(const std::system_error& e, const std::string& path) {
  if (e.code() == MakeErrorCode(FileFault::kTerminal)) {
    return Quoted(path) + " is a terminal";
  }
  if (e.code() == MakeErrorCode(FileFault::kDiskOrVolume)) {
    return Quoted(path) + " is a disk or a volume";
  }
  if (e.code() == MakeErrorCode(FileFault::kInUse)) {
    return Quoted(path) + " is open in another program";
  }
  return "";
}

// A terminal, a disk or a volume, or a file that another program holds, at
// `path` is not written, and the message says what it is.
void ThrowIfRefusedForWhatItIs(const std::system_error& e,
                               const std::string& path) {
  const std::string what = WhatItIs(e, path);
  if (what.empty()) return;
  const std::error_code code = e.code();
  throw ConvertError(code, what,
                     code == MakeErrorCode(FileFault::kTerminal)
                         ? "write to a file or a pipe instead"
                     : code == MakeErrorCode(FileFault::kDiskOrVolume)
                         ? "write to a file instead"
                         : "");
}

// Runs `look`, which looks up the output at `path`, and gives its failures
// the messages of OutputFile.
template <typename Look>
auto LookingUp(const std::string& path, Look look) {
  try {
    return look();
  } catch (const NotOwnedError& e) {
    // A link that is not followed, or a file (or FIFO) that is not written.
    const std::string what = e.is_link ? "link" : "file";
    throw ConvertError(e.code(),
                       (e.is_link ? "cannot create " : "cannot write ") + Quoted(path),
                       "the " + what + " " + Quoted(e.path) + " belongs to " +
                           e.owner + ", in " + Quoted(e.folder) +
                           " where every user may make " + what +
                           "s: only your own " + what +
                           "s and those of the folder's owner (" + e.folder_owner +
                           ") are " + (e.is_link ? "followed" : "written") + " there");
  } catch (const LinkTargetError& e) {
    ThrowIfRefusedForWhatItIs(e, path);
    throw ConvertError(e.code(), "cannot create " + Quoted(path) +
                                     " (a link to " + Quoted(e.target) + ")");
  } catch (const std::system_error& e) {
    ThrowIfRefusedForWhatItIs(e, path);
    throw ConvertError(e.code(), "cannot create " + Quoted(path));
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, ReplaceRule may_replace)
    : path_(path), may_replace_(std::move(may_replace)) {
  out_ = LookingUp(path, [&] { return Files().CreateOutput(path); });
}

void OutputFile::Check(const std::string& path) {
  LookingUp(path, [&] { Files().LookUpOutput(path); });
}

OutputLookUp OutputFile::LookUp(const std::string& path) {
  OutputLookUp look;
  try {
    Check(path);
  } catch (const ConvertError& e) {
    look.fails = true;
    if (e.code() == MakeErrorCode(FileFault::kDiskOrVolume) ||
        e.code() == MakeErrorCode(FileFault::kInUse)) {
      look.never_written = e.what();
    }
  } catch (const std::exception&) {
    look.fails = true;
  }
  return look;
}

OutputFile::~OutputFile() {
  if (out_) out_->Discard();
}

void OutputFile::Fail(const std::system_error& error, const char* verb) {
  std::string left_behind = out_->Discard();
  out_.reset();
  const std::string what = WhatItIs(error, path_);
  throw ConvertError(
      error.code(),
      what.empty() ? std::string("cannot ") + verb + " " + Quoted(path_) : what,
      left_behind);
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  try {
    out_->Write(bytes);
  } catch (const std::system_error& e) {
    Fail(e, "write");
  }
}

void OutputFile::Commit() {
  using Kind = PendingOutput::Kind;
  const Kind kind = out_->kind();
  try {
    out_->KeepAttributes();
    // A new file needs no sync: until it is on the disk, a power loss only
    // loses it. A replaced one does, or the rename could reach the disk
    // before the bytes and leave an empty file in place of the old one.
    if (kind != Kind::kNew) out_->Sync();
  } catch (const std::system_error& e) {
    Fail(e, "write");
  }
  try {
    out_->Publish(may_replace_);
  } catch (const NotReplacedError& e) {
    const std::string left_behind = out_->Discard();
    out_.reset();
    throw NotReplacedError(e.what() +
                           (left_behind.empty() ? "" : "; " + left_behind));
  } catch (const std::system_error& e) {
    Fail(e, kind == Kind::kReplace ? "replace" : kind == Kind::kNew ? "create"
                                                                    : "write");
  }
  try {
    // Only once the old file's place is taken: a new file's name on the
    // disk before its bytes would come back empty after a power loss.
    if (kind == Kind::kReplace) out_->SyncFolder();
  } catch (const std::system_error& e) {
    // The new file is in place; only its name may not yet be on the disk.
    out_.reset();
    throw ConvertError(e.code(), Quoted(path_) +
                                     " is in place, but its folder could not "
                                     "be synced");
  }
  out_.reset();
}

Output::Output(OutputTarget target) : target_(std::move(target)) {
  if (!target_.sink) {
    file_ = std::make_unique<OutputFile>(target_.path, target_.may_replace);
  }
}

Output::~Output() = default;

void Output::Write(std::span<const std::uint8_t> bytes) {
  if (file_) {
    file_->Write(bytes);
  } else {
    target_.sink->Write(bytes);
  }
}

void Output::Commit() {
  if (file_) file_->Commit();
}

}  // namespace flash
