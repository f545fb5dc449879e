#include "ZeVido/zv_edit_strings.h"

#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_editor_error.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_utf16.h"

#include <algorithm>

namespace {

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// The runs of text between line breaks (CR LF, lone CR, lone LF). With `finalBreakCounts` a
// break at the very end opens one more, empty run; without it only a final CR LF does.
std::vector<TZvFString> SplitRuns(std::u16string_view text, bool finalBreakCounts) {
  std::vector<TZvFString> runs;
  size_t start = 0;
  size_t i = 0;
  bool endsWithCrLf = false;
  while (i < text.size()) {
    if (!IsBreak(text[i])) {
      ++i;
      continue;
    }
    runs.emplace_back(text.substr(start, i - start));
    endsWithCrLf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
    i += endsWithCrLf ? 2 : 1;
    start = i;
  }
  if (start < text.size())
    runs.emplace_back(text.substr(start));
  else if (!text.empty() && (finalBreakCounts || endsWithCrLf))
    runs.emplace_back();
  return runs;
}

// The length of the head of a piece that is to be cut after `fit` characters: up to and with the
// last space within the fit, or the fit itself when there is none. Never empty and never ending
// inside a surrogate pair.
int SplitPiece(std::u16string_view text, int fit) {
  int length = static_cast<int>(text.size());
  // A piece exactly as wide as the area leaves its last character for the next line.
  if (fit >= length) fit = length - 1;
  int head = fit;
  for (int p = fit; p >= 2; --p) {
    if (text[p - 1] == u' ') {
      head = p;
      break;
    }
  }
  head = zv_utf16::SnapBack(text, head);
  if (head <= 0) head = zv_utf16::CharLength(text, 0);
  return head;
}

// The text with `removed` code units at `from` replaced by `inserted`, built in one piece: the
// texts of an editor's paragraphs can be long.
TZvFString Spliced(std::u16string_view text, int from, int removed, std::u16string_view inserted) {
  TZvFString out;
  out.reserve(text.size() - removed + inserted.size());
  out.append(text.substr(0, from)).append(inserted).append(text.substr(from + removed));
  return out;
}

}  // namespace

TZvEditStrings::TZvEditStrings(TZvEditModel& editor) : m_editor(editor) {}

// --- The list of paragraphs ----------------------------------------------------------------------

TZvFString TZvEditStrings::Get(int index) const {
  if (index < 0 || (index >= m_paragraphs.Count() && !(index == 0 && m_paragraphs.Count() == 0))) IndexError(index);
  return Paragraph(index).Text();
}

int TZvEditStrings::GetCount() const { return m_paragraphs.Count(); }

const TZvFString& TZvEditStrings::ParagraphText(int paragraph) const {
  static const TZvFString kEmpty;
  if (paragraph < 0 || paragraph >= m_paragraphs.Count()) return kEmpty;
  return Paragraph(paragraph).Text();
}

TZvFString TZvEditStrings::GetTextStr() const {
  TZvFString text;
  for (int p = 0; p < m_paragraphs.Count(); ++p) {
    text += Paragraph(p).Text();
    text += kLineBreak;
  }
  return text;
}

void TZvEditStrings::Put(int index, const TZvFString& s) {
  if (index < 0 || index >= m_paragraphs.Count()) IndexError(index);
  Changing();
  if (m_editor.Multiline()) {
    std::vector<TZvFString> runs = SplitRuns(s, false);
    if (runs.empty()) runs.emplace_back();
    Paragraph(index).SetTextStr(runs[0]);
    ReformatParagraph(index);
    runs.erase(runs.begin());
    InsertParagraphs(index + 1, runs);
  } else {
    Paragraph(index).SetTextStr(s);
    ReformatParagraph(index);
  }
  Renumber(index);
  Changed();
}

void TZvEditStrings::FillFrom(std::u16string_view text) {
  ClearParagraphs();
  if (m_editor.Multiline())
    InsertParagraphs(0, SplitRuns(text, false));
  else
    m_paragraphs.Add(new TZvParagraph(text));
  ReformatAll();
  Renumber(0);
}

