#pragma once
// The local calendar date, as Quorvel's daily log names its files by it.

namespace tessaly {

struct LocalDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDate Today() const = 0;
};

}  // namespace tessaly
