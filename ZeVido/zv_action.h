#pragma once
// TZvAction: one change that the editor can take back. Its two points are paragraph positions
// (not display positions), so that a record stays true when the text is wrapped anew between
// the change and its undo.

#include "ZeVido/zv_edit_positions.h"
#include "ZeVido/zv_fstring.h"

#include <cstdint>

enum TZvActionKind : uint8_t {
  // Text was inserted between Start and End; undo deletes that range.
  akInsert = 0,
  // Text was removed at the caret, which stayed at Start (= End); undo inserts it there again.
  akDelete = 1,
  // Nothing to take back.
  akMarker = 2,
  // Text before Start was removed and the caret moved back to End (Backspace).
  akDeleteBack = 5,
  // The selection was removed; Start is where the caret was, End where the selection began.
  akDeleteSelection = 6,
};

struct TZvAction {
  TZvActionKind Kind = akInsert;
  TZvParaPos Start;
  TZvParaPos End;
  TZvFString Text;
};
