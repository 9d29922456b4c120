#include "app/Unit1.h"

#include "convert/flash_image.h"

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

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  ReadForm(Unit1_dfm, Published());
}

// Convert: asks for the WAV file and the image's name, then writes the
// image, with "Busy..." in the status field while it is written.
void TForm1::Button1Click(TObject* /*Sender*/) {
  AnsiString InputPath, OutputPath;
  if (!OpenDialog1->Execute()) return;
  InputPath = OpenDialog1->GetFileName();
  if (!SaveDialog1->Execute()) return;
  OutputPath = SaveDialog1->GetFileName();
  Edit_Status->SetText("Busy...");
  Application->ProcessMessages();  // puts "Busy..." on the screen
  ConvertWavToFlashImage(InputPath.c_str(), OutputPath.c_str());
  Edit_Status->SetText("Ready.");
  Application->ProcessMessages();
}
