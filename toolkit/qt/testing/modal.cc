// The modal windows on Qt: QFileDialog and QMessageBox, acted on through
// QTest as a user would.
#include "toolkit/testing/modal.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "toolkit/qt/testing/type_text.h"
#include "toolkit/testing/modal_script.h"

namespace {

// How long an action waits for a dialog to become ready for it.
const int kActionPatienceMs = 5000;

// Whole seconds, with any remainder cut off: 5000 gives "5 s".
std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

// Wraps a dialog without owning it. The dialog may be destroyed while a script still holds this
// object, so the queries check the widget or rely on qobject_cast giving null for null.
class TQtModal : public TModal {
 public:
  explicit TQtModal(QWidget* w) : widget_(w) {}

  // A dialog already destroyed counts as kOther, since both casts then fail.
  Kind GetKind() const override {
    if (qobject_cast<QFileDialog*>(widget_)) return kFileDialog;
    if (qobject_cast<QMessageBox*>(widget_)) return kMessageBox;
    return kOther;
  }
  std::string Name() const override {
    if (!widget_) return "closed window";
    switch (GetKind()) {
      case kFileDialog:
        return std::string("file dialog '") + widget_->objectName().toStdString() + "'";
      case kMessageBox:
        return "message box '" + Text() + "'";
      default:
        return widget_->metaObject()->className();
    }
  }
  bool IsOpen() const override { return !widget_.isNull(); }
  // Compares the widgets and not the wrappers, because ActiveModal makes a new wrapper on each
  // call. Once its widget is gone, a wrapper equals nothing, not even itself.
  bool Is(const TModal& other) const override {
    auto* o = dynamic_cast<const TQtModal*>(&other);
    return o && widget_ && o->widget_ == widget_;
  }

  std::string Title() const override {
    return widget_ ? widget_->windowTitle().toStdString() : "";
  }
  std::string Text() const override {
    auto* box = qobject_cast<QMessageBox*>(widget_);
    return box ? box->text().toStdString() : "";
  }
  std::vector<std::string> FileTypes() const override {
    std::vector<std::string> types;
    if (auto* d = qobject_cast<QFileDialog*>(widget_)) {
      for (const QString& f : d->nameFilters()) types.push_back(f.toStdString());
    }
    return types;
  }
  std::vector<std::string> ListedNames() const override {
    std::vector<std::string> names;
    auto* d = qobject_cast<QFileDialog*>(widget_);
    auto* list = d ? d->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
    if (!list || !list->model()) return names;
    // Rows are counted below the view's root index, which is the folder on display; the model's
    // own top level would give other entries.
    const QModelIndex folder = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(folder); ++row) {
      names.push_back(list->model()->index(row, 0, folder).data().toString().toStdString());
    }
    return names;
  }
  bool IsSizable() const override {
    auto* d = qobject_cast<QDialog*>(widget_);
    return d && d->isSizeGripEnabled();
  }
  bool HasButton(Button which) const override { return Find(which) != nullptr; }

