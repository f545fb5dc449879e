/*
 * Lays out text in lines and then either measures or draws it. DrawText splits the text at line
 * breaks, resolves the '&' prefixes of each run, wraps it if asked and measures every resulting
 * line. Prefixes go before wrapping so that widths count only visible characters. Measurer
 * supplies the widths for wrapping, alignment, tabs and underlines alike, which keeps a
 * DT_CALCRECT size in step with the drawn result.
 */
#include "gui/draw_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gui/draw_text_flags.h"

namespace gui {
namespace {

struct Line {
  std::u16string text;  // prefixes resolved
  int underline = -1;   // index into text of the accelerator, -1 for none
  // Stays 0 until DrawText has broken all lines and measures them.
  int width = 0;
};

// The visible text of a run and the position of its accelerator.
Line ResolvePrefixes(std::u16string_view run, bool noPrefix) {
  Line line;
  if (noPrefix) {
    line.text = std::u16string(run);
    return line;
  }
  // "S&ave && E&xit" becomes "Save & Exit" with underline 8, the x: a later prefix replaces an
  // earlier one. A single '&' at the very end is dropped and marks nothing.
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] == u'&') {
      if (i + 1 < run.size() && run[i + 1] == u'&') {
        line.text += u'&';
        ++i;
      } else if (i + 1 < run.size()) {
        line.underline = static_cast<int>(line.text.size());
      }
      continue;
    }
    line.text += run[i];
  }
  return line;
}

class Measurer {
 public:
  Measurer(Canvas& canvas, bool expandTabs) : m_canvas(canvas), m_expandTabs(expandTabs) {
    // At least 1, because Advance divides by it.
    m_tab = std::max(1, 8 * canvas.GetTextMetrics().aveCharWidth);
  }
  // The x after drawing `text` from `x`.
  int Advance(std::u16string_view text, int x) const {
    if (!m_expandTabs) return x + m_canvas.TextWidth(text);
    size_t start = 0;
    // Runs one step past the last character so that the piece after the final tab is counted too.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\t') {
        x += m_canvas.TextWidth(text.substr(start, i - start));
        // Goes to the next stop strictly to the right: with stops every 48 pixels, both 48 and 50
        // lead to 96.
        if (i < text.size()) x = (x / m_tab + 1) * m_tab;
        start = i + 1;
      }
    }
    return x;
  }
  int Width(std::u16string_view text) const { return Advance(text, 0); }

 private:
  Canvas& m_canvas;
  bool m_expandTabs;
  int m_tab;
};

// The text cut into lines at its line breaks (CR LF, LF CR, CR, LF).
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Only two different break characters form a pair, so "\n\n" is two breaks with an empty line
    // between, while "\r\n" is one.
    if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) ++i;
    start = i + 1;
  }
  // Text that ends in a break yields a final empty line, and empty text one empty line.
  lines.push_back(text.substr(start));
  return lines;
}

// Breaks one line between words so that each piece fits `width` where it can.
void WrapLine(const Line& line, int width, const Measurer& m, std::vector<Line>& out) {
  const std::u16string& t = line.text;
  size_t pos = 0;
  while (true) {
    size_t end = pos;
    size_t lastFit = std::u16string::npos;
    // Walk word by word: a word is blanks followed by non-blanks.
    while (end < t.size()) {
      size_t wordEnd = end;
      while (wordEnd < t.size() && t[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < t.size() && t[wordEnd] != u' ') ++wordEnd;
      size_t visibleEnd = wordEnd;
      // While lastFit is unset this is the piece's first word, which is taken at any width;
      // otherwise a word too wide would never be consumed and the loop would not end.
      if (m.Width(std::u16string_view(t).substr(pos, visibleEnd - pos)) > width && lastFit != std::u16string::npos) break;
      lastFit = wordEnd;
      end = wordEnd;
    }
    Line piece;
    piece.text = t.substr(pos, end - pos);
    // Blanks at the end of a broken line are not drawn.
    while (!piece.text.empty() && piece.text.back() == u' ' && end < t.size()) piece.text.pop_back();
    // The accelerator's index is made relative to the piece that holds it; the other pieces keep
    // -1.
    if (line.underline >= static_cast<int>(pos) && line.underline < static_cast<int>(pos + piece.text.size()))
      piece.underline = line.underline - static_cast<int>(pos);
    out.push_back(piece);
    if (end >= t.size()) return;
    pos = end;
    while (pos < t.size() && t[pos] == u' ') ++pos;
    // Blanks alone after a break add no further line.
    if (pos >= t.size()) return;
  }
}

}  // namespace

