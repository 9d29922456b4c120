// The main window: the Convert button, the status field and the two file
// dialogs, built from the window description Unit1.dfm.
#ifndef WZC_APP_UNIT1_H_
#define WZC_APP_UNIT1_H_

#include "toolkit/vcl.h"

class TForm1 : public TForm {
 public:  // the members that the window description names
  TButton* Button1 = nullptr;
  TEdit* Edit_Status = nullptr;
  TLabel* Label1 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  void Button1Click(TObject* Sender);

 public:
  explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;

#endif  // WZC_APP_UNIT1_H_
