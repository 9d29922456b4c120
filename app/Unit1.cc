#include "app/Unit1.h"

#include <string>

#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/text.h"

using flash::ConvertWavToFlashImage;

// The text of Unit1.dfm, compiled in.
extern const char Unit1_dfm[];

TForm1* Form1;

namespace {

const TPublished<TForm1>& Published() {
  static const TPublished<TForm1> members =
      TPublished<TForm1>("TForm1")
          .Field("Button1", &TForm1::Button1)
          .Field("Edit_Status", &TForm1::Edit_Status)
          .Field("Label1", &TForm1::Label1)
          .Field("OpenDialog1", &TForm1::OpenDialog1)
          .Field("SaveDialog1", &TForm1::SaveDialog1)
          .Method("Button1Click", &TForm1::Button1Click);
  return members;
}

// The refusal of an image's name that leads to the recording it is made
// from: names the file and, where the recording was picked by another name
// of it (a link, or on Windows the name in other capitals), that name too.
std::string ReplacesTheRecording(const std::string& input, const std::string& output) {
  std::string text = "cannot write " + flash::Quoted(output) +
                     ": the image would replace the recording it is made from";
  if (output != input) text += ", " + flash::Quoted(input);
  return text;
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  ReadForm(Unit1_dfm, Published());
}

// Convert: asks for the WAV file and the image's name, then writes the
// image, with "Busy..." in the status field while it is written. The save
// dialog's question lets an existing file be replaced, but never the
// recording itself, by any name that leads to it: that ends as a
// conversion that fails, in the error display, with nothing written.
void TForm1::Button1Click(TObject* /*Sender*/) {
  AnsiString InputPath, OutputPath;
  if (!OpenDialog1->Execute()) return;
  InputPath = OpenDialog1->GetFileName();
  if (!SaveDialog1->Execute()) return;
  OutputPath = SaveDialog1->GetFileName();
  Edit_Status->SetText("Busy...");
  Application->ProcessMessages();  // puts "Busy..." on the screen
  if (flash::IsSameFile(InputPath.str(), OutputPath.str())) {
    throw Exception(ReplacesTheRecording(InputPath.str(), OutputPath.str()));
  }
  ConvertWavToFlashImage(InputPath.c_str(), OutputPath.c_str());
  Edit_Status->SetText("Ready.");
  Application->ProcessMessages();
}
