/*
 * Checks the description reader from the outside: small texts go through ReadDescription, and the
 * tests compare the resulting tree, its line numbers and the messages of its exceptions. Messages
 * are compared in full, so a change of wording in the reader has to be made here as well.
 */
#include "toolkit/description.h"

#include <gtest/gtest.h>

namespace {

using Kind = TDescriptionValue::Kind;

TEST(ReadDescription, ReadsObjectsSettingsAndValues) {
  TDescriptionObject root = ReadDescription(
      "// a comment\n"
      "object Form1: TForm1\n"
      "  Left = -11\n"
      "  Caption = 'it''s Bin' #228 'r'#100\n"
      "  Font.Style = []\n"
      "  Options = [ofA, ofB]\n"
      "  OldCreateOrder = False  // trailing comment\n"
      "  object Button1: TButton\n"
      "    OnClick = Button1Click\n"
      "  end\n"
      "  object Edit_Status: TEdit\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(root.name, "Form1");
  EXPECT_EQ(root.class_name, "TForm1");
  // ASSERT, not EXPECT, because the lines below index into the vector and must not run if it is
  // shorter.
  ASSERT_EQ(root.settings.size(), 5u);
  EXPECT_EQ(root.settings[0].name, "Left");
  EXPECT_EQ(root.settings[0].value.kind, Kind::Number);
  EXPECT_EQ(root.settings[0].value.number, -11);
  EXPECT_EQ(root.settings[0].line, 3);
  EXPECT_EQ(root.settings[1].value.kind, Kind::Text);
  // Four parts joined: the doubled quote becomes one, #228 becomes the two bytes C3 A4, and #100
  // is 'd', with or without blanks between the parts.
  EXPECT_EQ(root.settings[1].value.text, "it's Bin\xC3\xA4rd");
  EXPECT_EQ(root.settings[2].name, "Font.Style");
  EXPECT_EQ(root.settings[2].value.kind, Kind::Set);
  EXPECT_TRUE(root.settings[2].value.items.empty());
  EXPECT_EQ(root.settings[3].value.items,
            (std::vector<std::string>{"ofA", "ofB"}));
  EXPECT_EQ(root.settings[4].value.kind, Kind::Identifier);
  EXPECT_EQ(root.settings[4].value.text, "False");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, "Button1");
  EXPECT_EQ(root.children[0].line, 8);
  EXPECT_EQ(root.children[0].settings[0].value.text, "Button1Click");
  EXPECT_EQ(root.children[1].class_name, "TEdit");
}

// Bytes above 0x7F pass through a quoted text unchanged, and signs such as | or ( have no meaning
// there.
TEST(ReadDescription, KeepsUtf8TextAsItIs) {
  TDescriptionObject root =
      ReadDescription("object F: TF\n Filter = 'Bin\xC3\xA4rdatei (*.bin)|*.bin'\nend");
  EXPECT_EQ(root.settings[0].value.text, "Bin\xC3\xA4rdatei (*.bin)|*.bin");
}

TEST(ReadDescription, ReportsWhereAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "window description, line 1: expected 'object'"},
      {"object : TF\nend", "window description, line 1: expected an object name, found ':'"},
      {"object F TF\nend", "window description, line 1: expected ':', found 'TF'"},
      {"object F: TF\n  Left 5\nend", "window description, line 2: expected '=' after 'Left', found '5'"},
      {"object F: TF\n  Left =\nend", "window description, line 3: expected a value, found 'end'"},
      {"object F: TF\n  Left = 12x\nend", "window description, line 2: '12x' is not a number"},
      {"object F: TF\n  Left = 99999999999\nend", "window description, line 2: '99999999999' is not a number"},
      {"object F: TF\n  Caption = 'open\nend", "window description, line 2: text not closed with '"},
      {"object F: TF\n  Caption = #0\nend", "window description, line 2: character code #0 out of range"},
      {"object F: TF\n  Caption = #\nend", "window description, line 2: expected a character code after '#'"},
      {"object F: TF\n  Options = [a b]\nend", "window description, line 2: expected ']' to close the set, found 'b'"},
      {"object F: TF\n  Left = 1\n", "window description, line 3: 'end' missing for 'F'"},
      {"object F: TF\nend\nend", "window description, line 3: unexpected 'end' after the last 'end'"},
      {"object F: TF\n  'x' = 1\nend", "window description, line 2: expected a setting or 'end', found text 'x'"},
  };
  for (const Case& c : cases) {
    try {
      ReadDescription(c.text);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message.str(), c.error) << c.text;
    }
  }
}

// The owner's name in the message comes from the argument, not from the description, whose object
// is called F. Reading succeeds although the kinds are wrong; only the setting functions object.
TEST(DescriptionSettings, NameTheSettingWhenAValueIsOfTheWrongKind) {
  TDescriptionObject root =
      ReadDescription("object F: TF\n Left = 'ten'\n Caption = 5\nend");
  try {
    NumberSetting("Button1", root.settings[0]);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.str(), "Button1.Left (line 2): expected a number");
  }
  try {
    TextSetting("Button1", root.settings[1]);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.str(), "Button1.Caption (line 3): expected a text in quotes");
  }
  // The same setting that NumberSetting refused is accepted when asked for as a text.
  EXPECT_EQ(TextSetting("Button1", root.settings[0]).str(), "ten");
}

}  // namespace
