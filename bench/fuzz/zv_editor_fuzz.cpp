// The Unicode editor driven by a byte-coded stream of operations: typing, Backspace and Delete,
// Enter and Tab, caret keys, selections by index and by mouse, paste of text with every kind
// of line break, cut and copy, undo, resizes, wrapping, mask and tab width changes, replacement
// of the selection, word deletion, changes through Lines and Text, scrolling, and the options
// MaxUndoLevel, ReadOnly, CharCase, Alignment and a locked undo list. After every operation the
// text, the caret and the selection must equal those of a plain string edited the same way and
// the model's invariants must hold; at the end everything undone must give back the text the
// records started from.
//
// Layout: a flags byte (multi-line, word wrap, password, MaxLength), columns, rows, a MaxLength
// byte, a count of start-text pieces and the pieces; then per operation its code, two 16-bit
// numbers, a count of text pieces and the pieces.

#include "bench/fuzz/fuzz_input.h"
#include "tests/ZeVido/zv_edit_driver.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::u16string Text(FuzzInput& in, int pieces) {
  std::u16string text;
  for (int i = 0; i < pieces; ++i) text += TEditDriver::Piece(in.Byte());
  return text;
}

void Check(const std::string& failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "%s\n", failure.c_str());
  FUZZ_CHECK(failure.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  TEditDriver::TSetup setup;
  unsigned flags = in.Byte();
  setup.multiline = flags & 1;
  setup.wordWrap = flags & 2;
  setup.password = flags & 4;
  setup.columns = in.Byte() % 16;
  setup.rows = 1 + in.Byte() % 6;
  unsigned maxLength = in.Byte();
  if (flags & 8) setup.maxLength = 2 + maxLength % 30;
  setup.text = Text(in, in.Byte() % 16);
  TEditDriver driver(setup);
  // Long inputs add little but time: a few hundred operations reach every state.
  for (int step = 0; step < 300 && !in.empty(); ++step) {
    int op = in.Byte();
    uint32_t a = in.Word();
    uint32_t b = in.Word();
    std::u16string text = Text(in, in.Byte() % 5);
    Check(driver.Apply(op, a, b, text));
  }
  Check(driver.UndoAll());
  return 0;
}