  // Replaces the name in the file dialog and accepts it, in a fixed order: window active, field
  // focused, old text deleted, name typed, button enabled, click. Each wait has its own limit of
  // kActionPatienceMs, and a step that fails ends in ModalScript::GiveUp with a message naming the
  // dialog.
  void TypeName(const std::string& name) override {
    auto* dialog = qobject_cast<QFileDialog*>(widget_);
    auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                        : nullptr;
    // GiveUp must not return here, as `edit` and `dialog` are used unchecked from this point on.
    if (!edit) ModalScript::GiveUp("the " + Name() + " has no name field (fileNameEdit)");
    // Typed into a dialog that has the keyboard focus, as a user types:
    // only then does the dialog keep its list's selection in step with the
    // name typed (else a folder matched on the way could stay selected and
    // be taken instead of the name).
    if (!QTest::qWaitForWindowActive(dialog, kActionPatienceMs)) {
      ModalScript::GiveUp("the " + Name() + " did not become the active window within " +
                          Seconds(kActionPatienceMs));
    }
    edit->setFocus();
    if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, kActionPatienceMs)) {
      ModalScript::GiveUp("the name field of the " + Name() +
                          " did not take the keyboard focus within " +
                          Seconds(kActionPatienceMs));
    }
    // The field may already hold a suggested name, which Execute sets with selectFile; without
    // this the typed text would be added to it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, QString::fromUtf8(name.c_str()));
    const bool save = dialog->acceptMode() == QFileDialog::AcceptSave;
    QAbstractButton* accept = Need(kAccept);
    // The dialog enables its button once it has looked at the typed name.
    if (!QTest::qWaitFor([&] { return accept->isEnabled(); }, kActionPatienceMs)) {
      ModalScript::GiveUp(std::string("the ") + (save ? "Save" : "Open") + " button of the " +
                          Name() + " stayed disabled for " + Seconds(kActionPatienceMs) +
                          " after typing '" + name + "'");
    }
    // The name field's completion list may have opened meanwhile; it would
    // take the click for itself, so it is closed right before.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::mouseClick(accept, Qt::LeftButton);
  }

  // Clicks at once, without the waits for focus and an enabled button that TypeName makes.
  void Press(Button which) override { QTest::mouseClick(Need(which), Qt::LeftButton); }

 private:
  // Looks up the dialog's own button, or gives null where the dialog has none of that kind.
  // HasButton reports that null as false, while Need turns it into a failure.
  QAbstractButton* Find(Button which) const {
    if (auto* box = qobject_cast<QMessageBox*>(widget_)) {
      // Indexed by the value of `which`, so the order here must match that of the Button
      // enumerators. NoButton fills the place of a button that message boxes do not have.
      const QMessageBox::StandardButton buttons[] = {QMessageBox::Ok, QMessageBox::Yes,
                                                     QMessageBox::No, QMessageBox::NoButton,
                                                     QMessageBox::Cancel};
      return buttons[which] == QMessageBox::NoButton ? nullptr : box->button(buttons[which]);
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(widget_)) {
      auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      if (!box) return nullptr;
      switch (which) {
        case kAccept:
          // The accept button is a different standard button in each mode, so asking for Open in a
          // save dialog would find nothing.
          return box->button(dialog->acceptMode() == QFileDialog::AcceptSave
                                 ? QDialogButtonBox::Save
                                 : QDialogButtonBox::Open);
        case kCancel: return box->button(QDialogButtonBox::Cancel);
        default: return nullptr;
      }
    }
    return nullptr;
  }
  QAbstractButton* Need(Button which) const {
    QAbstractButton* button = Find(which);
    if (!button) {
      // In a file dialog kAccept is reported by the label the user sees, Save or Open. The cast
      // cannot be null here, since GetKind has just matched the same type.
      std::string what = GetKind() == kFileDialog && which == kAccept
                             ? (qobject_cast<QFileDialog*>(widget_)->acceptMode() ==
                                        QFileDialog::AcceptSave
                                    ? "Save"
                                    : "Open")
                             : ButtonName(which);
      ModalScript::GiveUp("the " + Name() + " has no " + what + " button");
    }
    return button;
  }

  // Becomes null by itself when Qt destroys the dialog, which is what IsOpen tests.
  QPointer<QWidget> widget_;
};

// Calls the function every `ms` milliseconds for as long as this object lives: destroying it
// destroys the timer and so ends the calls. They arrive only while events are being handled, which
// includes the event loop of a modal dialog's exec.
class TQtRepeating : public TRepeating {
 public:
  TQtRepeating(int ms, std::function<void()> f) {
    timer_.setInterval(ms);
    QObject::connect(&timer_, &QTimer::timeout, std::move(f));
    timer_.start();
  }

 private:
  QTimer timer_;
};

}  // namespace

// A modal widget that is not visible is treated as none, so callers get only a dialog that can be
// acted on. The result owns the wrapper and leaves the dialog to its creator.
std::shared_ptr<TModal> ActiveModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return nullptr;
  return std::make_shared<TQtModal>(modal);
}

void CloseAllModal() {
  while (QWidget* w = QApplication::activeModalWidget()) {
    w->close();
    // A dialog can ignore the close event, as a message box without an escape button does.
    // Rejecting it hides it regardless; otherwise this loop would find the same dialog again and
    // never end.
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    QApplication::processEvents();
  }
}

std::unique_ptr<TRepeating> Every(int ms, std::function<void()> f) {
  return std::make_unique<TQtRepeating>(ms, std::move(f));
}

// Keeps the event loop running during the wait, so timers, including those of Every, still fire.
void HandleEventsFor(int ms) { QTest::qWait(ms); }

// Returns true as soon as `done` holds, and false if it still does not after `ms` milliseconds.
bool HandleEventsUntil(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor(done, ms);
}
