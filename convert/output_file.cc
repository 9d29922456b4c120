#include "convert/output_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "convert/flash_image.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

// The reason of the last failed library call; some stdio failures leave
// errno unset, and those count as an I/O error.
std::error_code LastError() {
  int e = errno;
  return std::error_code(e != 0 ? e : EIO, std::generic_category());
}

[[noreturn]] void Fail(std::error_code reason, const char* verb,
                       const std::string& path) {
  throw ConvertError(reason, std::string("cannot ") + verb + " '" + path + "'");
}

// Creates a new file with a name of its own in `dir`, never opening one that
// exists already.
std::FILE* CreateUniqueFile(const fs::path& dir, const std::string& stem,
                            std::string* name) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[pick() % 36];
    fs::path candidate = dir / ("." + stem + "." + suffix + ".tmp");
    errno = 0;
    std::FILE* f = std::fopen(candidate.c_str(), "wbx");
    if (f != nullptr) {
      *name = candidate.string();
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  bool exists = fs::exists(st);
  if (exists && fs::is_directory(st)) {
    Fail(std::make_error_code(std::errc::is_a_directory), "create", path_);
  }
  if (exists && !fs::is_regular_file(st)) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) Fail(LastError(), "create", path_);
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return;
  }
  // Through a link, the file it points to is replaced and the link is kept.
  if (exists && fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target_ = resolved.string();
  }
  fs::path target(target_);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem = target.filename().string();
  if (stem.size() > 200) stem.resize(200);  // leave room within NAME_MAX
  file_ = CreateUniqueFile(dir, stem, &temp_path_);
  if (file_ == nullptr) Fail(LastError(), "create", path_);
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (exists) {
    fs::permissions(temp_path_, st.permissions(), fs::perm_options::replace,
                    ec);
    if (ec) {
      Discard();
      Fail(ec, "create", path_);
    }
  }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    std::error_code reason = LastError();
    Discard();
    Fail(reason, "write", path_);
  }
}

void OutputFile::Commit() {
  errno = 0;
  bool flushed = std::fflush(file_) == 0;
  std::error_code reason = LastError();
  errno = 0;
  bool closed = std::fclose(file_) == 0;
  if (flushed) reason = LastError();
  file_ = nullptr;
  if (!flushed || !closed) {
    Discard();
    Fail(reason, "write", path_);
  }
  if (temp_path_.empty()) return;
  std::error_code ec;
  fs::rename(temp_path_, target_, ec);
  if (ec) {
    Discard();
    Fail(ec, "replace", path_);
  }
  temp_path_.clear();
}

void OutputFile::Discard() noexcept {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    std::error_code ignored;
    fs::remove(temp_path_, ignored);
    temp_path_.clear();
  }
}

}  // namespace flash
