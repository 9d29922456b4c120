/*
 * Reads a window description by recursive descent and hands out its values by kind.
 * ReadDescription runs one Reader over the text: Object calls itself for nested objects and takes
 * settings through Value, both drawing tokens from Peek and Next, which Scan feeds. The first
 * error throws with the current line, so a caller gets a whole tree or none. The setting functions
 * at the end check a value's kind when a component applies it, since the reader does not know
 * which kind a setting needs.
 */
#include "toolkit/description.h"

#include <cctype>
#include <climits>

namespace {

// Looks one token ahead at most. `line_` is the line the scan has reached, so it belongs to the
// token last scanned, peeked or taken; code that records a line must do so before it asks for the
// next token. The text is a view and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  TDescriptionObject Object() {
    Expect("object");
    TDescriptionObject object;
    // Nothing after the word 'object' has been scanned yet, so this is the line of that word even
    // if the name stands on a later one.
    object.line = line_;
    object.name = Identifier("an object name");
    Expect(":");
    object.class_name = Identifier("a class name");
    for (;;) {
      std::string word = Peek();
      if (word == "end") {
        Next();
        return object;
      }
      if (word == "object") {
        // 'object' was only peeked at, so the nested call's Expect still finds it.
        object.children.push_back(Object());
        continue;
      }
      // An empty token means the end of the input and nothing else: an empty quoted text arrives
      // as a single quote character.
      if (word.empty()) Fail("'end' missing for '" + object.name + "'");
      TDescriptionSetting setting;
      // The peek above has already scanned the setting's name, so this is the name's line, not
      // that of its value.
      setting.line = line_;
      setting.name = Identifier("a setting or 'end'");
      // The dot is a token of its own, so Font . Style and Font.Style both give "Font.Style".
      while (Peek() == ".") {
        Next();
        setting.name += "." + Identifier("a setting name after '.'");
      }
      Expect("=", " after '" + setting.name + "'");
      setting.value = Value();
      object.settings.push_back(std::move(setting));
    }
  }

  void ExpectEnd() {
    if (!Peek().empty()) Fail("unexpected '" + Peek() + "' after the last 'end'");
  }

 private:
  // Tokens: identifiers (letters, digits, '_'), numbers with an optional
  // sign, quoted texts and #codes (returned with their first character), and
  // the punctuation = : . [ ] , each on its own; "" at the end.
  std::string Peek() {
    if (!peeked_) {
      token_ = Scan();
      peeked_ = true;
    }
    return token_;
  }
  std::string Next() {
    std::string token = Peek();
    peeked_ = false;
    return token;
  }

  std::string Scan() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(Byte(pos_))) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // At the end of the text `pos_` equals the size, for which substr gives an empty view
      // instead of throwing. A comment is skipped up to its newline, which the next round counts
      // in `line_`.
      if (text_.substr(pos_, 2) != "//") break;
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    if (pos_ >= text_.size()) return "";
    std::size_t start = pos_;
    char c = text_[pos_];
    // A sign starts a number only with a digit right behind it; otherwise it is punctuation.
    // Letters stay attached to digits, so 12x is one token that Value can refuse as a whole.
    if (IsWordChar(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                          std::isdigit(Byte(pos_ + 1)))) {
      ++pos_;
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
      return std::string(text_.substr(start, pos_ - start));
    }
    // The leading quote marks the token as text, so that a quoted 'end' or '=' is not taken for
    // the keyword or the sign.
    if (c == '\'' || c == '#') return "'" + QuotedText();
    ++pos_;
    return std::string(1, c);
  }

  // A text made of quoted parts and #codes, as 'Bin' #228 'rdatei'.
  std::string QuotedText() {
    std::string text;
    for (;;) {
      // On each round `pos_` is at a quote or a '#': Scan and the check at the end of the loop see
      // to that.
      if (text_[pos_] == '#') {
        std::size_t start = ++pos_;
        while (pos_ < text_.size() && std::isdigit(Byte(pos_))) ++pos_;
        // Seven digits at most keep stoul from overflowing; AppendUtf8 then checks the range of
        // the code.
        if (pos_ == start || pos_ - start > 7) Fail("expected a character code after '#'");
        AppendUtf8(std::stoul(std::string(text_.substr(start, pos_ - start))), text);
      } else {
        for (++pos_;; ++pos_) {
          // A text may not cross a line, so `line_` needs no counting here and the error names the
          // line where the text stands.
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("text not closed with '");
          if (text_[pos_] != '\'') {
            text += text_[pos_];
          } else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            // A doubled quote gives one quote, and both are skipped: 'it''s' becomes it's.
            text += '\'';
            ++pos_;
          } else {
            ++pos_;
            break;
          }
        }
      }
      // Parts of one text may stand apart on the same line.
      std::size_t next = pos_;
      while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
      // With no further part, `pos_` stays right behind the last one and Scan handles the blanks.
      if (next >= text_.size() || (text_[next] != '\'' && text_[next] != '#')) break;
      pos_ = next;
    }
    return text;
  }

  void AppendUtf8(unsigned long code, std::string& out) {
    // Zero, the surrogates and codes above 0x10FFFF are not characters that UTF-8 text may carry
    // here.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("character code #" + std::to_string(code) + " out of range");
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // For #228 (0xE4): 228 >> 6 is 3, giving 0xC3, and 228 & 0x3F is 0x24, giving 0xA4.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  TDescriptionValue Value() {
    TDescriptionValue value;
    std::string token = Next();
    if (token.empty()) Fail("expected a value");
    // Without this check, a setting with its value left out would swallow the 'end' or 'object'
    // that follows as an identifier.
    if (token == "end" || token == "object") {
      Fail("expected a value, found '" + token + "'");
    }
    if (token[0] == '\'') {
      value.kind = TDescriptionValue::Kind::Text;
      value.text = token.substr(1);
    } else if (token == "[") {
      value.kind = TDescriptionValue::Kind::Set;
      // The set may be empty, but a comma must be followed by a name.
      if (Peek() != "]") {
        for (;;) {
          value.items.push_back(Identifier("a name in the set"));
          if (Peek() != ",") break;
          Next();
        }
      }
      Expect("]", " to close the set");
    } else if (std::isdigit(static_cast<unsigned char>(token[0])) ||
               token[0] == '-' || token[0] == '+') {
      value.kind = TDescriptionValue::Kind::Number;
      std::size_t used = 0;
      try {
        value.number = std::stoll(token, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stoll stops at the first character it cannot use: for 12x it uses 2 of 3, so the sizes
      // differ. A number too large for it throws and leaves `used` at 0. The int range is checked
      // here so that NumberSetting can narrow the value without loss.
      if (used != token.size() || value.number < INT_MIN || value.number > INT_MAX) {
        Fail("'" + token + "' is not a number");
      }
    } else if (IsWordChar(token[0])) {
      value.kind = TDescriptionValue::Kind::Identifier;
      value.text = token;
    } else {
      Fail("expected a value, found '" + token + "'");
    }
    return value;
  }

  std::string Identifier(const std::string& what) {
    std::string token = Next();
    if (token.empty() || !(std::isalpha(static_cast<unsigned char>(token[0])) ||
                           token[0] == '_')) {
      Fail("expected " + what + (token.empty() ? "" : ", found " + Shown(token)));
    }
    return token;
  }

  void Expect(const std::string& want, const std::string& where = "") {
    std::string token = Next();
    if (token != want) {
      Fail("expected '" + want + "'" + where +
           (token.empty() ? "" : ", found " + Shown(token)));
    }
  }

  // A text token carries only its opening quote, so the closing one is added for the message.
  static std::string Shown(const std::string& token) {
    return token[0] == '\'' ? "text " + token + "'" : "'" + token + "'";
  }
  static bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  }
  unsigned char Byte(std::size_t at) const {
    return static_cast<unsigned char>(text_[at]);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception("window description, line " + std::to_string(line_) +
                    ": " + what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool peeked_ = false;
  std::string token_;
};

[[noreturn]] void WrongKind(const AnsiString& owner,
                            const TDescriptionSetting& setting,
                            const char* want) {
  throw Exception(owner + "." + setting.name + " (line " +
                  std::to_string(setting.line) + "): expected " + want);
}

}  // namespace

TDescriptionObject ReadDescription(std::string_view text) {
  Reader reader(text);
  // Object stops right after the root's 'end'; ExpectEnd then refuses anything but blanks and
  // comments.
  TDescriptionObject root = reader.Object();
  reader.ExpectEnd();
  return root;
}

int NumberSetting(const AnsiString& owner, const TDescriptionSetting& setting) {
  if (setting.value.kind != TDescriptionValue::Kind::Number) {
    WrongKind(owner, setting, "a number");
  }
  return static_cast<int>(setting.value.number);
}

AnsiString TextSetting(const AnsiString& owner,
                       const TDescriptionSetting& setting) {
  if (setting.value.kind != TDescriptionValue::Kind::Text) {
    WrongKind(owner, setting, "a text in quotes");
  }
  return setting.value.text;
}

std::string IdentifierSetting(const AnsiString& owner,
                              const TDescriptionSetting& setting) {
  if (setting.value.kind != TDescriptionValue::Kind::Identifier) {
    WrongKind(owner, setting, "a name");
  }
  return setting.value.text;
}

std::vector<std::string> SetSetting(const AnsiString& owner,
                                    const TDescriptionSetting& setting) {
  if (setting.value.kind != TDescriptionValue::Kind::Set) {
    WrongKind(owner, setting, "a set in [ ]");
  }
  return setting.value.items;
}
