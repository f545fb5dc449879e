#pragma once
// The machine's local date.

#include "frontend/clock.h"

namespace tessaly {

class SystemClock : public Clock {
 public:
  LocalDate Today() const override;
};

}  // namespace tessaly
