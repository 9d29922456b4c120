// The toolkit's basic types: the narrow string AnsiString, the root class
// TObject and the error class Exception.
//
// AnsiString holds bytes as they are, so a path keeps the file system's own
// encoding on its way from a dialog to the conversion; texts shown on screen
// are taken as UTF-8.
#ifndef WZC_TOOLKIT_SYSTEM_H_
#define WZC_TOOLKIT_SYSTEM_H_

#include <exception>
#include <string>

class AnsiString {
 public:
  AnsiString() = default;
  AnsiString(const char* text) : text_(text ? text : "") {}
  AnsiString(std::string text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }

  AnsiString& operator+=(const AnsiString& more) {
    text_ += more.text_;
    return *this;
  }
  friend AnsiString operator+(AnsiString a, const AnsiString& b) {
    return a += b;
  }
  friend bool operator==(const AnsiString& a, const AnsiString& b) {
    return a.text_ == b.text_;
  }

 private:
  std::string text_;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// The error class of the toolkit: carries a message text. It is also a
// standard exception whose what() is that text.
class Exception : public TObject, public std::exception {
 public:
  explicit Exception(const AnsiString& message) : Message(message) {}
  const char* what() const noexcept override { return Message.c_str(); }

  AnsiString Message;
};

#endif  // WZC_TOOLKIT_SYSTEM_H_
