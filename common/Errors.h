#pragma once
// The error types of the program. Every failure is an exception that carries the
// message the user will see; the window shows it in a message box and goes on.

#include <initializer_list>
#include <stdexcept>
#include <string>

// Base of every error the program raises itself.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

// The high-resolution performance counter is missing.
class EHiResNotAvailable : public Exception {
public:
    EHiResNotAvailable();
};

// A text that does not convert to a number.
class EConvertError : public Exception {
    using Exception::Exception;
};

// Floating-point division by zero, invalid operation and overflow.
class EMathError : public Exception {
    using Exception::Exception;
};
class EZeroDivide : public EMathError {
public:
    EZeroDivide();
};
class EInvalidOp : public EMathError {
public:
    EInvalidOp();
};
class EOverflow : public EMathError {
public:
    EOverflow();
};

// A value outside the range a control accepts.
class EOutOfRange : public Exception {
    using Exception::Exception;
};

// A file that cannot be created, written or closed.
class EFCreateError : public Exception {
    using Exception::Exception;
};
class EWriteError : public Exception {
    using Exception::Exception;
};

// Refused chart settings.
class EChartException : public Exception {
    using Exception::Exception;
};

// Failed registry reads.
class ERegistryException : public Exception {
    using Exception::Exception;
};

// Substitutes the arguments, in order, for each "%s" or "%d" of Pattern.
std::string FormatMessageText(const std::string& Pattern, std::initializer_list<std::string> Args);

// The system's reason for errno value Err ("No such file or directory").
std::string SystemErrorText(int Err);
