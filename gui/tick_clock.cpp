/*
 * Reads the standard steady clock and cuts its time to whole milliseconds.
 */
#include "gui/tick_clock.h"

#include <chrono>

namespace gui {

std::int64_t SteadyTickClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace gui
