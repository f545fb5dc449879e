#pragma once
// The failure of a setting the front-end stores outside its own files (adapter address, browser
// proxy of a dial-up entry, autostart): "Failed to set data for '<value name>'", with the
// system's reason after it when there is one. The handler that meets it stops, and the
// application's error report shows the text. The desktop's services raise it themselves.

#include "platform/desktop/set_data_error.h"

namespace tessaly {

// `valueName` and the reason in UTF-8.
using SetDataError = desktop::SetDataError;

}  // namespace tessaly
