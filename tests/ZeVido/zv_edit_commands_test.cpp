// The editor's commands: keys, typed text, mouse, clipboard, undo and the notifications.

#include "ZeVido/zv_edit_model.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// On a single line Up and Down act as Left and Right, and the page keys act as Home and End. From
// caret 3, Up therefore gives 2 and Page Down gives 6.
TEST(EditCommands, SingleLineKeysStayOnTheLine) {
  struct Case {
    int key;
    int shift;
    // SelStart reports the moving end of a selection, not its lower bound: Shift+End from 3
    // selects "def" and yields 6.
    int caretAfter;
    std::u16string selected;
  } cases[] = {
      {VK_UP, 0, 2, u""},      {VK_DOWN, 0, 4, u""},      {VK_PRIOR, 0, 0, u""},
      {VK_NEXT, 0, 6, u""},    {VK_HOME, 0, 0, u""},      {VK_END, 0, 6, u""},
      {VK_END, zssShift, 6, u"def"}, {VK_UP, zssShift, 2, u"c"}, {VK_HOME, zssShift, 0, u"abc"},
  };
  for (const Case& c : cases) {
    // A fresh editor for each row, so that no selection or caret is carried over from the row
    // before.
    TEditorFixture f;
    f.model.SetText(u"abcdef");
    f.model.SetSelStart(3);
    f.Key(c.key, c.shift);
    EXPECT_EQ(f.model.SelStart(), c.caretAfter) << c.key;
    EXPECT_EQ(f.model.SelText(), c.selected) << c.key;
  }
  TEditorFixture f;
  f.model.SetText(u"ab");
  // Enter and Ctrl+Enter must leave no undo record either, or Ctrl+Z would later appear to do
  // nothing.
  f.Key(VK_RETURN);
  f.Key(VK_RETURN, zssCtrl);
  EXPECT_EQ(f.model.Text(), u"ab");
  EXPECT_FALSE(f.model.CanUndo());
  // More key presses than there are characters: the caret stops at 0 and then at 2 instead of
  // running past the ends.
  f.Keys(VK_LEFT, 3);
  EXPECT_EQ(f.model.SelStart(), 0);
  f.Keys(VK_RIGHT, 5);
  EXPECT_EQ(f.model.SelStart(), 2);
}

TEST(EditCommands, MaxLengthLimitsTypingPastingAndBreaks) {
  TEditorFixture f(true, 20, 3);
  f.model.SetMaxLength(5);
  f.Type(u"abcdef");
  EXPECT_EQ(f.model.Text(), u"abcde");
  f.clipboard.text = u"xyz";
  // The text already has 5 characters, so there is no room and nothing of the clipboard goes in.
  f.Key('V', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"abcde");
  // A selection that the insertion replaces makes room.
  f.model.SetSel(1, 3);
  // The selection covers characters 1 and 2, which frees two places: "xyz" is cut to "xy" and
  // replaces "bc".
  f.Key('V', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"axyde");

  struct Case {
    std::u16string before;
    int key;
    std::u16string after;
  } cases[] = {
      // A line break takes two characters.
      {u"abcd", VK_RETURN, u"abcd"},
      {u"abc", VK_RETURN, u"abc\r\n"},
      {u"abcd", VK_TAB, u"abcd\t"},
      {u"abcde", VK_TAB, u"abcde"},
  };
  for (const Case& c : cases) {
    TEditorFixture g(true, 20, 3);
    g.model.SetMaxLength(5);
    g.model.SetText(c.before);
    // A position beyond the end is brought back to the end, so each key acts after the last
    // character.
    g.model.SetSelStart(100);
    g.Key(c.key);
    EXPECT_EQ(g.model.Text(), c.after) << Utf8(c.before);
  }
  // A paste is cut to the room left, never inside a break or a surrogate pair.
  TEditorFixture g(true, 20, 3);
  g.model.SetMaxLength(5);
  g.model.SetText(u"abc");
  g.model.SetSelStart(3);
  // Room for two: "de" fills it, and the break with all that follows is left out.
  g.clipboard.text = u"de\nf";
  g.model.Paste();
  EXPECT_EQ(g.model.Text(), u"abcde");
  g.model.SetText(u"abcd");
  g.model.SetSelStart(4);
  // One place is left but the pair needs two, so nothing is inserted rather than half a character.
  g.clipboard.text = u"\U0001F600";
  g.model.Paste();
  EXPECT_EQ(g.model.Text(), u"abcd");
}

