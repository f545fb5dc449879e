/*
 * Measures the items of prepared mini-HTML and adds them up into lines and a total text size. Each
 * item reports its width and height, using the font from ItemFont on a shared measuring canvas
 * where text metrics are needed. Layout walks the items in order, treats a break item as the head
 * of the line that follows it, and stores that line's totals in the break. Text widths are cached
 * until text is appended.
 */
#include "ZeVido/zv_html_data.h"

#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_html_render.h"
#include "gui/code_page.h"
#include "gui/draw_text_flags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zv {

// The upper limit of 32767 also keeps a measured width from equalling kZvHTMLUnknownWidth
// (0xFFFF), the mark for "not measured yet".
std::uint16_t HTMLSize(long long pixels) {
  return static_cast<std::uint16_t>(std::clamp<long long>(pixels, 0, kZvHTMLMaxSize));
}

}  // namespace zv

namespace {

// The canvas every measurement runs on: the render's, or one of the process for data without a
// render.
gui::Canvas& MeasureCanvas(const TZvHTMLData* data) {
  // The static canvas draws on the static bitmap, so the bitmap is declared first and outlives it.
  if (data && data->Render) return data->Render->MeasureCanvas();
  static gui::Bitmap bitmap(1, 1);
  static gui::Canvas canvas(bitmap);
  return canvas;
}

gui::TextMetrics MetricsOf(const TZvHTMLItem& item) {
  gui::Canvas& canvas = MeasureCanvas(item.Data);
  canvas.SetFont(item.ItemFont());
  return canvas.GetTextMetrics();
}

// The height of a line break of the data: its font height's magnitude.
int BreakHeight(const TZvHTMLData* data) {
  // Widened before abs, since the magnitude of the smallest int does not fit in an int. A font
  // height of -11 gives 11, as does missing data.
  return data ? std::min(std::abs(static_cast<long long>(data->FontHeight)), 32767LL) : 11;
}

}  // namespace

// Text, type, measured sizes and the cached width stay the item's own.
void TZvHTMLItem::TakeAttributes(const TZvHTMLItem& from) {
  Style = from.Style;
  FontHeight = from.FontHeight;
  BackColor = from.BackColor;
  Color = from.Color;
  LinkRef = from.LinkRef;
  FontName = from.FontName;
  Indent = from.Indent;
  OwnColorDepth = from.OwnColorDepth;
  Flags = from.Flags;
}

gui::Font TZvHTMLItem::ItemFont() const {
  gui::Font font;
  font.name = FontName;
  font.height = FontHeight;
  // Moves the height two towards zero whatever its sign: -11 becomes -9 and 11 becomes 9, while 0
  // stays 0.
  if (Has(hifSub) || Has(hifSup)) font.height = FontHeight - 2 * ((FontHeight > 0) - (FontHeight < 0));
  font.style = Has(hifLink) && Data ? Data->LinkStyle : Style;
  font.charset = Data ? Data->FontCharset : 0;
  return font;
}

void TZvHTMLItem::Append(char16_t unit) {
  Text += unit;
  CachedWidth = kZvHTMLUnknownWidth;
}

gui::TextEngine& TZvHTMLItem::MeasuringEngine() const { return MeasureCanvas(Data).Engine(); }

int TZvHTMLItem::GetWidth() {
  switch (Type) {
    case hitText: {
      // The cache does not notice a changed font or style, so an item's attributes have to be
      // settled before its first measurement.
      if (CachedWidth == kZvHTMLUnknownWidth) {
        gui::Canvas& canvas = MeasureCanvas(Data);
        canvas.SetFont(ItemFont());
        gui::Rect r;
        zv::WideDrawText(canvas, Text, r, gui::DT_CALCRECT | gui::DT_SINGLELINE | gui::DT_BOTTOM | gui::DT_NOPREFIX);
        CachedWidth = std::min<int>(zv::HTMLSize(static_cast<long long>(r.right) - r.left + 1), kZvHTMLMaxSize);
      }
      return CachedWidth;
    }
    case hitMeasure:
      return MetricsOf(*this).maxCharWidth;
    default:
      return Width;  // an image's and a rule's own width
  }
}

int TZvHTMLItem::GetHeight(int& descent) {
  descent = 0;
  switch (Type) {
    case hitText: {
      gui::TextMetrics m = MetricsOf(*this);
      descent = std::abs(m.descent);
      return std::abs(m.height);
    }
    case hitImage:
      return Height;
    default:
      return 0;
  }
}

void TZvHTMLBreakItem::TakeLineSettings(const TZvHTMLBreakItem& from) {
  Alignment = from.Alignment;
  ListLevel = from.ListLevel;
  ListItemNumber = from.ListItemNumber;
}

int TZvHTMLBreakItem::GetWidth() { return Type == hitListItem ? MetricsOf(*this).aveCharWidth : 0; }

int TZvHTMLBreakItem::GetHeight(int& descent) {
  descent = 0;
  const int h = BreakHeight(Data);
  // A paragraph break is one and a half times as high, 11 giving 17, except as the very first
  // item, where it gets the plain height.
  if (Type == hitParagraph && !(Data && Data->Count() > 0 && Data->Item(0) == this))
    return static_cast<int>(std::lround(h * 1.5));
  return h;
}

TZvHTMLData::TZvHTMLData(TZvHTMLRender* render) : Render(render) { Items.FreeOnDelete = true; }

void TZvHTMLData::Clear() {
  // HotItem points into Items, which owns its objects, so it is reset before they go.
  HotItem = nullptr;
  Items.Clear();
}

void TZvHTMLData::Layout() {
  long long widest = 0, total = 0;
  TZvHTMLBreakItem* line = nullptr;
  long long width = 0;
  int height = 0, descent = 0;
  // Closes the current line by writing its totals into its break item. Items ahead of the first
  // break have no line, so they add nothing to TextSize.
  auto finish = [&] {
    if (!line) return;
    line->Width = zv::HTMLSize(width);
    line->Height = zv::HTMLSize(height);
    line->LineDescent = zv::HTMLSize(descent);
    widest = std::max(widest, static_cast<long long>(line->Width));
    total += line->Height;
  };
  for (int i = 0; i < Count(); ++i) {
    TZvHTMLItem* item = Item(i);
    if (item->IsBreak()) {
      finish();
      line = static_cast<TZvHTMLBreakItem*>(item);
      width = line->Indent;
      height = descent = 0;
    }
    int d = 0;
    // Both measurements come before Width and Height are written below, because an image answers
    // with those very fields.
    int h = item->GetHeight(d);
    int w = item->GetWidth();
    // Subscript extends the line downwards: height 12 and descent 3 become 15 and 6. Superscript
    // extends it upwards: the same text becomes 20 and -3, and a negative descent loses to the
    // line's starting 0.
    if (item->Type == hitText && item->Has(hifSub)) {
      d += h / 4;
      h += h / 4;
    } else if (item->Type == hitText && item->Has(hifSup)) {
      d -= h / 2;
      h += 2 * h / 3;
    }
    // A break's Width and Height belong to its whole line and are filled in by finish, so its own
    // measurements go only into the running totals.
    if (!item->IsBreak()) {
      item->Width = zv::HTMLSize(w);
      item->Height = zv::HTMLSize(h);
    }
    width += w;
    height = std::max(height, h);
    descent = std::max(descent, d);
  }
  finish();
  // The width is that of the widest line, the height the sum of the line heights, held within an
  // int.
  TextSize = {static_cast<int>(widest), static_cast<int>(std::min(total, 2147483647LL))};
}
