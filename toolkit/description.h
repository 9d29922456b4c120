// Window descriptions: the stored settings of a form and its components as
// text, read when the form is created.
//
//   object Form1: TForm1          // the form: its name and its class
//     Caption = 'WAV Zavarava'    // a setting: a number, a 'text', an
//     Left = 410                  //   identifier or a [set, of, names]
//     object Button1: TButton     // a component the form owns
//       OnClick = Button1Click    // an event bound to a handler by name
//     end
//   end
//
// Texts are UTF-8; within quotes '' stands for one quote, and #228 outside
// quotes for the character with that code. // starts a comment.
#ifndef WZC_TOOLKIT_DESCRIPTION_H_
#define WZC_TOOLKIT_DESCRIPTION_H_

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/system.h"

struct TDescriptionValue {
  enum class Kind { Number, Text, Identifier, Set };
  Kind kind = Kind::Number;
  long long number = 0;
  std::string text;                // Text and Identifier
  std::vector<std::string> items;  // Set
};

struct TDescriptionSetting {
  std::string name;  // may be dotted, as "Font.Height"
  TDescriptionValue value;
  int line = 0;
};

struct TDescriptionObject {
  std::string name;
  std::string class_name;
  int line = 0;
  std::vector<TDescriptionSetting> settings;
  std::vector<TDescriptionObject> children;
};

// Reads one description with its root object. Throws Exception, e.g.
//   "window description, line 3: expected '=' after 'Left'".
TDescriptionObject ReadDescription(std::string_view text);

// A setting's value as the kind a component needs. Throw Exception naming
// the component, the setting and its line when the value is of another kind,
// e.g. "Button1.Left (line 5): expected a number".
int NumberSetting(const AnsiString& owner, const TDescriptionSetting& setting);
AnsiString TextSetting(const AnsiString& owner,
                       const TDescriptionSetting& setting);
std::string IdentifierSetting(const AnsiString& owner,
                              const TDescriptionSetting& setting);
std::vector<std::string> SetSetting(const AnsiString& owner,
                                    const TDescriptionSetting& setting);

#endif  // WZC_TOOLKIT_DESCRIPTION_H_