TEST(EditCommands, PasswordBoxNeverGivesItsTextAway) {
  TEditorFixture f;
  f.model.SetPasswordChar(u"*");
  // Locked before the first character is typed, so that no undo record of the password is ever
  // made.
  f.model.UndoList().Lock();
  f.Type(u"пароль");
  EXPECT_EQ(f.model.Text(), u"пароль");
  f.clipboard.text = u"kept";
  // Everything is selected before each way to copy or cut is tried. A refused cut must not delete
  // the selection either, so the text is compared as well as the clipboard.
  f.Key('A', zssCtrl);
  f.Key('C', zssCtrl);
  f.Key('X', zssCtrl);
  f.Key(VK_DELETE, zssShift);
  f.model.Copy();
  EXPECT_EQ(f.clipboard.text, u"kept");
  EXPECT_EQ(f.model.Text(), u"пароль");
  // The selection from Ctrl+A is still in place, so the paste replaces the whole text instead of
  // adding to it.
  f.Key('V', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"kept");
  // No history: nothing of the typing stays in memory and Ctrl+Z does nothing.
  EXPECT_FALSE(f.model.CanUndo());
  f.Key('Z', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"kept");
  // Ordinary editing still works: Backspace turns "kept" into "kep", then Delete at the start
  // leaves "ep".
  f.Key(VK_BACK);
  f.Key(VK_HOME);
  f.Key(VK_DELETE);
  EXPECT_EQ(f.model.Text(), u"ep");
}

TEST(EditCommands, WordCommands) {
  // With Ctrl, Backspace removes back to the start of a word and takes the blanks between along:
  // from 6 in "one   two" all of "one   " goes. Delete removes forward to the next word's start,
  // or to the end when there is none: from 5 in "one two" it removes "wo". The Left and Right rows
  // move over the same stops and leave the text alone.
  struct Case {
    std::u16string text;
    int caret;
    int key;
    std::u16string after;
    int caretAfter;
  } cases[] = {
      {u"one two", 7, VK_BACK, u"one ", 4},
      {u"one two", 0, VK_DELETE, u"two", 0},
      {u"one two", 5, VK_DELETE, u"one t", 5},
      {u"one   two", 6, VK_BACK, u"two", 0},
      // At a paragraph's start the break goes: the paragraphs join.
      {u"one\r\ntwo", 5, VK_BACK, u"onetwo", 3},
      {u"one\r\ntwo", 3, VK_DELETE, u"onetwo", 3},
      // From the second character the word's start is the paragraph's start, not the line above.
      {u"one\r\ntwo", 6, VK_BACK, u"one\r\nwo", 5},
      {u"one\r\ntwo", 6, VK_LEFT, u"one\r\ntwo", 5},
      {u"one two", 1, VK_RIGHT, u"one two", 4},
      {u"one\r\ntwo", 3, VK_RIGHT, u"one\r\ntwo", 5},
      {u"one\r\ntwo", 5, VK_LEFT, u"one\r\ntwo", 3},
  };
  for (const Case& c : cases) {
    TEditorFixture f(true, 20, 3);
    f.model.SetText(c.text);
    f.model.SetSelStart(c.caret);
    f.Key(c.key, zssCtrl);
    EXPECT_EQ(f.model.Text(), c.after) << Utf8(c.text) << " " << c.caret << " " << c.key;
    EXPECT_EQ(f.model.SelStart(), c.caretAfter) << Utf8(c.text) << " " << c.caret << " " << c.key;
  }
  // A double click inside a word selects it with the blanks after it.
  TEditorFixture f(true, 20, 3);
  f.model.SetText(u"one two\r\nend");
  // The last argument marks a double click. PosFromCaret turns a column and line into the mouse
  // point the editor expects.
  f.model.MouseDown(mbLeft, 0, f.model.PosFromCaret({1, 0}), true);
  EXPECT_EQ(f.model.SelText(), u"one ");
  // The point lies after the last letter of "end", and the word before it is still the one
  // selected.
  f.model.MouseDown(mbLeft, 0, f.model.PosFromCaret({3, 1}), true);
  EXPECT_EQ(f.model.SelText(), u"end");
}

