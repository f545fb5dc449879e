#pragma once
// Border styles of forms and of bordered controls (edits use bsNone and bsSingle).

namespace gui {

enum FormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

}  // namespace gui
