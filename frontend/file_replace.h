#pragma once
// The front-end writes and reads whole files with the layer's routines (gui/file_replace.h).

#include "gui/file_replace.h"

namespace tessaly {

using gui::ReadFileContents;
using gui::ReplaceFileContents;

}  // namespace tessaly
