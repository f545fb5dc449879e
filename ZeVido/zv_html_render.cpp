/*
 * Prepares, paints and hit-tests mini-HTML held in a TZvHTMLData. PrepareInto has a parser fill
 * the data and then lays it out; painting and hit testing need that result and walk the same flat
 * list, where a break item opens each line and carries its height, descent and alignment. RenderEx
 * composes on a bitmap and copies it to the canvas at the end. ItemAt repeats RenderEx's
 * placement, so a change to how lines or items are placed in one must be made in the other.
 */
#include "ZeVido/zv_html_render.h"

#include "ZeVido/zv_blit.h"
#include "ZeVido/zv_frames.h"
#include "ZeVido/zv_hls.h"
#include "ZeVido/zv_html_parser.h"
#include "ZeVido/zv_link_cursor.h"
#include "gui/draw_edge.h"
#include "gui/mul_div.h"

#include <algorithm>

namespace {

constexpr char kEngineError[] = "ZeVido HTML engine error - the text is not valid HTML";

// A light tint darkens the text colour halfway to black, a dark one lightens it halfway to white.
gui::Color Tinted(gui::Color color, gui::Color tint) {
  const gui::Color c = gui::ColorToRGB(color);
  const bool light = zv::RGBToHLS(tint).lightness > 128;
  auto channel = [&](unsigned v) {
    const int x = static_cast<int>(v);
    // Light tint: 200 becomes 100. Dark tint: 55 becomes 55 + 100 = 155.
    return static_cast<unsigned>(light ? gui::MulDiv(x, 50, 100) : x + gui::MulDiv(255 - x, 50, 100));
  };
  return gui::RgbColor(channel(gui::GetRValue(c)), channel(gui::GetGValue(c)), channel(gui::GetBValue(c)));
}

// Where a line starts: its indent, or placed against the larger of the area's and its own width.
int LineStart(const TZvHTMLBreakItem& line, int areaWidth) {
  const int w = line.Width;
  // With an area of 200 and a line of 81, centring gives (200 - 81 - 1) / 2 = 59 and right
  // alignment 118. A line wider than the area is measured against itself, so it starts at about 0
  // instead of far to the left.
  const int reference = std::max(areaWidth, w);
  switch (line.Alignment) {
    case 1:
      return (reference - w - 1) / 2;
    case 2:
      return reference - w - 1;
    default:
      return line.Indent;
  }
}

// The height that places subscript and superscript text: freshly measured.
int ShiftHeight(TZvHTMLItem& item) {
  int descent = 0;
  return item.GetHeight(descent);
}

}  // namespace

// The 1x1 bitmap just gives the measuring canvas a surface. It is declared before m_measure, so it
// is built first and destroyed last.
TZvHTMLRender::TZvHTMLRender() : m_own(this), m_data(&m_own), m_measureBitmap(1, 1), m_measure(m_measureBitmap) {
  zv::LinkCursor();
}

void TZvHTMLRender::RequestImage(const TZvFString& src, const gui::Bitmap*& image) {
  image = nullptr;
  if (OnImageNeeded) OnImageNeeded(*this, src, image);
}

void TZvHTMLRender::Prepare(std::u16string_view text, int maxWidth, bool wordWrap) {
  PrepareInto(text, maxWidth, wordWrap, *m_data);
}

void TZvHTMLRender::PrepareInto(std::u16string_view text, int maxWidth, bool wordWrap, TZvHTMLData& data) {
  TZvHTMLData* previous = m_data;
  // Image handlers called during parsing can reach Data(), so it has to name the data being
  // filled. Both ways out put the previous pointer back.
  m_data = &data;
  try {
    TZvHTMLParser(*this, data, maxWidth, wordWrap).Parse(text);
    data.Layout();
  } catch (const std::exception&) {
    // A failure may leave the list half filled; emptying it keeps later painting from using items
    // without a layout.
    data.Clear();
    data.TextSize = {};
    m_data = previous;
    throw EZvHTMLError(kEngineError);
  }
  m_data = previous;
}

