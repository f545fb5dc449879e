#pragma once
// Drives an editor model with a stream of operations and checks it, after each one, against a
// plain string with a caret and a selection of its own, edited by the rules a user expects
// (replace the selection, remove one character or one line break, insert what fits MaxLength,
// leave the caret behind what went in or where what went out was, and after an undo put the
// caret and the selection back where the change found them), and against the model's own
// invariants: the store's numbering and pieces (a wrapped paragraph is cut as a line-by-line wrap
// cuts it), valid caret, anchor and selection, scroll positions in range, one undo record per
// change. The options a user or a program sets on the way are driven too: MaxUndoLevel,
// ReadOnly, CharCase, Alignment and a locked undo list. Undoing everything must give back the
// text as it was when the undo list last started empty.
//
// Where the caret goes is predicted for every edit, for SetSel and for the changes that keep it
// on its character (resizing, wrapping, masking, tab width, options, scrolling); after a move by
// key or mouse the model's caret is taken as it is, within the rules every move keeps.
//
// Shared by the randomised test and the fuzz target; no test framework here: every check
// returns what went wrong, or an empty string.

#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_utf16.h"
#include "tests/ZeVido/zv_edit_fakes.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class TEditDriver {
 public:
  enum TOp {
    opType,
    opBackspace,
    opDelete,
    opEnter,
    opTab,
    opMove,
    opSelect,
    opMouse,
    opPaste,
    opCut,
    opCopy,
    opUndo,
    opResize,
    opWrap,
    opPassword,
    opTabSpaces,
    opSelText,
    opWordDelete,
    opLines,
    opSetText,
    opScroll,
    opOption,
    opCount
  };

  struct TSetup {
    bool multiline = true;
    bool wordWrap = false;
    int columns = 10;
    int rows = 4;
    bool password = false;
    int maxLength = 0;
    std::u16string text;
  };

  explicit TEditDriver(const TSetup& setup) : m_fixture(setup.multiline, setup.columns, setup.rows) {
    TZvEditModel& m = m_fixture.model;
    m.SetWordWrap(setup.wordWrap);
    m.SetPasswordChar(setup.password ? u"*" : u"");
    m.SetMaxLength(setup.maxLength);
    m.SetScrollBars(ssBoth);
    m.FocusIn();
    m.SetText(setup.text);
    m_text = m.Text();
    Adopt();
  }

  TZvEditModel& Model() { return m_fixture.model; }
  const std::u16string& ExpectedText() const { return m_text; }

  // A piece of text from a small alphabet that holds what goes wrong most easily: blanks, TABs,
  // every kind of line break, Cyrillic, a surrogate pair, a lone surrogate and a NUL.
  static std::u16string Piece(uint32_t code) {
    static const char16_t* const kPieces[] = {u"a", u"b", u"c", u" ", u"  ", u"\t", u"я", u"\U0001F600", u"\r\n",
                                              u"\n", u"\r", u"xyz ", u"\xD800", u"word", u"\x0001"};
    return kPieces[code % (sizeof(kPieces) / sizeof(kPieces[0]))];
  }

  // Applies one operation with two numbers that choose its details and a text. No operation
  // may throw.
  std::string Apply(int op, uint32_t a, uint32_t b, const std::u16string& text) {
    try {
      return Run(op, a, b, text);
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
  }

 private:
  std::string Run(int op, uint32_t a, uint32_t b, const std::u16string& text) {
    TZvEditModel& m = m_fixture.model;
    bool keysBlocked = m.MouseSelecting();
    bool edits = !keysBlocked && !m.ReadOnly();
    switch (op % opCount) {
      case opType:
        if (edits) TypeExpected(text);
        m.InputText(text);
        break;
      case opBackspace:
        if (edits) RemoveExpected(true);
        m.KeyDown(VK_BACK, 0);
        break;
      case opDelete:
        if (edits) RemoveExpected(false);
        m.KeyDown(VK_DELETE, 0);
        break;
      case opEnter: {
        std::u16string before = m_text;
        bool inserts = edits && m.Multiline() && Room() >= 2;
        if (inserts) DeleteSelectionExpected();
        m.KeyDown(VK_RETURN, a & 1 ? zssShift : 0);
        if (inserts) {
          // One break, or two at the start of a wrapped line's continuation.
          std::u16string one = m_text, two = m_text;
          one.insert(m_at, u"\r\n");
          two.insert(m_at, u"\r\n\r\n");
          if (m.Text() != one && m.Text() != two) return Failure("Enter", before);
          InsertExpected(m.Text() == one ? u"\r\n" : u"\r\n\r\n");
        }
        break;
      }
      case opTab:
        if (edits && Room() >= 1) {
          DeleteSelectionExpected();
          InsertExpected(u"\t");
        }
        m.KeyDown(VK_TAB, 0);
        break;
      case opMove: {
        static const int kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT};
        static const int kShifts[] = {0, zssShift, zssCtrl, zssShift | zssCtrl};
        int key = kKeys[a % 8], shift = kShifts[b % 4];
        m.KeyDown(key, shift);
        if (keysBlocked) break;
        // Ctrl+Home and Ctrl+End go to the ends of the text; without Shift a move leaves no
        // selection.
        int caret = m.SelStart();
        if ((shift & zssCtrl) && (key == VK_HOME || key == VK_END)) {
          int expected = key == VK_HOME ? 0 : static_cast<int>(m_text.size());
          if (caret != expected) return "Ctrl+Home or Ctrl+End: caret at " + std::to_string(caret);
        }
        Adopt();
        if (shift == 0 && m_selFirst != m_selLast) return "a move left a selection";
        break;
      }
      case opSelect: {
        int range = static_cast<int>(m_text.size()) + 3;
        int start = static_cast<int>(a % range) - 1, end = static_cast<int>(b % range) - 1;
        m.SetSel(start, end);
        SelectExpected(start, end);
        break;
      }
      case opMouse: {
        gui::Point point{static_cast<int>(a % 200) - 20, static_cast<int>(b % 100) - 20};
        switch ((a / 200) % 6) {
          case 0:
            m.MouseDown(mbLeft, b & 1 ? zssShift : 0, point, false);
            break;
          case 1:
            m.MouseDown(mbLeft, 0, point, true);
            break;
          case 2:
            m.MouseMove(0, point);
            break;
          case 3:
            m.MouseUp(mbLeft);
            break;
          case 4:
            m.CaptureLost();
            break;
          default:
            m.FocusOut();
            m.FocusIn();
            break;
        }
        Adopt();
        break;
      }
      case opPaste: {
        m_fixture.clipboard.text = text;
        bool byKey = a & 1;
        if (!(byKey && keysBlocked) && !m.ReadOnly()) PasteExpected(text);
        if (byKey)
          m.KeyDown('V', zssCtrl);
        else
          m.Paste();
        if (m_fixture.clipboard.text != text) return Failure("the clipboard changed on paste", m_text);
        break;
      }
      case opCut:
      case opCopy: {
        bool cut = op % opCount == opCut;
        m_fixture.clipboard.text = u"before";
        std::u16string selected = Selected();
        bool acts = !keysBlocked && m.PasswordChar().empty();
        if (cut && acts && !m.ReadOnly()) DeleteSelectionExpected();
        m.KeyDown(cut ? 'X' : 'C', zssCtrl);
        std::u16string expected = acts && !selected.empty() ? selected : u"before";
        if (m_fixture.clipboard.text != expected) return Failure("the clipboard after Ctrl+C or Ctrl+X", m_text);
        break;
      }
      case opUndo:
        if (m.CanUndo() != !m_undo.empty()) return Failure("CanUndo", m_text);
        if (edits && !m_undo.empty()) UndoExpected();
        m.KeyDown('Z', zssCtrl);
        break;
      case opResize:
        m_fixture.Resize(static_cast<int>(a % 16), 1 + static_cast<int>(b % 6));
        break;
      case opWrap:
        m.SetWordWrap(!m.WordWrap());
        break;
      case opPassword:
        m.SetPasswordChar(m.PasswordChar().empty() ? u"*" : u"");
        break;
      case opTabSpaces:
        m.SetTabSpaces(static_cast<int>(a % 9) - 1);
        break;
      case opSelText: {
        DeleteSelectionExpected();
        size_t start = m_at;
        InsertExpected(Clean(text));
        // What went in stays selected.
        m_selFirst = static_cast<int>(start);
        m.SetSelText(text);
        break;
      }
      case opWordDelete: {
        bool back = a & 1;
        if (!edits) {
          m.KeyDown(back ? VK_BACK : VK_DELETE, zssCtrl);
          break;
        }
        DeleteSelectionExpected();
        std::u16string before = m_text;
        m.KeyDown(back ? VK_BACK : VK_DELETE, zssCtrl);
        // A run that ends (or, forwards, starts) at the caret went.
        std::u16string after = m.Text();
        size_t gone = before.size() - std::min(before.size(), after.size());
        size_t at = back ? m_at - std::min<size_t>(gone, m_at) : m_at;
        std::u16string expected = before;
        expected.erase(at, gone);
        if (after != expected) return Failure("Ctrl+Backspace or Ctrl+Delete", before);
        // A selection's deletion: its undo selects the run again, the caret where it was.
        if (gone > 0) Record(before, static_cast<int>(m_at), static_cast<int>(at), static_cast<int>(at + gone));
        m_text = after;
        SetCaret(static_cast<int>(at));
        break;
      }
      case opLines: {
        TZvEditStrings& lines = m.Lines();
        int count = lines.ParagraphCount();
        if (count == 0) break;
        int index = static_cast<int>(a % count);
        std::u16string line;
        for (char16_t c : text)
          if (c != u'\r' && c != u'\n') line += c;
        if (b & 1 && m.Multiline())
          lines.Delete(index);
        else
          lines.Put(index, line);
        m_undo.clear();
        m_text = m.Text();
        Adopt();
        break;
      }
      case opSetText:
        SetTextExpected(text);
        m.SetText(text);
        break;
      case opScroll:
        switch (a % 4) {
          case 0:
            m.MouseWheel(static_cast<int>(b % 481) - 240, static_cast<int>(a / 4 % 5) - 1);
            break;
          case 1:
            m.VScroll(static_cast<TZvScrollRequest>(b % 9), static_cast<int>(a / 4 % 40));
            break;
          case 2:
            m.HScroll(static_cast<TZvScrollRequest>(b % 9), static_cast<int>(a / 4 % 40));
            break;
          default:
            m.SetTopLine(static_cast<int>(b % 50) - 5);
            break;
        }
        break;
      case opOption:
        switch (a % 5) {
          case 0: {
            int levels = static_cast<int>(b % 6);
            m.SetMaxUndoLevel(levels);
            m_maxUndo = levels;
            if (levels > 0) Trim(levels);
            break;
          }
          case 1:
            m.SetReadOnly(!m.ReadOnly());
            break;
          case 2: {
            static const TZvEditCharCase kCases[] = {eecNormal, eecUpperCase, eecLowerCase};
            TZvEditCharCase charCase = kCases[b % 3];
            // Upper or lower case sets the text anew in that case.
            if (charCase != m.CharCase() && charCase != eecNormal) {
              std::u16string cased = charCase == eecUpperCase ? zv::WideToUpper(m_text) : zv::WideToLower(m_text);
              if (cased != m_text) Reset(cased);
            }
            m.SetCharCase(charCase);
            break;
          }
          case 3: {
            static const TAlignment kAlignments[] = {taLeftJustify, taCenter, taRightJustify};
            m.SetAlignment(kAlignments[b % 3]);
            break;
          }
          default:
            // The list is locked while it is empty (as a password box keeps it), so that what it
            // holds always describes the text.
            if (m_locked) {
              m.UndoList().Unlock();
              m_locked = false;
            } else if (m_undo.empty()) {
              m.UndoList().Lock();
              m_locked = true;
            }
            break;
        }
        break;
    }
    return Check();
  }

 public:
  // Undo until nothing is left: the text must be the one the records started from.
  std::string UndoAll() {
    try {
      return UndoEverything();
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
  }

 private:
  std::string UndoEverything() {
    TZvEditModel& m = m_fixture.model;
    m.CaptureLost();
    m.SetReadOnly(false);
    std::u16string start = m_undo.empty() ? m_text : m_undo.front().text;
    int steps = 0;
    // Each undo gives back the text as it was before the change it takes back.
    while (m.CanUndo()) {
      if (m_undo.empty()) return "more undo records than changes";
      UndoExpected();
      m.KeyDown('Z', zssCtrl);
      if (++steps > 100000) return "undo does not end";
      if (std::string failure = Check(); !failure.empty()) return failure;
    }
    if (m.Text() != start) return Failure("undo all", start);
    return {};
  }

  std::string Failure(const std::string& what, const std::u16string& expected) {
    return what + ": text \"" + Utf8(m_fixture.model.Text()) + "\", expected \"" + Utf8(expected) + "\"";
  }

  std::u16string Selected() const { return m_text.substr(m_selFirst, m_selLast - m_selFirst); }

  int Room() const {
    const TZvEditModel& m = m_fixture.model;
    if (m.MaxLength() == 0) return 1 << 30;
    return m.MaxLength() - static_cast<int>(m_text.size()) + static_cast<int>(Selected().size());
  }

  // The caret without a selection.
  void SetCaret(int caret) { m_caret = m_selFirst = m_selLast = caret; }

  // The model's caret and selection, as it is after a move by key or mouse.
  void Adopt() {
    const TZvEditModel& m = m_fixture.model;
    m_caret = m.SelStart();
    m.GetSel(m_selFirst, m_selLast);
  }

  // A change is recorded with the text before it and where an undo puts the caret and the
  // selection; the oldest record goes when MaxUndoLevel are kept; a locked list records nothing.
  void Record(const std::u16string& before, int caret, int selFirst, int selLast) {
    if (m_locked) return;
    if (m_maxUndo > 0) Trim(m_maxUndo - 1);
    m_undo.push_back({before, caret, selFirst, selLast});
  }
  void Trim(int keep) {
    if (static_cast<int>(m_undo.size()) > keep) m_undo.erase(m_undo.begin(), m_undo.end() - keep);
  }
  void UndoExpected() {
    const TUndoRecord& r = m_undo.back();
    m_text = r.text;
    m_caret = r.caret;
    m_selFirst = r.selFirst;
    m_selLast = r.selLast;
    m_undo.pop_back();
  }

  // A programmatic text: nothing for the text there is (after CharCase), else the caret goes to
  // the start and the undo list is emptied.
  void SetTextExpected(const std::u16string& text) {
    const TZvEditModel& m = m_fixture.model;
    std::u16string cased = m.CharCase() == eecUpperCase   ? zv::WideToUpper(text)
                           : m.CharCase() == eecLowerCase ? zv::WideToLower(text)
                                                          : text;
    if (cased != m_text) Reset(m.Multiline() ? CutAsParagraphs(cased) : cased);
  }
  void Reset(const std::u16string& text) {
    m_undo.clear();
    m_text = text;
    SetCaret(0);
  }

  // An index as the model's caret can stand on it: within the text, not inside a paragraph's
  // CR LF (its paragraph's end) nor inside a surrogate pair (the pair's start).
  int Snap(int index) const {
    int n = static_cast<int>(m_text.size());
    index = std::clamp(index, 0, n);
    if (index > 0 && index < n && m_fixture.model.Multiline() && m_text[index - 1] == u'\r' && m_text[index] == u'\n')
      return index - 1;
    return zv_utf16::SnapBack(m_text, index);
  }

  // SetSel: -1 clears the selection, (0, -1) selects all with the caret at the end, else the
  // anchor goes to the larger end and the caret to the smaller, an end below 0 or past the text
  // meaning the text's end.
  void SelectExpected(int start, int end) {
    int n = static_cast<int>(m_text.size());
    if (start == -1) {
      m_selFirst = m_selLast = m_caret;
      return;
    }
    if (start == 0 && end == -1) {
      m_caret = m_selLast = n;
      m_selFirst = 0;
      return;
    }
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    int anchor = Snap(std::max(start, end));
    m_caret = Snap(anchor + std::min(start, end) - std::max(start, end));
    m_selFirst = std::min(anchor, m_caret);
    m_selLast = std::max(anchor, m_caret);
  }

  // The selection goes (one record, whose undo brings it back with the caret where it was); m_at
  // is where the caret then is.
  void DeleteSelectionExpected() {
    if (m_selFirst < m_selLast) {
      Record(m_text, m_caret, m_selFirst, m_selLast);
      m_text.erase(m_selFirst, m_selLast - m_selFirst);
      SetCaret(m_selFirst);
    } else {
      SetCaret(m_caret);
    }
    m_at = m_caret;
  }

  // The text goes in at m_at (one record, whose undo takes it out and leaves the caret there);
  // the caret ends behind it.
  void InsertExpected(const std::u16string& s) {
    if (s.empty()) return;
    Record(m_text, static_cast<int>(m_at), static_cast<int>(m_at), static_cast<int>(m_at));
    m_text.insert(m_at, s);
    m_at += s.size();
    SetCaret(static_cast<int>(m_at));
  }

  // Text from the user as a line holds it: one line drops line breaks, several take each as
  // CR LF.
  std::u16string Clean(const std::u16string& s) const {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != u'\r' && s[i] != u'\n') {
        out += s[i];
        continue;
      }
      if (m_fixture.model.Multiline()) out += u"\r\n";
      if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    }
    return out;
  }

  // The longest head within room that ends neither inside a pair nor inside a CR LF.
  static std::u16string CutTo(std::u16string s, int room) {
    if (room >= static_cast<int>(s.size())) return s;
    int cut = zv_utf16::SnapBack(s, std::max(room, 0));
    if (cut > 0 && s[cut - 1] == u'\r' && s[cut] == u'\n') --cut;
    s.resize(cut);
    return s;
  }

  // A text set as a whole in several lines: every break becomes CR LF, except a lone CR or LF
  // at the very end, which adds no line.
  static std::u16string CutAsParagraphs(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != u'\r' && s[i] != u'\n') {
        out += s[i];
        continue;
      }
      bool crlf = s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n';
      if (crlf) ++i;
      if (crlf || i + 1 < s.size()) out += u"\r\n";
    }
    return out;
  }

  void TypeExpected(const std::u16string& text) {
    const TZvEditModel& m = m_fixture.model;
    std::u16string clean;
    for (char16_t c : text)
      if (c >= 32 && c != 127) clean += c;
    if (m.CharCase() == eecUpperCase) clean = zv::WideToUpper(clean);
    if (m.CharCase() == eecLowerCase) clean = zv::WideToLower(clean);
    clean = CutTo(clean, Room());
    if (clean.empty()) return;
    DeleteSelectionExpected();
    InsertExpected(clean);
  }

  void PasteExpected(const std::u16string& text) {
    std::u16string s = text.substr(0, text.find(u'\0'));
    s = CutTo(Clean(s), Room());
    if (s.empty()) return;
    DeleteSelectionExpected();
    InsertExpected(s);
  }

  // Backspace or Delete: the selection, else one character or, between paragraphs, one break.
  // The caret ends where the removed text was; an undo puts the text back with the caret where
  // the key found it (behind the text after a Backspace, before it after a Delete).
  void RemoveExpected(bool back) {
    const TZvEditModel& m = m_fixture.model;
    if (m_selFirst < m_selLast) {
      DeleteSelectionExpected();
      return;
    }
    int c = m_caret;
    int n = static_cast<int>(m_text.size());
    int from = c, to = c;
    bool breaks = m.Multiline();
    if (back && c > 0)
      from = breaks && c >= 2 && m_text.compare(c - 2, 2, u"\r\n") == 0 ? c - 2 : zv_utf16::PrevChar(m_text, c);
    if (!back && c < n)
      to = breaks && c + 2 <= n && m_text.compare(c, 2, u"\r\n") == 0 ? c + 2 : zv_utf16::NextChar(m_text, c);
    if (from == to) return;
    Record(m_text, c, c, c);
    m_text.erase(from, to - from);
    SetCaret(from);
  }

  static bool ValidPos(const TZvEditModel& m, TZvCaretPos pos) {
    const TZvEditStrings& lines = m.Lines();
    int count = std::max(lines.DisplayLineCount(), 1);
    if (pos.Line < 0 || pos.Line >= count) return false;
    std::u16string line = lines.GetDisplayLine(pos.Line);
    return pos.Column >= 0 && pos.Column <= static_cast<int>(line.size()) && !zv_utf16::InsidePair(line, pos.Column);
  }

  std::string Check() {
    const TZvEditModel& m = m_fixture.model;
    if (m.Text() != m_text) return Failure("text", m_text);
    int first = 0, last = 0;
    m.GetSel(first, last);
    if (m.SelStart() != m_caret || first != m_selFirst || last != m_selLast)
      return "caret " + std::to_string(m.SelStart()) + " and selection " + std::to_string(first) + ".." +
             std::to_string(last) + ", expected " + std::to_string(m_caret) + " and " + std::to_string(m_selFirst) +
             ".." + std::to_string(m_selLast) + " in \"" + Utf8(m_text) + "\"";
    if (m.UndoList().Count() != static_cast<int>(m_undo.size()))
      return "undo records: " + std::to_string(m.UndoList().Count()) + ", expected " + std::to_string(m_undo.size());
    const TZvEditStrings& lines = m.Lines();
    int line = 0;
    int area = m.TextAreaWidth();
    bool wrapping = m.Multiline() && m.WordWrap() && area > 0;
    for (int p = 0; p < lines.ParagraphCount(); ++p) {
      const std::u16string& text = lines.ParagraphText(p);
      if (lines.FirstLine(p) != line) return "numbering of paragraph " + std::to_string(p);
      if (wrapping && ExpectedPieces(text, area) != PieceLengths(p)) {
        auto list = [](const std::vector<int>& pieces) {
          std::string out;
          for (int length : pieces) out += " " + std::to_string(length);
          return out;
        };
        return "paragraph " + std::to_string(p) + " \"" + Utf8(text) + "\" in " + std::to_string(area) +
               " px: pieces" + list(PieceLengths(p)) + ", a line-by-line wrap gives" + list(ExpectedPieces(text, area));
      }
      if (m.Multiline() && text.find_first_of(u"\r\n") != std::u16string::npos) return "a break inside a paragraph";
      std::u16string joined;
      int pieces = lines.PieceCount(p);
      for (int i = 0; i < pieces; ++i) {
        std::u16string piece = lines.GetDisplayLine(line + i);
        if (pieces > 1 && piece.empty()) return "an empty piece";
        if (!wrapping && pieces > 1) return "pieces without wrapping";
        if (wrapping && m.DisplayForm().Width(piece) > area && zv_utf16::CharLength(piece, 0) < static_cast<int>(piece.size()))
          return "a piece wider than the area";
        if (i + 1 < pieces && zv_utf16::IsHigh(piece.back())) {
          std::u16string next = lines.GetDisplayLine(line + i + 1);
          if (!next.empty() && zv_utf16::IsLow(next[0])) return "a piece ends inside a pair";
        }
        joined += piece;
      }
      if (joined != text) return "pieces do not give the paragraph";
      line += pieces;
    }
    if (lines.DisplayLineCount() != line) return "display line count";
    if (!ValidPos(m, m.Caret())) return "caret outside the text";
    if (!ValidPos(m, m.Anchor())) return "anchor outside the text";
    if (m.HasSelection() && (!ValidPos(m, m.SelFirst()) || !ValidPos(m, m.SelLast()) || m.SelLast() < m.SelFirst()))
      return "selection outside the text";
    if (m.TopLine() < 0 || m.TopLine() > std::max(line - 1, 0)) return "TopLine out of range";
    if (m.LeftChar() < 0 || m.LeftChar() > lines.LongestLength()) return "LeftChar out of range";
    (void)m.PosFromCaret(m.Caret());
    const TZvEditScrollBarInfo& vert = m.ScrollInfo().Vert;
    if (vert.Enabled && (vert.Position < vert.Min || vert.Position > vert.Max)) return "scroll position out of range";
    return {};
  }

  std::vector<int> PieceLengths(int paragraph) const {
    const TZvEditStrings& lines = m_fixture.model.Lines();
    std::vector<int> out;
    for (int i = 0; i < lines.PieceCount(paragraph); ++i)
      out.push_back(static_cast<int>(lines.GetDisplayLine(lines.FirstLine(paragraph) + i).size()));
    return out;
  }

  // A wrap worked out line by line with the fixture's font (a code unit 7 px, '*' 6 px): while
  // the rest is at least as wide as the area, a line takes the most characters whose display form
  // fits (not all of the rest), breaks after the last blank among them past the first character
  // or else after them all, and always takes a whole first character.
  std::vector<int> ExpectedPieces(const std::u16string& text, int area) const {
    const TZvEditModel& m = m_fixture.model;
    auto width = [&](char16_t c, int length) {
      if (!m.PasswordChar().empty() && c != u'\r' && c != u'\n') return m.PasswordChar() == u"*" ? 6 : 7;
      if (c == u'\t') return 7 * m.TabSpaces();
      return 7 * length;
    };
    std::vector<int> pieces;
    size_t start = 0;
    for (;;) {
      const std::u16string_view rest = std::u16string_view(text).substr(start);
      int total = 0, fit = 0;
      for (int i = 0; i < static_cast<int>(rest.size());) {
        int length = zv_utf16::CharLength(rest, i);
        total += width(rest[i], length);
        i += length;
        if (total <= area) fit = i;
      }
      int n = static_cast<int>(rest.size());
      if (total < area) {
        pieces.push_back(n);
        return pieces;
      }
      if (fit >= n) fit = n - 1;
      int head = fit;
      for (int p = fit; p >= 2; --p)
        if (rest[p - 1] == u' ') {
          head = p;
          break;
        }
      head = zv_utf16::SnapBack(rest, head);
      if (head <= 0) head = zv_utf16::CharLength(rest, 0);
      if (head >= n) {
        pieces.push_back(n);
        return pieces;
      }
      pieces.push_back(head);
      start += head;
    }
  }

  struct TUndoRecord {
    std::u16string text;  // before the change
    int caret;            // where an undo puts the caret
    int selFirst;         // and the selection it leaves
    int selLast;
  };

  TEditorFixture m_fixture;
  std::u16string m_text;
  // The caret and the selection's ends (all three equal without a selection), as indexes.
  int m_caret = 0;
  int m_selFirst = 0;
  int m_selLast = 0;
  // The recorded changes, oldest first.
  std::vector<TUndoRecord> m_undo;
  int m_maxUndo = 0;
  bool m_locked = false;
  // Where the caret is after the expected deletion of the selection.
  size_t m_at = 0;
};
