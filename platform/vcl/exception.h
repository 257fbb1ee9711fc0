// The exception classes of the framework layer: Exception, the base of
// every exception the framework shows in its error box, and EConvertError,
// raised when a text does not convert to a number.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Raised when a text does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