void TZvEditStrings::SetTextStr(std::u16string_view text) {
  if (text != GetTextStr()) {
    BeginUpdate();
    FillFrom(text);
    EndUpdate();
  }
  m_editor.StoreTextReset();
}

void TZvEditStrings::ResetText(std::u16string_view text) {
  BeginUpdate();
  FillFrom(text);
  EndUpdate();
  m_editor.StoreTextReset();
}

int TZvEditStrings::Add(const TZvFString& s) {
  int index = m_paragraphs.Count();
  Insert(index, s);
  return index;
}

void TZvEditStrings::AddStrings(const TZvWideStrings& strings) {
  BeginUpdate();
  for (int i = 0; i < strings.GetCount(); ++i) Add(strings.Get(i));
  EndUpdate();
}

void TZvEditStrings::Clear() {
  Changing();
  ClearParagraphs();
  Changed();
}

void TZvEditStrings::Delete(int index) {
  if (index < 0 || index >= m_paragraphs.Count()) IndexError(index);
  Changing();
  m_paragraphs.Delete(index);
  m_longestKnown = false;
  // The numbering must hold for every later lookup.
  Renumber(index);
  Changed();
}

void TZvEditStrings::Exchange(int index1, int index2) {
  if (index1 < 0 || index1 >= m_paragraphs.Count()) IndexError(index1);
  if (index2 < 0 || index2 >= m_paragraphs.Count()) IndexError(index2);
  Changing();
  m_paragraphs.Exchange(index1, index2);
  m_longestKnown = false;
  Renumber(std::min(index1, index2));
  Changed();
}

void TZvEditStrings::Insert(int index, const TZvFString& s) {
  if (index < 0 || index > m_paragraphs.Count()) IndexError(index);
  if (!m_editor.Multiline() || s.empty()) return;
  Changing();
  InsertParagraphs(index, SplitRuns(s, false));
  Renumber(index);
  Changed();
}

void TZvEditStrings::Changed() {
  TZvWideStringList::Changed();
  if (UpdateCount() == 0) m_editor.StoreChanged();
}

void TZvEditStrings::ClearParagraphs() {
  m_paragraphs.Clear();
  m_longestKnown = false;
}

void TZvEditStrings::InsertParagraphs(int index, std::vector<TZvFString> texts, const TOldLines* lastFrom) {
  for (size_t i = 0; i < texts.size(); ++i) {
    const int at = index + static_cast<int>(i);
    if (lastFrom && i + 1 == texts.size()) {
      m_paragraphs.Insert(at, new TZvParagraph());
      ReplaceText(at, std::move(texts[i]), TOldLines{{}, lastFrom->WrapWidth}, 0, *lastFrom);
    } else {
      m_paragraphs.Insert(at, new TZvParagraph(texts[i]));
      ReformatParagraph(at);
    }
  }
  m_longestKnown = false;
}

// --- Display lines -------------------------------------------------------------------------------

int TZvEditStrings::DisplayLineCount() const {
  int count = m_paragraphs.Count();
  if (count == 0) return 0;
  const TZvParagraph& last = Paragraph(count - 1);
  return last.FirstLine + last.PieceCount();
}

bool TZvEditStrings::LocateLine(int line, TZvLineRef& ref) const {
  int low = 0;
  int high = m_paragraphs.Count() - 1;
  while (high >= low) {
    int mid = (low + high) / 2;
    const TZvParagraph& paragraph = Paragraph(mid);
    if (paragraph.FirstLine + paragraph.PieceCount() - 1 < line) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (line >= paragraph.FirstLine) {
        ref = {mid, line - paragraph.FirstLine};
        return true;
      }
    }
  }
  return false;
}

TZvLineRef TZvEditStrings::FindParagraph(int line) const {
  TZvLineRef ref;
  LocateLine(line, ref);
  return ref;
}

