#include "ZeVido/zv_draw_text.h"

#include "gui/draw_text_flags.h"
#include "gui/text_engine.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace zv {
namespace {

// One character as laid out: a code unit or a surrogate pair.
struct Unit {
  char16_t c[2] = {0, 0};
  int length = 1;
  bool underline = false;
  int width = 0;
};
using Units = std::vector<Unit>;

bool IsBlank(const Unit& u) { return u.length == 1 && (u.c[0] == u' ' || u.c[0] == u'\t'); }
bool IsSeparator(const Unit& u) { return u.length == 1 && (u.c[0] == u'\\' || u.c[0] == u'/'); }

class Layouter {
 public:
  Layouter(gui::Canvas& canvas, unsigned flags, const TZvDrawTextParams* params)
      : m_engine(canvas.Engine()), m_font(canvas.GetFont()), m_flags(flags) {
    gui::TextMetrics tm = m_engine.Metrics(m_font);
    m_ascent = tm.ascent;
    m_lineHeight = tm.height + ((flags & gui::DT_EXTERNALLEADING) && !(flags & gui::DT_TABSTOP) ? tm.externalLeading : 0);
    int tabChars = 8;
    if (params && params->tabLength > 0)
      tabChars = params->tabLength;
    else if (flags & gui::DT_TABSTOP)
      tabChars = std::max(1u, (flags >> 8) & 0xFF);
    m_tabWidth = std::max(1, tabChars * tm.aveCharWidth);
  }

  // The flags that bits 8..15 stand for unless they hold the tab length.
  bool Has(unsigned flag) const {
    if ((m_flags & gui::DT_TABSTOP) && (flag & 0xFF00)) return false;
    return (m_flags & flag) != 0;
  }
  int Ascent() const { return m_ascent; }
  int LineHeight() const { return m_lineHeight; }

  Unit Make(std::u16string_view text, size_t i) {
    Unit u;
    u.c[0] = text[i];
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      u.c[1] = text[i + 1];
      u.length = 2;
    }
    // A character measures the same every time: a long text asks the engine once per character
    // it holds, not once per place.
    const std::uint32_t key = std::uint32_t(u.c[0]) | std::uint32_t(u.c[1]) << 16;
    auto [it, added] = m_widths.try_emplace(key, 0);
    if (added) it->second = m_engine.Width(std::u16string_view(u.c, u.length), m_font);
    u.width = it->second;
    return u;
  }

  // The characters of one paragraph, with the accelerator marks taken out.
  Units Parse(std::u16string_view text) {
    Units units;
    bool prefix = !Has(gui::DT_NOPREFIX);
    for (size_t i = 0; i < text.size();) {
      if (prefix && text[i] == u'&') {
        if (i + 1 >= text.size()) break;  // a lone mark at the end shows nothing
        if (text[i + 1] == u'&') {
          units.push_back(Make(text, i + 1));
          i += 2;
          continue;
        }
        Unit u = Make(text, i + 1);
        u.underline = true;
        units.push_back(u);
        i += 1 + u.length;
        continue;
      }
      Unit u = Make(text, i);
      units.push_back(u);
      i += u.length;
    }
    return units;
  }

  // x after one more character, a tab stopping at the next multiple of the tab width.
  int Step(int x, const Unit& u) const {
    if (Has(gui::DT_EXPANDTABS) && u.length == 1 && u.c[0] == u'\t') return (x / m_tabWidth + 1) * m_tabWidth;
    return x + u.width;
  }
  // x after the characters begin .. end - 1, counted from begin.
  int Advance(const Units& units, size_t begin, size_t end) const {
    int x = 0;
    for (size_t k = begin; k < end; ++k) x = Step(x, units[k]);
    return x;
  }
  int Width(const Units& units) const { return Advance(units, 0, units.size()); }

  // Word breaking: the lines of one paragraph.
  std::vector<Units> Wrap(const Units& units, int maxWidth) const {
    std::vector<Units> out;
    size_t start = 0;
    for (;;) {
      size_t over = units.size();
      int x = 0;
      for (size_t k = start; k < units.size(); ++k) {
        x = Step(x, units[k]);
        if (x > maxWidth) {
          over = k;
          break;
        }
      }
      if (over == units.size()) {
        out.emplace_back(units.begin() + start, units.end());
        return out;
      }
      size_t lineEnd = start;
      for (size_t b = over + 1; b-- > start;) {
        if (IsBlank(units[b])) {
          lineEnd = b;
          break;
        }
      }
      while (lineEnd > start && IsBlank(units[lineEnd - 1])) --lineEnd;
      size_t next = lineEnd;
      if (lineEnd == start) {
        // No blank to break at: the word stays whole and the line ends at the next blank.
        lineEnd = over;
        while (lineEnd < units.size() && !IsBlank(units[lineEnd])) ++lineEnd;
        next = lineEnd;
      }
      while (next < units.size() && IsBlank(units[next])) ++next;
      out.emplace_back(units.begin() + start, units.begin() + lineEnd);
      if (next >= units.size()) return out;
      start = next;
    }
  }

