#pragma once
// Exceptions, formatting and conversions of the run-time library.
#include <exception>
#include <string>

// Base of every error the system raises; Message is the text shown to the user.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};