TEST(EditCommands, ReadOnlyEditorOnlyMovesAndCopies) {
  TEditorFixture f(true, 20, 3);
  f.model.SetText(u"one two");
  f.model.SetReadOnly(true);
  f.model.SetSelStart(4);
  f.Type(u"x");
  for (int key : {VK_BACK, VK_DELETE, VK_RETURN, VK_TAB}) f.Key(key);
  // The casts give the key codes and the character literals one type, which a braced list in a
  // range-based for needs.
  for (int key : {int(VK_BACK), int(VK_DELETE), int('X'), int('V'), int('Z')}) f.Key(key, zssCtrl);
  f.model.Paste();
  f.model.Cut();
  f.model.Clear();
  EXPECT_EQ(f.model.Text(), u"one two");
  // The caret must still be at 4 after all the refused commands, or Shift+Right would select
  // something other than "t".
  f.Key(VK_RIGHT, zssShift);
  f.Key('C', zssCtrl);
  EXPECT_EQ(f.clipboard.text, u"t");
  f.Key(VK_HOME);
  EXPECT_EQ(f.model.SelStart(), 0);
}

TEST(EditCommands, EachChangeIsAnnouncedOnce) {
  struct Case {
    const char* name;
    std::function<void(TEditorFixture&)> run;
    // Expected number of change notices with NotifyUserChangeOnly on, and below it with the option
    // off. When on, edits made by keys are announced and those made through the model's own
    // methods are not.
    int changesUserOnly;
    int changesAll;
  } cases[] = {
      {"type", [](TEditorFixture& f) { f.Type(u"x"); }, 1, 1},
      {"backspace", [](TEditorFixture& f) { f.Key(VK_BACK); }, 1, 1},
      {"ctrl+v", [](TEditorFixture& f) { f.Key('V', zssCtrl); }, 1, 1},
      {"ctrl+x", [](TEditorFixture& f) { f.Key(VK_LEFT, zssShift); f.Key('X', zssCtrl); }, 1, 1},
      {"shift+insert", [](TEditorFixture& f) { f.Key(VK_INSERT, zssShift); }, 1, 1},
      {"ctrl+backspace", [](TEditorFixture& f) { f.Key(VK_BACK, zssCtrl); }, 1, 1},
      // The keyboard's undo announces itself only with NotifyUserChangeOnly.
      {"ctrl+z", [](TEditorFixture& f) { f.Key('Z', zssCtrl); }, 1, 0},
      {"paste message", [](TEditorFixture& f) { f.model.Paste(); }, 0, 1},
      {"cut message", [](TEditorFixture& f) { f.model.SelectAll(); f.model.Cut(); }, 0, 1},
      {"text", [](TEditorFixture& f) { f.model.SetText(u"new"); }, 0, 1},
      {"sel text", [](TEditorFixture& f) { f.model.SetSelText(u"new"); }, 0, 1},
  };
  for (bool userOnly : {true, false}) {
    for (const Case& c : cases) {
      TEditorFixture f;
      f.model.SetNotifyUserChangeOnly(userOnly);
      f.model.SetText(u"ab cd");
      f.model.SetSelStart(5);
      // Gives Ctrl+Z something to take back.
      f.Type(u"e");
      f.clipboard.text = u"clip";
      // Setting up the text has already caused notices of its own; only those of the command under
      // test may count.
      f.notifier.Reset();
      c.run(f);
      EXPECT_EQ(f.notifier.changes, userOnly ? c.changesUserOnly : c.changesAll) << c.name << " " << userOnly;
    }
  }
  TEditorFixture f;
  f.Type(u"a");
  f.notifier.Reset();
  f.Key(VK_LEFT);
  // Moving the caret and extending the selection each give one selection notice, and neither
  // counts as a change of the text.
  EXPECT_EQ(f.notifier.selectionChanges, 1);
  f.Key(VK_RIGHT, zssShift);
  EXPECT_EQ(f.notifier.selectionChanges, 2);
  EXPECT_EQ(f.notifier.changes, 0);
}