  Units Dots() {
    Units dots;
    for (int i = 0; i < 3; ++i) dots.push_back(Make(u".", 0));
    return dots;
  }

  // x after the characters begin .. end - 1, counted from `from`.
  int AdvanceFrom(int from, const Units& units, size_t begin, size_t end) const {
    int x = from;
    for (size_t k = begin; k < end; ++k) x = Step(x, units[k]);
    return x;
  }

  // Shortens a line that does not fit maxWidth as the ellipsis flags ask. Every candidate is
  // measured from the line's running widths, so a line of n characters costs about n steps.
  Units Shorten(const Units& line, int maxWidth) {
    const size_t n = line.size();
    // at[k]: x after the first k characters.
    std::vector<int> at(n + 1, 0);
    for (size_t k = 0; k < n; ++k) at[k + 1] = Step(at[k], line[k]);
    if (at[n] <= maxWidth) return line;
    const Units dots = Dots();
    auto withDots = [&](size_t head) { return AdvanceFrom(at[head], dots, 0, dots.size()); };
    auto joined = [&](size_t headEnd, size_t tailBegin) {
      Units out(line.begin(), line.begin() + headEnd);
      out.insert(out.end(), dots.begin(), dots.end());
      out.insert(out.end(), line.begin() + tailBegin, line.end());
      return out;
    };
    if (Has(gui::DT_PATH_ELLIPSIS)) {
      size_t sep = n;
      for (size_t k = n; k-- > 0;) {
        if (IsSeparator(line[k])) {
          sep = k;
          break;
        }
      }
      if (sep < n) {
        // The longest head before the separator whose dots and tail fit. The width grows with
        // the head (a tab in the tail never stops earlier for a later start), so it is searched
        // by halves.
        auto fits = [&](size_t head) { return AdvanceFrom(withDots(head), line, sep, n) <= maxWidth; };
        if (fits(0)) {
          size_t low = 0, high = sep;
          while (low < high) {
            size_t mid = low + (high - low + 1) / 2;
            if (fits(mid))
              low = mid;
            else
              high = mid - 1;
          }
          return joined(low, sep);
        }
      }
    } else if (Has(gui::DT_WORD_ELLIPSIS)) {
      // The last word end (a blank follows) whose words and dots fit.
      for (size_t end = n; end-- > 0;) {
        if (!IsBlank(line[end])) continue;
        size_t head = end;
        while (head > 0 && IsBlank(line[head - 1])) --head;
        if (head > 0 && withDots(head) <= maxWidth) {
          Units candidate(line.begin(), line.begin() + head);
          candidate.insert(candidate.end(), dots.begin(), dots.end());
          return candidate;
        }
        end = head;
      }
    }
    // At the end, character by character; the dots stay even where they do not fit.
    size_t head = n == 0 ? 0 : n - 1;
    while (head > 0 && withDots(head) > maxWidth) --head;
    Units candidate(line.begin(), line.begin() + head);
    candidate.insert(candidate.end(), dots.begin(), dots.end());
    return candidate;
  }

 private:
  gui::TextEngine& m_engine;
  gui::Font m_font;
  unsigned m_flags;
  int m_ascent = 0;
  int m_lineHeight = 0;
  int m_tabWidth = 1;
  // The width of each character measured so far (its code units as the key).
  std::unordered_map<std::uint32_t, int> m_widths;
};

TZvFString TextOf(const Units& units) {
  TZvFString s;
  for (const Unit& u : units) s.append(u.c, u.length);
  return s;
}

struct Laid {
  TZvTextLayout layout;
  std::vector<Units> units;  // per line
};

