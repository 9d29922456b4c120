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

namespace {

const int kPollMs = 20;
const int kPatienceMs = 10000;

void CloseAllModal() {
  while (QWidget* w = QApplication::activeModalWidget()) {
    w->close();
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    QApplication::processEvents();
  }
}

void PressButton(QDialogButtonBox* box, QDialogButtonBox::StandardButton which) {
  QAbstractButton* button = box ? box->button(which) : nullptr;
  if (button) QTest::mouseClick(button, Qt::LeftButton);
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

void ModalScript::Fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  steps_.clear();
  CloseAllModal();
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
    QTimer::singleShot(0, modal, [step, target] {
      if (target) step.act(target);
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
    if (!edit) return;
    // Typed into a dialog that has the keyboard focus, as a user types:
    // only then does the dialog keep its list's selection in step with the
    // name typed (else a folder matched on the way could stay selected and
    // be taken instead of the name).
    if (!QTest::qWaitForWindowActive(dialog, 5000)) return;
    edit->setFocus();
    if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000)) return;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, QString::fromUtf8(name.c_str()));
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QAbstractButton* accept =
        box ? box->button(dialog->acceptMode() == QFileDialog::AcceptSave
                              ? QDialogButtonBox::Save
                              : QDialogButtonBox::Open)
            : nullptr;
    // The dialog enables its button once it has looked at the typed name.
    if (!accept || !QTest::qWaitFor([&] { return accept->isEnabled(); }, 5000)) return;
    // The name field's completion list may have opened meanwhile; it would
    // take the click for itself, so it is closed right before.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::mouseClick(accept, Qt::LeftButton);
  };
}

std::function<void(QFileDialog*)> ModalScript::Cancel() {
  return [](QFileDialog* dialog) {
    PressButton(dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")),
          QDialogButtonBox::Cancel);
  };
}

std::function<void(QMessageBox*)> ModalScript::Press(
    QMessageBox::StandardButton which) {
  return [this, which](QMessageBox* box) {
    messages_.push_back(box->text().toStdString());
    if (QAbstractButton* button = box->button(which)) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
  };
}