std::u16string StripPrefixes(std::u16string_view text) { return ResolvePrefixes(text, false).text; }

// Each pass gets its own copy of the rectangle, since DrawText can change it. The shadow pass
// comes last so that it covers the highlight where they overlap, and the canvas's text colour is
// left at clBtnShadow.
void DrawDisabledText(Canvas& canvas, std::u16string_view text, const Rect& rect, unsigned format) {
  Rect shifted = rect.Translated(1, 1);
  canvas.SetTextColor(clBtnHighlight);
  DrawText(canvas, text, shifted, format);
  canvas.SetTextColor(clBtnShadow);
  Rect inPlace = rect;
  DrawText(canvas, text, inPlace, format);
}

int DrawText(Canvas& canvas, std::u16string_view text, Rect& rect, unsigned format) {
  bool singleLine = (format & DT_SINGLELINE) != 0;
  Measurer measure(canvas, (format & DT_EXPANDTABS) != 0);
  TextMetrics metrics = canvas.GetTextMetrics();
  int lineHeight = metrics.height + ((format & DT_EXTERNALLEADING) ? metrics.externalLeading : 0);

  std::vector<Line> lines;
  if (!text.empty()) {
    std::vector<std::u16string_view> runs;
    // The runs are views into this string, so it has to outlive the loop over them.
    std::u16string joined;
    if (singleLine) {
      for (char16_t c : text)
        if (c != u'\r' && c != u'\n') joined += c;
      runs.push_back(joined);
    } else {
      runs = SplitLines(text);
    }
    for (std::u16string_view run : runs) {
      Line line = ResolvePrefixes(run, (format & DT_NOPREFIX) != 0);
      if ((format & DT_WORDBREAK) && !singleLine)
        WrapLine(line, rect.Width(), measure, lines);
      else
        lines.push_back(line);
    }
  }
  int widest = 0;
  for (Line& line : lines) {
    line.width = measure.Width(line.text);
    widest = std::max(widest, line.width);
  }
  int height = static_cast<int>(lines.size()) * lineHeight;

  // The incoming width has already served for wrapping, so the right edge can be overwritten now;
  // it may move outwards when one word is wider than the rectangle.
  if (format & DT_CALCRECT) {
    rect.right = rect.left + widest;
    rect.bottom = rect.top + height;
    return height;
  }

  int y = rect.top;
  if (singleLine) {
    if (format & DT_VCENTER)
      y = rect.top + (rect.Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = rect.bottom - lineHeight;
  }
  Canvas::StateSaver save(canvas);
  if (!(format & DT_NOCLIP)) canvas.IntersectClipRect(rect);
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  // A line wider than the rectangle gets a start left of it when centred or right-aligned: 60 in
  // 50 starts 5 pixels to the left when centred.
  for (const Line& line : lines) {
    int x = rect.left;
    if (format & DT_CENTER)
      x = rect.left + (rect.Width() - line.width) / 2;
    else if (format & DT_RIGHT)
      x = rect.right - line.width;
    if (!(format & DT_PREFIXONLY)) {
      if (format & DT_EXPANDTABS) {
        // Each tab-free piece at its own place.
        int px = x;
        size_t start = 0;
        for (size_t i = 0; i <= line.text.size(); ++i) {
          if (i == line.text.size() || line.text[i] == u'\t') {
            std::u16string_view piece = std::u16string_view(line.text).substr(start, i - start);
            canvas.TextOut(px, y, piece);
            // Positions are passed relative to x, as in Width, so tab stops count from the line's
            // start. With x 10 and stops every 48, a piece 20 wide ends at 30 and the tab leads to
            // 58.
            px = measure.Advance(piece, px - x) + x;
            if (i < line.text.size()) px = measure.Advance(u"\t", px - x) + x;
            start = i + 1;
          }
        }
      } else {
        canvas.TextOut(x, y, line.text);
      }
    }
    if (line.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      std::u16string_view before = std::u16string_view(line.text).substr(0, line.underline);
      int ux = x + measure.Width(before);
      int uw = measure.Width(std::u16string_view(line.text).substr(line.underline, 1));
      // One pixel below the baseline: with y 20 and ascent 13 the line is drawn at 34. It takes
      // the current text colour, so both passes of disabled text underline in their own colour.
      int uy = y + metrics.ascent + 1;
      canvas.FillRect(Rect{ux, uy, ux + uw, uy + 1}, canvas.TextColor());
    }
    y += lineHeight;
  }
  return height;
}

}  // namespace gui
