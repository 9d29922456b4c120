// The application's entry: creates the main window and runs the event loop.
// An error that escapes is shown to the user; the exit code is always 0.
#include "app/Unit1.h"
#include "toolkit/vcl.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    Application->Initialize();
    Application->CreateForm(classid<TForm1>, &Form1);
    Application->Run();
  } catch (Exception& exception) {
    Application->ShowException(&exception);
  } catch (...) {
    try {
      throw Exception("");
    } catch (Exception& exception) {
      Application->ShowException(&exception);
    }
  }
  return 0;
}
