#pragma once
// The system colour table: one fixed table of the classic desktop scheme, so that every control
// looks, and every test measures, the same on any machine. A host may change entries (for a
// desktop palette, or a test of a system colour change); nothing else does.
//
// GUI thread only, as everything of the layer.

#include "gui/color.h"

namespace gui {

// The colour (0x00BBGGRR) of a COLOR_* index; 0 (black) for an index the table does not have.
Color GetSysColor(int index);

// Replaces one entry; an index outside the table is ignored.
void SetSysColor(int index, Color rgb);

// Back to the classic values.
void ResetSysColors();

}  // namespace gui