void TZvHTMLRender::Render(gui::Canvas& canvas, gui::Point origin, const gui::Rect& rect, gui::Color tint) {
  RenderEx(canvas, origin, rect, tint, gui::clNone, gui::clNone, gui::clNone, gui::clNone, false);
}

void TZvHTMLRender::RenderEx(gui::Canvas& canvas, gui::Point origin, const gui::Rect& rect, gui::Color tint,
                             gui::Color hotBackColor, gui::Color hotTextColor, gui::Color backColor,
                             gui::Color textColor, bool useOverrides) {
  TZvHTMLData& data = *m_data;
  const int width = rect.Width() + 1, height = rect.Height() + 1;
  if (width <= 0 || height <= 0) return;
  data.PaintRect = rect;
  m_bitmap.SetSize(width, height);
  gui::Canvas out(m_bitmap);
  out.SetTextEngine(&canvas.Engine());
  // What the canvas shows is copied in first, so text without a back colour and the gaps between
  // items keep their background after the final copy.
  out.BitBlt(0, 0, width, height, canvas, rect.left, rect.top, gui::SRCCOPY);
  // With baseline alignment, texts of different fonts on one line need just one y.
  out.SetTextAlign(gui::TA_BASELINE | gui::TA_LEFT);

  int lineTop = 0, x = 0;
  TZvHTMLBreakItem* line = nullptr;
  for (int i = 0; i < data.Count(); ++i) {
    TZvHTMLItem* item = data.Item(i);
    const bool own = useOverrides && item->OwnColorDepth == 0;
    if (item->IsBreak()) {
      // A line's height is added when the next break is met. lineTop and x are in text
      // coordinates; origin is subtracted only on drawing.
      if (line) lineTop += line->Height;
      // Lines from here on lie below the bitmap.
      if (lineTop > height + origin.y) break;
      line = static_cast<TZvHTMLBreakItem*>(item);
      x = LineStart(*line, width);
      if (line->Type == hitListItem) {
        const int a = line->GetWidth();
        const int d = line->LineDescent;
        // The bullet, a pixels across, is centred in the line without its top d pixels: with
        // height 16, d 4 and a 6 it starts at 4 + 3 = 7. It ends one pixel left of x, within the
        // indent.
        const int top = lineTop - origin.y + d + (line->Height - d - a) / 2;
        gui::Canvas::StateSaver saver(out);
        out.SetBrush(gui::Brush::SolidColor(own ? textColor : item->Color));
        out.Ellipse({x - origin.x - a - 1, top, x - origin.x - 1, top + a});
      }
      continue;
    }
    const int lineHeight = line ? line->Height : item->Height;
    const int lineDescent = line ? line->LineDescent : 0;
    switch (item->Type) {
      case hitText: {
        const bool link = item->Has(hifLink);
        gui::Color back = own ? backColor : item->BackColor;
        // The order decides: a link beats the override, and the hot item below beats both.
        gui::Color fore = link ? data.LinkColor : own ? textColor : item->Color;
        if (item == data.HotItem) {
          back = useOverrides ? hotBackColor : data.HotBackColor;
          fore = useOverrides ? hotTextColor : data.HotColor;
        }
        // "No colour" would make the text vanish: it takes the data's text colour instead (the
        // window text colour when that is none too).
        if (fore == gui::clNone) fore = data.TextColor != gui::clNone ? data.TextColor : gui::clWindowText;
        // Comes last, so link, hot and substituted colours are tinted too, and Tinted does not
        // receive clNone.
        if (tint != gui::clNone) fore = Tinted(fore, tint);
        // The baseline: a line at 0 with height 16 and descent 4 puts it at 12. Superscript is
        // raised by half its height, subscript lowered by a quarter.
        int y = lineTop - origin.y + lineHeight - lineDescent;
        if (item->Has(hifSup)) y -= ShiftHeight(*item) / 2;
        if (item->Has(hifSub)) y += ShiftHeight(*item) / 4;
        out.SetFont(item->ItemFont());
        out.SetTextColor(fore);
        out.SetBkMode(back == gui::clNone ? gui::TRANSPARENT : gui::OPAQUE);
        if (back != gui::clNone) out.SetBkColor(back);
        out.TextOut(x - origin.x, y, item->Text);
        x += item->Width;
        break;
      }
      case hitImage: {
        const gui::Bitmap* image = nullptr;
        // Asked again at each painting, so the handler may give another picture than it did during
        // parsing, or none. The item's width still counts, and the items after it stay in place.
        RequestImage(item->Text, image);
        if (image && !image->IsEmpty()) {
          // A picture smaller now than when the text was prepared is drawn as far as it goes.
          const gui::Rect source = gui::Rect{0, 0, item->Width, item->Height}.Intersected(image->Bounds());
          // The bottom left pixel's colour is the transparent one.
          zv::TransparentBlit(out, x - origin.x, lineTop - origin.y, *image, source,
                              gui::ToColor(image->At(0, image->Height() - 1)));
        }
        x += item->Width;
        break;
      }
      case hitRule: {
        const int ruleWidth = item->Width ? item->Width : std::max<int>(line ? line->Width : 0, width);
        const int top = lineTop + lineHeight / 2 - origin.y;
        zv::DrawSideLines(out, {x - origin.x, top, x - origin.x + ruleWidth, top + 2}, gui::BF_TOP | gui::BF_BOTTOM,
                          gui::clBtnShadow, gui::clBtnFace);
        break;
      }
      default:
        break;
    }
  }
  canvas.BitBlt(rect.left, rect.top, width, height, m_bitmap, 0, 0, gui::SRCCOPY);
}

