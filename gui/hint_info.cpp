/*
 * Cuts a hint at its first '|': "Save|Saves the file" gives "Save" and "Saves the file".
 */
#include "gui/hint_info.h"

namespace gui {

std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

}  // namespace gui
