#include "toolkit/testing/modal_script.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPushButton>
#include <QApplication>
#include <algorithm>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <exception>

#include <gtest/gtest.h>

namespace {

const int kPollMs = 20;
const int kPatienceMs = 10000;
// How long an action waits for a dialog to become ready for it.
const int kActionPatienceMs = 5000;

// Thrown by ModalScript::GiveUp, caught where the step's action is run.
struct StepGaveUp {
  std::string why;
};

// A widget as failure messages name it: its class and object name.
std::string Named(const QWidget* w) {
  return std::string(w->metaObject()->className()) + "(" +
         w->objectName().toStdString() + ")";
}

std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

void CloseAllModal() {
  while (QWidget* w = QApplication::activeModalWidget()) {
    w->close();
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    QApplication::processEvents();
  }
}

// The standard buttons have the same values in a message box as in a
// dialog's button box.
const char* ButtonName(int which) {
  switch (which) {
    case QDialogButtonBox::Ok: return "OK";
    case QDialogButtonBox::Yes: return "Yes";
    case QDialogButtonBox::No: return "No";
    case QDialogButtonBox::Open: return "Open";
    case QDialogButtonBox::Save: return "Save";
    case QDialogButtonBox::Cancel: return "Cancel";
    default: return "(other)";
  }
}

// The file dialog's own button, or the step gives up.
QAbstractButton* DialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QAbstractButton* button = box ? box->button(which) : nullptr;
  if (!button) {
    ModalScript::GiveUp("the " + Named(dialog) + " has no " + ButtonName(which) +
                        " button");
  }
  return button;
}

}  // namespace

void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, static_cast<char>(c.unicode()));
      continue;
    }
    // Characters without a key of their own arrive as text only, as from
    // an input method.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

ModalScript::ModalScript() {
  timer_.setInterval(kPollMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalScript::~ModalScript() { timer_.stop(); }

std::string ModalScript::Failure() const {
  if (!failure_.empty()) return failure_ + "; answered: " + trace_;
  if (!steps_.empty()) {
    return std::string("no ") + steps_.front().kind + " appeared";
  }
  return "";
}

void ModalScript::Finish() {
  while (!steps_.empty() && failure_.empty()) {
    QTest::qWait(kPollMs);
  }
}

void ModalScript::GiveUp(const std::string& why) { throw StepGaveUp{why}; }

void ModalScript::Fail(const std::string& why) {
  if (failure_.empty()) {
    failure_ = why;
    // The test fails now, even one that never asks for Failure(), and says
    // why; later failures follow from this one and are not repeated.
    ADD_FAILURE() << "dialog script: " << why << "; answered: " << trace_;
  }
  steps_.clear();
  CloseAllModal();
}

void ModalScript::Act(const Step& step, QWidget* dialog) {
  try {
    step.act(dialog);
  } catch (const StepGaveUp& gave_up) {
    Fail(gave_up.why);
  } catch (const std::exception& error) {
    Fail("the step on the " + Named(dialog) + " threw: " + error.what());
  } catch (...) {
    Fail("the step on the " + Named(dialog) + " threw");
  }
}

void ModalScript::Settle(int ms) {
  QTest::qWait(ms);
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  bool seen = std::any_of(handled_.begin(), handled_.end(),
                          [&](const QPointer<QWidget>& w) { return w == modal; });
  if (steps_.empty()) {
    // A dialog the script does not expect fails it and is closed.
    if (modal && !seen && modal->isVisible()) {
      Fail(std::string("unexpected ") + modal->metaObject()->className());
    }
    return;
  }
  bool last = !handled_.empty() && handled_.back() == modal;
  if (modal && modal->isVisible() &&
      (!seen || (steps_.front().again && !last))) {
    Step step = steps_.front();
    steps_.pop_front();
    handled_.push_back(modal);
    trace_ += std::string(trace_.empty() ? "" : ", ") + modal->metaObject()->className() +
              "(" + modal->objectName().toStdString() + ")";
    waited_ms_ = 0;
    if (!modal->inherits(step.kind)) {
      Fail(std::string("expected a ") + step.kind + ", found a " +
           modal->metaObject()->className());
      return;
    }
    // The action may open a further modal dialog and wait inside it, so it
    // runs from its own timer: this one must stay free to answer that one.
    QPointer<QWidget> target = modal;
    std::string named = Named(modal);
    QTimer::singleShot(0, &timer_, [this, step, target, named] {
      if (!target) {
        Fail("the " + named + " was gone before its step could act");
        return;
      }
      Act(step, target);
    });
    return;
  }
  waited_ms_ += kPollMs;
  if (waited_ms_ > kPatienceMs) {
    Fail(std::string("no ") + steps_.front().kind + " appeared (modal: " +
         (modal ? modal->metaObject()->className() : "none") +
         (modal && seen ? ", handled before" : "") + ")");
  }
}

std::function<void(QFileDialog*)> ModalScript::TypeName(const std::string& name) {
  return [name](QFileDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) GiveUp("the " + Named(dialog) + " has no name field (fileNameEdit)");
    // Typed into a dialog that has the keyboard focus, as a user types:
    // only then does the dialog keep its list's selection in step with the
    // name typed (else a folder matched on the way could stay selected and
    // be taken instead of the name).
    if (!QTest::qWaitForWindowActive(dialog, kActionPatienceMs)) {
      GiveUp("the " + Named(dialog) + " did not become the active window within " +
             Seconds(kActionPatienceMs));
    }
    edit->setFocus();
    if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, kActionPatienceMs)) {
      GiveUp("the name field of the " + Named(dialog) +
             " did not take the keyboard focus within " + Seconds(kActionPatienceMs));
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, QString::fromUtf8(name.c_str()));
    const QDialogButtonBox::StandardButton which =
        dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                        : QDialogButtonBox::Open;
    QAbstractButton* accept = DialogButton(dialog, which);
    // The dialog enables its button once it has looked at the typed name.
    if (!QTest::qWaitFor([&] { return accept->isEnabled(); }, kActionPatienceMs)) {
      GiveUp(std::string("the ") + ButtonName(which) + " button of the " + Named(dialog) +
             " stayed disabled for " + Seconds(kActionPatienceMs) + " after typing '" +
             name + "'");
    }
    // The name field's completion list may have opened meanwhile; it would
    // take the click for itself, so it is closed right before.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::mouseClick(accept, Qt::LeftButton);
  };
}

std::function<void(QFileDialog*)> ModalScript::Cancel() {
  return [](QFileDialog* dialog) {
    QTest::mouseClick(DialogButton(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
  };
}

std::function<void(QMessageBox*)> ModalScript::Press(
    QMessageBox::StandardButton which) {
  return [this, which](QMessageBox* box) {
    messages_.push_back(box->text().toStdString());
    QAbstractButton* button = box->button(which);
    if (!button) {
      GiveUp("the " + Named(box) + " '" + box->text().toStdString() + "' has no " +
             ButtonName(which) + " button");
    }
    QTest::mouseClick(button, Qt::LeftButton);
  };
}