TZvParaPos TZvEditStrings::DisplayToParagraph(TZvCaretPos pos) const {
  int lines = DisplayLineCount();
  if (lines == 0) return {};
  TZvLineRef ref;
  LocateLine(std::clamp(pos.Line, 0, lines - 1), ref);
  const TZvParagraph& paragraph = Paragraph(ref.Paragraph);
  int offset = pos.Column;
  for (int i = 0; i < ref.Piece; ++i) offset += paragraph.PieceLength(i);
  return {ref.Paragraph, std::clamp(offset, 0, paragraph.Length())};
}

TZvCaretPos TZvEditStrings::ParagraphToDisplay(TZvParaPos pos) const {
  int count = m_paragraphs.Count();
  if (count == 0) return {};
  const TZvParagraph& paragraph = Paragraph(std::clamp(pos.Paragraph, 0, count - 1));
  int offset = std::clamp(pos.Offset, 0, paragraph.Length());
  int start = 0;
  int pieces = paragraph.PieceCount();
  for (int i = 0; i < pieces; ++i) {
    int end = start + paragraph.PieceLength(i);
    if (end >= offset || i == pieces - 1) return {offset - start, paragraph.FirstLine + i};
    start = end;
  }
  return {offset, paragraph.FirstLine};
}

TZvFString TZvEditStrings::GetDisplayLine(int line) const {
  TZvLineRef ref;
  if (!LocateLine(line, ref)) return {};
  return Paragraph(ref.Paragraph).Get(ref.Piece);
}

void TZvEditStrings::SetDisplayLine(int line, std::u16string_view text) {
  if (m_paragraphs.Count() == 0) {
    if (line > 0) throw EZvEditorError::ListIndexOutbound(line);
    m_paragraphs.Add(new TZvParagraph());
    Put(0, TZvFString(text));
    return;
  }
  TZvLineRef ref;
  if (!LocateLine(line, ref)) throw EZvEditorError::ListIndexOutbound(line);
  const TZvParagraph& paragraph = Paragraph(ref.Paragraph);
  TZvFString joined;
  for (int i = 0; i < paragraph.PieceCount(); ++i) joined += i == ref.Piece ? TZvFString(text) : paragraph.Get(i);
  Put(ref.Paragraph, joined);
}

// --- Wrapping ------------------------------------------------------------------------------------

int TZvEditStrings::WrapWidth() const {
  // The width the text is drawn in, so that a wrapped line is never cut at the right edge.
  int width = m_editor.TextAreaWidth();
  // Nothing wraps in one line, without WordWrap, without a window or in an area too narrow for
  // anything: wrapping there could not end.
  if (!m_editor.Multiline() || !m_editor.WordWrap() || !m_editor.DisplayForm().Measurer() || width <= 0) return -1;
  return width;
}

int TZvEditStrings::NextPiece(std::u16string_view rest, int width) const {
  // The rest is measured only as far as the line needs: up to its first character that does not
  // fit. A rest exactly as wide as the line is no last piece.
  int used = 0;
  const int fit = m_editor.DisplayForm().CharsThatFit(width, rest, 0, &used);
  if (fit == static_cast<int>(rest.size()) && used < width) return -1;
  return SplitPiece(rest, fit);
}

void TZvEditStrings::WrapFrom(std::u16string_view text, int start, int width, std::vector<int>& pieces,
                              const TOldLines* old) const {
  std::vector<int> oldStarts;
  if (old) {
    oldStarts.push_back(0);
    for (int length : old->Pieces) oldStarts.push_back(oldStarts.back() + length);
    oldStarts.pop_back();
  }
  size_t next = 0;
  for (int pos = start;;) {
    const std::u16string_view rest = text.substr(pos);
    const int head = NextPiece(rest, width);
    if (head < 0 || head >= static_cast<int>(rest.size())) {
      pieces.push_back(static_cast<int>(rest.size()));
      return;
    }
    pieces.push_back(head);
    pos += head;
    // Past the change a line that starts where an old line started is followed by the old lines:
    // the same text wraps the same way.
    if (!old || pos < old->From) continue;
    const int oldPos = pos - old->Shift;
    while (next < oldStarts.size() && oldStarts[next] < oldPos) ++next;
    if (next < oldStarts.size() && oldStarts[next] == oldPos) {
      pieces.insert(pieces.end(), old->Pieces.begin() + static_cast<long>(next), old->Pieces.end());
      return;
    }
  }
}

