// A seam for tests of the output writer: a file system that passes every
// call on to another and notes the steps of each output in the order they
// come, and can fail a step or act just before it.
//
//   RecordingFiles files(NativeFiles());
//   files.fail_step = "Sync";
//   ScopedFiles use(&files);
//   ConvertWavToFlashImage(in, out);   // throws "cannot write ..."
//   files.steps   // {"CreateOutput", "Write", ..., "Sync", "Discard"}
#ifndef WZC_CONVERT_TESTING_FILE_SYSTEM_H_
#define WZC_CONVERT_TESTING_FILE_SYSTEM_H_

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "convert/file_system.h"

namespace flash::testing {

class RecordingFiles : public FileSystem {
 public:
  explicit RecordingFiles(FileSystem& inner) : inner_(inner) {}

  // The steps of every output so far, by name ("Write" once per call).
  std::vector<std::string> steps;
  // A step that fails with `fail_errno` instead of being taken.
  std::string fail_step;
  int fail_errno = EIO;
  // Called before each step is taken (or failed).
  std::function<void(const std::string& step)> before;

  // The steps with each run of writes noted as one "Write": the order of
  // the steps, whatever number of writes the bytes took.
  std::vector<std::string> StepsWithWritesAsOne() const {
    std::vector<std::string> out;
    for (const std::string& step : steps) {
      if (step == "Write" && !out.empty() && out.back() == "Write") continue;
      out.push_back(step);
    }
    return out;
  }

  std::unique_ptr<InputStream> OpenForReading(const std::string& path) override {
    return inner_.OpenForReading(path);
  }

  std::unique_ptr<PendingOutput> CreateOutput(const std::string& path) override {
    Step("CreateOutput");
    return std::make_unique<Output>(this, inner_.CreateOutput(path));
  }

 private:
  void Step(const std::string& name) {
    steps.push_back(name);
    if (before) before(name);
    if (name == fail_step) {
      throw std::system_error(fail_errno, std::generic_category());
    }
  }

  class Output : public PendingOutput {
   public:
    Output(RecordingFiles* files, std::unique_ptr<PendingOutput> inner)
        : files_(files), inner_(std::move(inner)) {}
    Kind kind() const override { return inner_->kind(); }
    const std::string& target() const override { return inner_->target(); }
    void Write(std::span<const std::uint8_t> bytes) override {
      files_->Step("Write");
      inner_->Write(bytes);
    }
    void KeepAttributes() override {
      files_->Step("KeepAttributes");
      inner_->KeepAttributes();
    }
    void Sync() override {
      files_->Step("Sync");
      inner_->Sync();
    }
    void Publish(const ReplaceRule& may_replace) override {
      files_->Step("Publish");
      inner_->Publish(may_replace);
    }
    void SyncFolder() override {
      files_->Step("SyncFolder");
      inner_->SyncFolder();
    }
    std::string Discard() noexcept override {
      // Noted only when there is something left to take back.
      std::string left = inner_->Discard();
      if (!discarded_) files_->steps.push_back("Discard");
      discarded_ = true;
      return left;
    }

   private:
    RecordingFiles* files_;
    std::unique_ptr<PendingOutput> inner_;
    bool discarded_ = false;
  };

  FileSystem& inner_;
};

// Puts a file system in place of the platform's for its lifetime.
class ScopedFiles {
 public:
  explicit ScopedFiles(FileSystem* files)
      : previous_(ReplaceFilesForTesting(files)) {}
  ~ScopedFiles() { ReplaceFilesForTesting(previous_); }
  ScopedFiles(const ScopedFiles&) = delete;
  ScopedFiles& operator=(const ScopedFiles&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_FILE_SYSTEM_H_
