#pragma once

#include <stdexcept>
#include <string>

// The exception family the program reports its errors with. Every error a user may see is an
// Exception whose message is the program's own text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
    // What caused it, where the program knows more than the message says; shown beneath it.
    const std::string& Detail() const { return detail_; }
    void SetDetail(const std::string& detail) { detail_ = detail; }

private:
    std::string detail_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Stream read error" and friends: a stream could not deliver the bytes asked for.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// Picture data that a graphic class cannot read.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Memory could not be had; the message is "Out of memory".
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};