std::vector<int> TZvEditStrings::Wrap(std::u16string_view text, int width) const {
  if (width < 0) return {static_cast<int>(text.size())};
  std::vector<int> pieces;
  WrapFrom(text, 0, width, pieces);
  return pieces;
}

void TZvEditStrings::ReformatParagraph(int index) {
  TZvParagraph& paragraph = Paragraph(index);
  m_longestKnown = false;
  const int width = WrapWidth();
  paragraph.SetPieces(Wrap(paragraph.Text(), width));
  paragraph.WrapWidth = width;
}

TZvEditStrings::TOldLines TZvEditStrings::OldLines(const TZvParagraph& paragraph, int from, int shift) {
  return {paragraph.PieceLengths(), paragraph.WrapWidth, from, shift};
}

void TZvEditStrings::ReplaceText(int index, TZvFString text, const TOldLines& head, int from, const TOldLines& tail) {
  TZvParagraph& paragraph = Paragraph(index);
  m_longestKnown = false;
  const int width = WrapWidth();
  auto sum = [](const std::vector<int>& pieces) {
    int length = 0;
    for (int piece : pieces) length += piece;
    return length;
  };
  // Old lines count only when they were wrapped as the text is wrapped now and their text is
  // where the edit says.
  if (width < 0 || head.WrapWidth != width || tail.WrapWidth != width || from < 0 || sum(head.Pieces) < from ||
      tail.From < from || tail.From - tail.Shift < 0 ||
      sum(tail.Pieces) != static_cast<int>(text.size()) - tail.Shift) {
    std::vector<int> pieces = Wrap(text, width);
    paragraph.SetText(std::move(text), pieces, width);
    return;
  }
  const std::vector<int>& oldPieces = head.Pieces;
  // The old line that holds the change, and the lines before it that the change can alter:
  // wrapping starts anew at the first of them. A line stays as it was when the change lies past
  // the character after its room (which decides where it breaks) and past its own end (a change
  // at its end decides whether it is the last line).
  int line = 0, start = 0;
  while (line + 1 < static_cast<int>(oldPieces.size()) && start + oldPieces[line] <= from) start += oldPieces[line++];
  while (line > 0) {
    const int previous = start - oldPieces[line - 1];
    if (start < from && previous + m_editor.DisplayForm().CharsThatFit(width, text, previous) < from) break;
    start = previous;
    --line;
  }
  std::vector<int> pieces(oldPieces.begin(), oldPieces.begin() + line);
  WrapFrom(text, start, width, pieces, &tail);
  // The lines before the change are the paragraph's own, unchanged.
  paragraph.SetText(std::move(text), pieces, width, line);
}

void TZvEditStrings::ReformatAll() {
  for (int p = 0; p < m_paragraphs.Count(); ++p) ReformatParagraph(p);
  m_editor.UpdateScrollBars();
}

void TZvEditStrings::Renumber(int from) {
  for (int p = std::max(from, 0); p < m_paragraphs.Count(); ++p) {
    if (p == 0) {
      Paragraph(0).FirstLine = 0;
    } else {
      const TZvParagraph& previous = Paragraph(p - 1);
      Paragraph(p).FirstLine = previous.FirstLine + previous.PieceCount();
    }
  }
  m_editor.UpdateScrollBars();
}

// Rescanned whenever a paragraph changed: a shortened or removed longest paragraph must not
// keep the horizontal range.
void TZvEditStrings::UpdateLongest() const {
  if (m_longestKnown) return;
  m_longestIndex = 0;
  for (int p = 1; p < m_paragraphs.Count(); ++p)
    if (Paragraph(p).Length() > Paragraph(m_longestIndex).Length()) m_longestIndex = p;
  m_longestKnown = true;
}