// Undo takes back exactly one command each time and puts the caret where the change was.
TEST(EditCommands, UndoTakesBackEachCommand) {
  struct Case {
    const char* name;
    std::u16string text;
    int caret;
    std::function<void(TEditorFixture&)> run;
    std::u16string changed;
    int caretAfterUndo;
    std::u16string selectedAfterUndo;
  } cases[] = {
      {"type", u"", 0, [](TEditorFixture& f) { f.Type(u"ab"); f.model.Undo(); }, u"a", 0, u""},
      {"backspace join", u"ab\r\ncd", 4, [](TEditorFixture& f) { f.Key(VK_BACK); }, u"abcd", 4, u""},
      {"backspace", u"abc", 2, [](TEditorFixture& f) { f.Key(VK_BACK); }, u"ac", 2, u""},
      {"delete join", u"ab\r\ncd", 2, [](TEditorFixture& f) { f.Key(VK_DELETE); }, u"abcd", 2, u""},
      {"enter", u"abcd", 2, [](TEditorFixture& f) { f.Key(VK_RETURN); }, u"ab\r\ncd", 2, u""},
      {"selection", u"one two", 4,
       [](TEditorFixture& f) {
         // Selecting to the right leaves the caret at 7, the other way round at 4. Undo brings
         // back the selected text and also the end at which the caret stood.
         f.Keys(VK_RIGHT, 3, zssShift);
         f.Key(VK_DELETE);
       },
       u"one ", 7, u"two"},
      {"backward selection", u"one two", 7,
       [](TEditorFixture& f) {
         f.Keys(VK_LEFT, 3, zssShift);
         f.Key(VK_BACK);
       },
       u"one ", 4, u"two"},
      {"paste", u"ac", 1,
       [](TEditorFixture& f) {
         f.clipboard.text = u"x\r\ny";
         f.Key('V', zssCtrl);
       },
       u"ax\r\nyc", 1, u""},
      {"sel text", u"ac", 1, [](TEditorFixture& f) { f.model.SetSelText(u"b"); }, u"abc", 1, u""},
      {"input method", u"ac", 1, [](TEditorFixture& f) { f.model.InputText(u"漢字"); }, u"a漢字c", 1, u""},
  };
  for (const Case& c : cases) {
    TEditorFixture f(true, 20, 3);
    // Setting the text leaves nothing to undo; otherwise the last check of the loop would find a
    // second record.
    f.model.SetText(c.text);
    f.model.SetSelStart(c.caret);
    c.run(f);
    EXPECT_EQ(f.model.Text(), c.changed) << c.name;
    EXPECT_TRUE(f.model.Undo()) << c.name;
    EXPECT_EQ(f.model.Text(), c.text) << c.name;
    EXPECT_EQ(f.model.SelStart(), c.caretAfterUndo) << c.name;
    EXPECT_EQ(f.model.SelText(), c.selectedAfterUndo) << c.name;
    // The history must now be empty: one command made exactly one record.
    EXPECT_FALSE(f.model.Undo()) << c.name;
  }
}

