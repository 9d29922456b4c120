// The file dialogs. Each is on the screen only while Execute runs: the
// system's own on Windows, Qt's own on every Linux desktop.
#ifndef WZC_TOOLKIT_DIALOGS_H_
#define WZC_TOOLKIT_DIALOGS_H_

#include <set>

#include "toolkit/classes.h"

enum TOpenOption {
  ofOverwritePrompt,  // ask before returning the name of an existing file
  ofHideReadOnly,     // no "Open as read-only" check box (Qt's dialog has none)
  ofEnableSizing,     // the dialog can be resized
  ofFileMustExist,    // only the name of an existing file is accepted
};
using TOpenOptions = std::set<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);

  // Shows the dialog and waits: true when the user confirmed a name, which
  // GetFileName then returns as a full path; false when the user cancelled
  // or closed it.
  bool Execute();

  AnsiString GetFileName() const { return file_name_; }
  void SetFileName(const AnsiString& name) { file_name_ = name; }

  // File types as "description|pattern", pairs joined by "|"; a pattern may
  // list several as "*.wav;*.wave". Throws Exception for a description
  // without a pattern.
  void SetFilter(const AnsiString& filter);
  AnsiString GetFilter() const { return filter_; }

  // Extension, without the dot, given to a name typed without one.
  void SetDefaultExt(const AnsiString& ext) { default_ext_ = ext; }
  AnsiString GetDefaultExt() const { return default_ext_; }

  // ofHideReadOnly and ofEnableSizing until set otherwise; a window
  // description's Options replace them.
  void SetOptions(const TOpenOptions& options) { options_ = options; }
  const TOpenOptions& GetOptions() const { return options_; }

  const char* ClassName() const override { return "TOpenDialog"; }
  void ApplySetting(const TDescriptionSetting& setting) override;

 protected:
  virtual bool IsSaveDialog() const { return false; }

 private:
  AnsiString file_name_, filter_, default_ext_;
  TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  const char* ClassName() const override { return "TSaveDialog"; }

 protected:
  bool IsSaveDialog() const override { return true; }
};

#endif  // WZC_TOOLKIT_DIALOGS_H_
