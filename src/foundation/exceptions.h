#pragma once

#include <stdexcept>
#include <string>

namespace tweenix {

// Base of every failure the program reports; the message is what the user sees.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
  const char* what() const noexcept override { return message_.c_str(); }
  std::string Message() const { return message_; }
  // Replaces the text but keeps the class, so that a caller can say where the error
  // happened (which file, which picture) and rethrow.
  void SetMessage(const std::string& message) { message_ = message; }

 private:
  std::string message_;
};

#define TWEENIX_DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                           \
   public:                                                             \
    explicit Name(const std::string& message) : Base(message) {}       \
  }

// Stream and file failures: the file name and the operating system's error text.
TWEENIX_DECLARE_EXCEPTION(EInOutError, Exception);
TWEENIX_DECLARE_EXCEPTION(EConvertError, Exception);
TWEENIX_DECLARE_EXCEPTION(EOutOfMemory, Exception);

}  // namespace tweenix