Laid Layout(gui::Canvas& canvas, std::u16string_view text, const gui::Rect& rect, unsigned flags,
            const TZvDrawTextParams* params) {
  Layouter lay(canvas, flags, params);
  Laid out;
  TZvTextLayout& layout = out.layout;
  layout.lineHeight = lay.LineHeight();
  bool calc = lay.Has(gui::DT_CALCRECT);
  bool single = (flags & gui::DT_SINGLELINE) != 0;
  int leftMargin = params ? params->leftMargin : 0, rightMargin = params ? params->rightMargin : 0;
  int right = calc && rect.right == 0 ? 32767 : rect.right;
  int formatLeft = rect.left + leftMargin, formatRight = right - rightMargin;
  int maxWidth = formatRight - formatLeft;
  bool ellipsis = (flags & (gui::DT_END_ELLIPSIS | gui::DT_PATH_ELLIPSIS | gui::DT_WORD_ELLIPSIS)) != 0;

  // Paragraphs end at CR LF, a lone CR or a lone LF (not in single-line mode).
  std::vector<std::u16string_view> paragraphs;
  size_t start = 0;
  for (;;) {
    size_t end = single ? std::u16string_view::npos : text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) {
      paragraphs.push_back(text.substr(start));
      break;
    }
    paragraphs.push_back(text.substr(start, end - start));
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }

  for (std::u16string_view paragraph : paragraphs) {
    Units units = lay.Parse(paragraph);
    std::vector<Units> lines;
    if ((flags & gui::DT_WORDBREAK) && !single)
      lines = lay.Wrap(units, maxWidth);
    else
      lines.push_back(std::move(units));
    for (Units& line : lines) out.units.push_back(ellipsis ? lay.Shorten(line, maxWidth) : std::move(line));
  }

  int height = static_cast<int>(out.units.size()) * lay.LineHeight();
  int top = rect.top;
  if (single && !calc) {
    int bottom = rect.bottom;
    if (flags & gui::DT_VCENTER)
      top = rect.top + (bottom - rect.top - lay.LineHeight()) / 2;
    else if (flags & gui::DT_BOTTOM)
      top = bottom - lay.LineHeight();
  }
  int widest = 0;
  for (size_t i = 0; i < out.units.size(); ++i) {
    const Units& units = out.units[i];
    TZvTextLine line;
    line.text = TextOf(units);
    line.width = lay.Width(units);
    widest = std::max(widest, line.width);
    int x = formatLeft;
    if (flags & gui::DT_CENTER)
      x = formatLeft + (maxWidth - line.width) / 2;
    else if (flags & gui::DT_RIGHT)
      x = formatRight - line.width;
    line.topLeft = {x, top + static_cast<int>(i) * lay.LineHeight()};
    int codeUnit = 0;
    for (const Unit& u : units) {
      if (u.underline) line.underlined.push_back(codeUnit);
      codeUnit += u.length;
    }
    if (i > 0) layout.modified += u"\r\n";
    layout.modified += line.text;
    layout.lines.push_back(std::move(line));
  }
  layout.height = (top - rect.top) + height;
  if (calc) layout.height = height;
  layout.calcRect = {rect.left, rect.top, rect.left + leftMargin + widest + rightMargin, rect.top + height};
  layout.lengthDrawn = static_cast<int>(text.size());
  return out;
}

}  // namespace

TZvTextLayout LayoutText(gui::Canvas& canvas, std::u16string_view text, const gui::Rect& rect, unsigned flags,
                         const TZvDrawTextParams* params) {
  return Layout(canvas, text, rect, flags, params).layout;
}

int WideDrawText(gui::Canvas& canvas, std::u16string_view text, gui::Rect& rect, unsigned flags,
                 TZvDrawTextParams* params, TZvFString* modified) {
  Laid laid = Layout(canvas, text, rect, flags, params);
  const TZvTextLayout& layout = laid.layout;
  if (params) params->lengthDrawn = layout.lengthDrawn;
  if (modified && (flags & gui::DT_MODIFYSTRING)) *modified = layout.modified;
  Layouter lay(canvas, flags, params);
  if (lay.Has(gui::DT_CALCRECT)) {
    rect.right = layout.calcRect.right;
    rect.bottom = layout.calcRect.bottom;
    return layout.height;
  }
  gui::Canvas::StateSaver saver(canvas);
  if (!lay.Has(gui::DT_NOCLIP)) canvas.IntersectClipRect(rect);
  canvas.SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
  bool tabs = lay.Has(gui::DT_EXPANDTABS);
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const Units& units = laid.units[i];
    gui::Point at = layout.lines[i].topLeft;
    if (!(flags & gui::DT_PREFIXONLY)) {
      // Runs between tabs, each at the position its tab stop gives.
      size_t runStart = 0;
      int runX = 0, x = 0;
      for (size_t k = 0; k <= units.size(); ++k) {
        bool tab = k < units.size() && tabs && units[k].length == 1 && units[k].c[0] == u'\t';
        if (k < units.size() && !tab) {
          x = lay.Step(x, units[k]);
          continue;
        }
        if (k > runStart) {
          Units run(units.begin() + runStart, units.begin() + k);
          canvas.TextOut(at.x + runX, at.y, TextOf(run));
        }
        if (k < units.size()) x = lay.Step(x, units[k]);
        runStart = k + 1;
        runX = x;
      }
    }
    if (flags & gui::DT_HIDEPREFIX) continue;
    int y = at.y + lay.Ascent() + 1;
    int x = 0;
    for (const Unit& u : units) {
      int next = lay.Step(x, u);
      if (u.underline) canvas.FillRect({at.x + x, y, at.x + next, y + 1}, canvas.TextColor());
      x = next;
    }
  }
  return layout.height;
}

}  // namespace zv