TEST(EditCommands, UndoSurvivesWrappingAnew) {
  // Changes recorded at one width are taken back at another: the records name characters, not
  // places on the screen.
  TEditorFixture f(true, 10, 5);
  f.model.SetWordWrap(true);
  f.model.SetText(u"aaaaa bbbbb ccccc dd");
  // Character 18 is the first "d", so the X lands before "dd". The Backspace at 6 then removes the
  // first blank and puts the caret at 5, where the later Delete removes a "b".
  f.model.SetSelStart(18);
  f.Type(u"X");
  f.model.SetSelStart(6);
  f.Key(VK_BACK);
  f.Resize(4, 5);
  // The mask changes the widths of the characters and so the wrapping, but it must neither drop
  // nor shift the records already made.
  f.model.SetPasswordChar(u"*");
  f.Key(VK_DELETE);
  f.Resize(30, 5);
  f.model.SetTabSpaces(8);
  EXPECT_EQ(f.model.Text(), u"aaaaabbbb ccccc Xdd");
  // The three undos run in reverse order: the "b" returns first, then the blank, then the X goes,
  // with the width or the wrapping changed in between.
  f.model.Undo();
  EXPECT_EQ(f.model.Text(), u"aaaaabbbbb ccccc Xdd");
  f.Resize(7, 5);
  f.model.Undo();
  EXPECT_EQ(f.model.Text(), u"aaaaa bbbbb ccccc Xdd");
  f.model.SetWordWrap(false);
  f.model.Undo();
  EXPECT_EQ(f.model.Text(), u"aaaaa bbbbb ccccc dd");
}

TEST(EditCommands, EnterAtAWrappedLinesStartLeavesAnEmptyLine) {
  TEditorFixture f(true, 10, 5);
  f.model.SetWordWrap(true);
  f.model.SetText(u"aaaaa bbbbb");
  f.model.SetSelStart(5);
  // Steps from before the blank to after it, which is column 0 of the second screen line, without
  // any break in the text.
  f.Key(VK_RIGHT);
  ASSERT_EQ(f.model.Caret(), (TZvCaretPos{0, 1}));
  // Two breaks go in at character 6: one ends the first line for good where it was only wrapped,
  // the other makes the empty line. The caret follows "bbbbb" to the third line.
  f.Key(VK_RETURN);
  EXPECT_EQ(f.model.Text(), u"aaaaa \r\n\r\nbbbbb");
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{0, 2}));
  // One undo takes back both breaks.
  f.Key('Z', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"aaaaa bbbbb");
  EXPECT_FALSE(f.model.CanUndo());
}

TEST(EditCommands, BackspaceOnWrappedAndFirstLines) {
  TEditorFixture f(true, 10, 5);
  f.model.SetWordWrap(true);
  f.model.SetText(u"aaaaa bbbbb");
  f.model.SetSelStart(6);
  // No break lies between wrapped lines, so Backspace at the start of the second one deletes the
  // blank that ends the first.
  f.Key(VK_BACK);
  EXPECT_EQ(f.model.Text(), u"aaaaabbbbb");
  EXPECT_EQ(f.model.SelStart(), 5);
  // At the very start there is nothing before the caret: an empty first line stays.
  f.model.SetText(u"\r\nabc");
  f.Key(VK_BACK);
  EXPECT_EQ(f.model.Text(), u"\r\nabc");
  // Also shows that setting the text dropped the record of the Backspace above.
  EXPECT_FALSE(f.model.CanUndo());
  EXPECT_EQ(f.model.Lines().FirstLine(1), 1);
}