int TZvEditStrings::LongestLength() const { return static_cast<int>(LongestText().size()); }

int TZvEditStrings::LongestIndex() const {
  UpdateLongest();
  return m_longestIndex;
}

const TZvFString& TZvEditStrings::LongestText() const { return ParagraphText(LongestIndex()); }

// --- Editing -------------------------------------------------------------------------------------

TZvCaretPos TZvEditStrings::InsertText(TZvCaretPos pos, std::u16string_view text) {
  return ParagraphToDisplay(InsertTextAt(DisplayToParagraph(pos), text));
}

TZvParaPos TZvEditStrings::InsertTextAt(TZvParaPos pos, std::u16string_view text, bool verbatim) {
  Changing();
  if (m_paragraphs.Count() == 0) m_paragraphs.Add(new TZvParagraph());
  int p = std::clamp(pos.Paragraph, 0, m_paragraphs.Count() - 1);
  TZvParagraph& paragraph = Paragraph(p);
  const TZvFString& current = paragraph.Text();
  int offset = zv_utf16::SnapBack(current, std::clamp(pos.Offset, 0, paragraph.Length()));
  const TOldLines old = OldLines(paragraph);
  TZvParaPos behind;
  // A break at the end of the text counts too: "x\n" from a clipboard ends the line.
  std::vector<TZvFString> runs;
  if (m_editor.Multiline()) {
    runs = SplitRuns(text, true);
  } else {
    runs.emplace_back();
    for (char16_t c : text)
      if (verbatim || !IsBreak(c)) runs[0] += c;
  }
  if (runs.size() <= 1) {
    const std::u16string_view insert = runs.empty() ? std::u16string_view() : runs[0];
    const int inserted = static_cast<int>(insert.size());
    ReplaceText(p, Spliced(current, offset, 0, insert), old, offset,
                TOldLines{old.Pieces, old.WrapWidth, offset + inserted, inserted});
    behind = {p, offset + inserted};
  } else {
    int last = static_cast<int>(runs.size()) - 1;
    const int lastLength = static_cast<int>(runs[last].size());
    behind = {p + last, lastLength};
    runs.back() += std::u16string_view(current).substr(offset);
    const int length = offset + static_cast<int>(runs[0].size());
    // Nothing of the old text follows the change in this paragraph any more; it moved into the
    // last new paragraph, behind the last run.
    ReplaceText(p, Spliced(current, offset, paragraph.Length() - offset, runs[0]), old, offset,
                TOldLines{{}, old.WrapWidth, length, length});
    const TOldLines moved{old.Pieces, old.WrapWidth, lastLength, lastLength - offset};
    runs.erase(runs.begin());
    InsertParagraphs(p + 1, std::move(runs), &moved);
  }
  Renumber(p);
  Changed();
  return behind;
}

void TZvEditStrings::DeleteRange(TZvParaPos from, TZvParaPos to) {
  if (m_paragraphs.Count() == 0 || !(from < to)) return;
  Changing();
  const TZvParagraph& first = Paragraph(from.Paragraph);
  const TZvParagraph& last = Paragraph(to.Paragraph);
  const TOldLines head = OldLines(first);
  // What follows the deleted text is the rest of the last paragraph it reached into, with that
  // paragraph's lines.
  const TOldLines tail = OldLines(last, from.Offset, from.Offset - to.Offset);
  TZvFString text;
  text.reserve(from.Offset + last.Length() - to.Offset);
  text.append(std::u16string_view(first.Text()).substr(0, from.Offset))
      .append(std::u16string_view(last.Text()).substr(to.Offset));
  if (to.Paragraph != from.Paragraph) m_paragraphs.DeleteSpan(from.Paragraph + 1, to.Paragraph);
  ReplaceText(from.Paragraph, std::move(text), head, from.Offset, tail);
  Renumber(from.Paragraph);
  Changed();
}
