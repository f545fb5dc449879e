/*
 * Composes the message, such as "Failed to set data for 'eth0': denied", and keeps its two parts
 * for callers; an empty reason drops the colon too.
 */
#include "platform/desktop/set_data_error.h"

namespace desktop {

namespace {

std::string Text(const std::string& valueName, const std::string& reason) {
  std::string text = "Failed to set data for '" + valueName + "'";
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace

SetDataError::SetDataError(const std::string& valueName, const std::string& reason)
    : std::runtime_error(Text(valueName, reason)), m_valueName(valueName), m_reason(reason) {}

}  // namespace desktop