TEST(EditCommands, MouseSelectsAndALostButtonUpFreesTheKeyboard) {
  TEditorFixture f(true, 20, 3);
  f.model.SetText(u"hello world");
  // The first click gives the focus and places the caret.
  f.model.MouseDown(mbLeft, 0, f.model.PosFromCaret({2, 0}), false);
  EXPECT_TRUE(f.model.Focused());
  EXPECT_EQ(f.notifier.focusRequests, 1);
  // The anchor stays at 2 where the button went down; the move to 5 selects characters 2 to 4.
  f.model.MouseMove(0, f.model.PosFromCaret({5, 0}));
  EXPECT_EQ(f.model.SelText(), u"llo");
  // While the button is down the keyboard waits...
  f.Key(VK_DELETE);
  f.Type(u"x");
  EXPECT_EQ(f.model.Text(), u"hello world");
  // ... but a lost capture (a menu, another window) ends the drag.
  f.model.CaptureLost();
  f.Key(VK_DELETE);
  EXPECT_EQ(f.model.Text(), u"he world");
  f.model.MouseDown(mbLeft, 0, f.model.PosFromCaret({0, 0}), false);
  // Losing the focus ends the drag as well, even without a button-up, so the next typed character
  // goes in at once.
  f.model.FocusOut();
  f.Type(u"y");
  EXPECT_EQ(f.model.Text(), u"yhe world");
  // The late button-up does no harm, and the move after it must not start selecting, since no drag
  // is running.
  f.model.MouseUp(mbLeft);
  f.model.MouseMove(0, f.model.PosFromCaret({4, 0}));
  EXPECT_FALSE(f.model.HasSelection());
  f.model.FocusIn();
  // A click with Shift extends from the caret, which stands at 1 after the typed "y", to 4.
  f.model.MouseDown(mbLeft, zssShift, f.model.PosFromCaret({4, 0}), false);
  f.model.MouseUp(mbLeft);
  EXPECT_EQ(f.model.SelText(), u"he ");
}

TEST(EditCommands, TypedTextIsInserted) {
  TEditorFixture f;
  // Right-to-left content still takes what is typed.
  f.model.SetRTLContent(true);
  f.Type(u"שלום");
  EXPECT_EQ(f.model.Text(), u"שלום");
  // In right-to-left mode Home leads to 4, the end of the four characters. Starting from 0 makes
  // sure that the key really moved the caret.
  f.model.SetSelStart(0);
  f.Key(VK_HOME);
  EXPECT_EQ(f.model.SelStart(), 4);
  f.model.SetText(u"");
  f.model.SetRTLContent(false);
  f.model.SetCharCase(eecUpperCase);
  f.Type(u"ab");
  // Upper-casing can lengthen the text: "ß" becomes "SS", so two characters of input add three.
  f.model.InputText(u"ßя");
  EXPECT_EQ(f.model.Text(), u"ABSSЯ");
  // Changing the case setting converts the text already there. "SS" becomes "ss", because the
  // original "ß" is not kept.
  f.model.SetCharCase(eecLowerCase);
  EXPECT_EQ(f.model.Text(), u"abssя");
  // Control characters are not text.
  f.model.InputText(u"\x1b\r\n\t\x7f");
  EXPECT_EQ(f.model.Text(), u"abssя");
}

TEST(EditCommands, PasteKeepsTheClipboardAndTheLineTail) {
  TEditorFixture f;
  f.model.SetText(u"abcd");
  f.model.SetSelStart(2);
  f.clipboard.text = u"x\r\ny";
  // A single line drops the break and keeps what follows it, so "xy" goes in and the caret ends at
  // 2 + 2 = 4. The clipboard itself must keep its break for other users.
  f.Key('V', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"abxycd");
  EXPECT_EQ(f.clipboard.text, u"x\r\ny");
  EXPECT_EQ(f.model.SelStart(), 4);
  // The explicit length keeps the characters after the zero, which a plain literal would lose. The
  // paste ends at the zero, so "z" goes in and "w" does not.
  f.clipboard.text = std::u16string(u"z\0w", 3);
  f.model.Paste();
  EXPECT_EQ(f.model.Text(), u"abxyzcd");

  TEditorFixture g(true, 20, 3);
  // A lone line feed is stored as a full break. The second paste starts after the first, which
  // shows that the caret was left behind the inserted break.
  g.clipboard.text = u"x\n";
  g.Key('V', zssCtrl);
  g.Key('V', zssCtrl);
  EXPECT_EQ(g.model.Text(), u"x\r\nx\r\n");
  EXPECT_EQ(g.model.Caret(), (TZvCaretPos{0, 2}));
}

}  // namespace
