#include "toolkit/qt/start.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/winmain.h"

namespace {

// A message of Qt's, kept with what its handler needs to show it later.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};

std::mutex held_mutex;
std::vector<HeldMessage> held;
const char* program_name = "";

bool Unset(const char* variable) { return qEnvironmentVariableIsEmpty(variable); }

// Why Qt found no display, in one line: what its platforms said about
// their display, else what its plugin loader said, else its own verdict.
QString Reason(const QString& verdict) {
  if (Unset("QT_QPA_PLATFORM") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY")) {
    return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
  auto first_line = [](const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty).trimmed();
  };
  QStringList platforms, loader;
  for (const HeldMessage& m : held) {
    QString text = first_line(m.text);
    if (text.isEmpty()) continue;
    if (m.category == "qt.qpa.plugin") {
      if (!loader.contains(text)) loader.append(text);
    } else if (m.category.rfind("qt.qpa.", 0) == 0) {
      if (!platforms.contains(text)) platforms.append(text);
    }
  }
  // X11's platform names the display it tried; without DISPLAY it tried
  // none, and says only "could not connect to display". On a Wayland
  // desktop, WAYLAND_DISPLAY names the compositor's display, which Qt did
  // not open (its Wayland platform is not installed, or did not reach it).
  for (QString& text : platforms) {
    if (text != QLatin1String("could not connect to display") || !Unset("DISPLAY")) continue;
    text += QStringLiteral(": DISPLAY is not set");
    if (!Unset("WAYLAND_DISPLAY")) {
      text += QStringLiteral(", and Qt opened no Wayland display at WAYLAND_DISPLAY=") +
              qEnvironmentVariable("WAYLAND_DISPLAY") +
              QStringLiteral(" (run it with DISPLAY naming an X server, such as XWayland's)");
    }
  }
  if (!platforms.isEmpty()) return platforms.join(QStringLiteral("; "));
  if (!loader.isEmpty()) return loader.join(QStringLiteral("; "));
  return first_line(verdict);
}

// The message handler while Qt's application object is constructed: keeps
// every message back, and turns Qt's fatal error (no platform could be
// started) into the program's own message and exit status. The process
// ends at once, as Qt's abort would: Qt is half constructed.
void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::lock_guard<std::mutex> lock(held_mutex);
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: cannot open the display: %s\n", program_name,
                 Reason(text).toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
  }
  held.push_back({type, context.file ? context.file : "",
                  context.function ? context.function : "",
                  context.category ? context.category : "", context.line, text});
}

// The program's icon: the PNGs of that name in the hicolor icon theme of the
// desktop's data folders, where the program's package installs them, or
// else those that the program carries in its Qt resources under :/icon/.
// Null when there are neither.
QIcon ProgramIcon(const char* name) {
  // Only the sizes that title bars, task bars and window switchers draw it
  // at: every size a window's icon has goes to the window system when the
  // window is created.
  const int sizes[] = {16, 24, 32, 48, 64};
  QIcon icon;
  auto add = [&icon](const QString& png) {
    // Read as PNG: a reader that is left to find out the format first
    // loads every image format plugin of Qt's.
    QImageReader reader(png, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  };
  // The icon as installed for the desktop's menu, in the hicolor theme of
  // the data folders (XDG_DATA_HOME, XDG_DATA_DIRS), looked up by file name:
  // Qt's lookup through the icon themes (QIcon::fromTheme) first reads the
  // themes' index files, which takes 4 to 6 ms of every start.
  for (int size : sizes) {
    QString path = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QString::fromUtf8(name)));
    if (!path.isEmpty()) add(path);
  }
  if (!icon.isNull()) return icon;
  for (const QFileInfo& file : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Files)) {
    add(file.filePath());
  }
  return icon;
}

}  // namespace

std::unique_ptr<QApplication> StartQt(int& argc, char** argv, const char* program) {
  program_name = program;
  // Qt's built-in platform theme only, never a desktop's theme plugin: not
  // the one that the desktop's name chooses (XDG_CURRENT_DESKTOP: GTK's on
  // GNOME, Xfce, MATE and Cinnamon, KDE's, ...), which would also write the
  // desktop's state and caches into the user's home, nor the one that
  // QT_QPA_PLATFORMTHEME names (which the caller's "-platformtheme" in
  // `argv` overrides).
  QGuiApplication::setDesktopSettingsAware(false);
  QtMessageHandler previous = qInstallMessageHandler(HoldBack);
  auto qt = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  std::vector<HeldMessage> messages;
  {
    std::lock_guard<std::mutex> lock(held_mutex);
    messages.swap(held);
  }
  for (const HeldMessage& m : messages) {
    QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                               m.category.c_str());
    qt_message_output(m.type, context, m.text);
  }
  return qt;
}

void IntroduceProgram(const TProgramInfo& program) {
  QGuiApplication::setDesktopFileName(QString::fromUtf8(program.desktop_id));
  QIcon icon = ProgramIcon(program.icon);
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}
