#pragma once
// Inside gui/qt only: Qt's key events as the layer's virtual keys and shift states.
//
// Letters and digits are taken from the physical key whenever Qt reports a key that is not a
// Latin letter or digit (a Cyrillic layout reports its own letters): first from the X11 key code
// (the evdev codes of a PC keyboard), else, where there is no native code (the offscreen
// platform), from the letter's place on the standard Russian layout. So Ctrl+C, Ctrl+V and the
// others mean the same keys under every layout.

#include <QKeyEvent>

#include "gui/shift_state.h"

namespace gui {

// The virtual key of a Qt key with its native scan code (0 when unknown); 0 for keys the layer
// has no code for.
int VirtualKeyOf(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers);
int VirtualKeyOf(const QKeyEvent& event);
ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

}  // namespace gui
