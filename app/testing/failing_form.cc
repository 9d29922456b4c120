// A main window that cannot be built, linked with the real entry in place
// of the real window, to show what the entry does with an error raised
// while the window is created. WZC_FORM_FAILURE names what the constructor
// throws: "exception" (an Exception), "standard" (a std::runtime_error) or
// "int". The error display is answered as a user would, and each display's
// title and text are written to standard output as
// "display '<title>': <text>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/Unit1.h"
#include "toolkit/testing/user.h"

TForm1* Form1;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  AnswerErrorDisplays([](const std::string& title, const std::string& text) {
    std::printf("display '%s': %s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
  });
  const char* failure = std::getenv("WZC_FORM_FAILURE");
  if (!failure) failure = "";
  if (std::strcmp(failure, "exception") == 0) {
    throw Exception("the window cannot be built");
  }
  if (std::strcmp(failure, "standard") == 0) {
    throw std::runtime_error("a standard error");
  }
  throw 42;
}

void TForm1::Button1Click(TObject*) {}
