// The yardstick of the window's start-up: the least a Qt Widgets program
// does to show a window of the same size and place with one button.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare Qt window"));
  window.setGeometry(410, 269, 350, 228);
  QPushButton button(QStringLiteral("Convert"), &window);
  button.setGeometry(88, 56, 75, 25);
  window.show();
  return app.exec();
}
