#pragma once
// What the editor's two scroll bars are to show. The editor computes it whenever its text,
// size or scroll position changes and hands it to its notifier; the control applies it to its
// scroll-bar children (Custom) or to the system's bars.

#include "gui/rect.h"

struct TZvEditScrollBarInfo {
  // Shown at all (the editor's ScrollBars asks for this bar).
  bool Visible = false;
  // A scroll-bar child of the editor rather than the system's bar.
  bool Custom = true;
  // False when there is nothing to scroll; Max then equals Min.
  bool Enabled = false;
  // Where a custom child goes, in the editor's client coordinates.
  gui::Rect Bounds;
  int Min = 0;
  int Max = 0;
  int Page = 0;
  int Position = 0;
  friend bool operator==(const TZvEditScrollBarInfo&, const TZvEditScrollBarInfo&) = default;
};

struct TZvEditScrollInfo {
  TZvEditScrollBarInfo Vert;
  TZvEditScrollBarInfo Horz;
  friend bool operator==(const TZvEditScrollInfo&, const TZvEditScrollInfo&) = default;
};
