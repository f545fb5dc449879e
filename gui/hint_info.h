#pragma once
// The record a control fills when the application is about to show its hint (CM_HINTSHOW): the
// text, where and how wide. The hint text is the toolkit's 8-bit string in the system code page
// (code_page.h); the widget library packs a Unicode hint behind its first 0 byte, and the
// toolkit's own hint window shows the text up to that byte.

#include <string>

#include "gui/color.h"
#include "gui/rect.h"

namespace gui {

class Control;

struct HintInfo {
  Control* hintControl = nullptr;
  std::string hintStr;         // what the hint window shows; empty: no hint
  Point hintPos;               // screen position of the hint window's top-left
  int hintMaxWidth = 0;        // the widest the hint may lay out its text
  Color hintColor = clInfoBk;
  Rect cursorRect;             // client rectangle of hintControl in which this hint stays valid
  Point cursorPos;             // the pointer, in hintControl's client coordinates
  int reshowTimeout = 0;       // ms after which the hint is asked for again; 0: not
  int hideTimeout = 0;         // ms the hint shows; 0: the application's default
};

// The short form of a hint: the text before the first '|' (the whole text without one).
std::string GetShortHint(const std::string& hint);
// The long form: the text after the first '|' (the whole text without one).
std::string GetLongHint(const std::string& hint);

}  // namespace gui
