#include "toolkit/testing/user.h"

#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/testing/modal_script.h"

TDialogUser::TDialogUser() : script_(std::make_unique<ModalScript>()) {}
TDialogUser::~TDialogUser() = default;

TDialogUser& TDialogUser::TypeFileName(const std::string& name,
                                       std::vector<std::string>* offered) {
  script_->Then<QFileDialog>([name, offered](QFileDialog* dialog) {
    if (offered) {
      offered->clear();
      for (const QString& f : dialog->nameFilters()) offered->push_back(FromQt(f).str());
    }
    ModalScript::TypeName(name)(dialog);
  });
  return *this;
}

TDialogUser& TDialogUser::CancelFileDialog() {
  script_->Then<QFileDialog>(ModalScript::Cancel());
  return *this;
}

TDialogUser& TDialogUser::Answer(TAnswer answer) {
  const QMessageBox::StandardButton buttons[] = {QMessageBox::Ok, QMessageBox::Yes,
                                                 QMessageBox::No};
  script_->Then<QMessageBox>(script_->Press(buttons[answer]));
  return *this;
}

std::string TDialogUser::Failure() const { return script_->Failure(); }
const std::vector<std::string>& TDialogUser::Messages() const {
  return script_->Messages();
}
void TDialogUser::Settle() { script_->Settle(); }

void AnswerErrorDisplays(std::function<void(const std::string& text)> seen) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    seen(FromQt(box->text()).str());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (!ok) {
      ADD_FAILURE() << "the error display '" << FromQt(box->text()).str()
                    << "' has no OK button";
      box->reject();
      return;
    }
    ok->click();
  });
  timer->start(20);
}

bool WaitUntilActive(TForm* form) { return QTest::qWaitForWindowActive(WidgetOf(form)); }

void Click(TControl* control) { QTest::mouseClick(WidgetOf(control), Qt::LeftButton); }

void PressTab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

void TypeKeys(TControl* control, const std::string& text) {
  TypeText(WidgetOf(control), QString::fromUtf8(text.c_str()));
}

void Later(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

bool HasFocus(TControl* control) { return WidgetOf(control)->hasFocus(); }

bool TakesFocus(TControl* control) {
  return WidgetOf(control)->focusPolicy() != Qt::NoFocus;
}

bool IsReadOnly(TEdit* edit) {
  return static_cast<QLineEdit*>(WidgetOf(edit))->isReadOnly();
}

int FontPixelSize(TControl* control) {
  return QFontInfo(WidgetOf(control)->font()).pixelSize();
}

bool FontIsFixedPitch(TControl* control) {
  return QFontInfo(WidgetOf(control)->font()).fixedPitch();
}

int TextWidth(TControl* control, const std::string& text) {
  return WidgetOf(control)->fontMetrics().horizontalAdvance(ToQt(text));
}

TScreenRect ScreenRectOf(TControl* control) {
  QWidget* w = WidgetOf(control);
  QPoint at = w->mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), w->width(), w->height()};
}

std::vector<std::uint8_t> ScreenPixels(const TScreenRect& r) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                    static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                    static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                    ~0u),
      nullptr);
  std::vector<std::uint8_t> pixels;
  if (reply) {
    std::uint8_t* data = xcb_get_image_data(reply);
    pixels.assign(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
  }
  xcb_disconnect(c);
  return pixels;
}
