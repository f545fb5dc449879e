#pragma once
// The exceptions of the library's containers and converters. Each carries the user-facing text;
// an operation that raises one leaves its object as it was.

#include <stdexcept>

// A bad index, a bad capacity or a refused duplicate in a list.
class EZvListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that does not hold the number it should.
class EZvConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stored data that cannot be read back.
class EZvReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pop, shift or capacity refused by a stack.
class EZvStackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written.
class EZvFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