TZvHTMLItem* TZvHTMLRender::ItemAt(gui::Point point, gui::Point origin, const gui::Rect& rect) {
  TZvHTMLData& data = *m_data;
  const int y = point.y + origin.y;
  const int px = point.x + origin.x;
  // Must equal the bitmap width in RenderEx, or centred and right-aligned lines would be hit
  // beside where they are drawn.
  const int width = rect.Width() + 1;
  int lineTop = 0;
  for (int i = 0; i < data.Count(); ++i) {
    if (!data.Item(i)->IsBreak()) continue;
    auto* line = static_cast<TZvHTMLBreakItem*>(data.Item(i));
    const int lineBottom = lineTop + line->Height;
    lineTop = lineBottom;
    // The first line whose bottom lies below y is the one to search; no later line can hold the
    // point, hence the nullptr after the inner loop.
    if (y >= lineBottom) continue;
    int x = LineStart(*line, width);
    for (int j = i + 1; j < data.Count() && !data.Item(j)->IsBreak(); ++j) {
      TZvHTMLItem* item = data.Item(j);
      const bool shifted = item->Type == hitText && (item->Has(hifSub) || item->Has(hifSup));
      const int h = shifted ? ShiftHeight(*item) : item->Height;
      const int s = item->Type == hitText && item->Has(hifSup) ? h / 2 : 0;
      // Items are taken to stand on the line's bottom, superscript half its height above it: with
      // the bottom at 20 and h 10, it is hit from 5 to 15. Both side edges count, so a point on a
      // shared edge goes to the left item.
      if (x <= px && px <= x + item->Width && lineBottom - h - s <= y && y <= lineBottom - s) return item;
      x += item->Width;
    }
    return nullptr;
  }
  return nullptr;
}

bool TZvHTMLRender::LinkAt(gui::Point point, gui::Point origin, const gui::Rect& rect, TZvFString& reference) {
  TZvHTMLItem* item = ItemAt(point, origin, rect);
  if (item && item->Has(hifLink)) {
    reference = item->LinkRef;
    return true;
  }
  reference.clear();
  return false;
}
