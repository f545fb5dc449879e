/*
 * Takes the calendar date from the system time in the local time zone.
 */
#include "frontend/system_clock.h"

#include <ctime>

namespace tessaly {

LocalDate SystemClock::Today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, tm_mon from 0.
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tessaly
