// The HTML renderer on any text: the first two bytes give the wrapping width (0: none), the rest
// is UTF-16, two bytes a code unit. Preparing either succeeds or fails with the engine's one
// error and an empty data object; a prepared text keeps the layout's rules (a paragraph first,
// no empty text run, sizes within 16 bits, the text size the sum of its lines), and painting and
// hit testing it touch nothing outside their bitmap. Every text run is as wide as the text routine
// measures its text (the parser keeps running widths while it wraps). Text is measured by the
// monospace fake, whose surrogate pairs, blanks and a few letters have widths of their own.

#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_html_render.h"
#include "bench/fuzz/fuzz_input.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"
#include "gui/text_engine.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gui::FakeTextEngine engine = [] {
    gui::FakeTextEngine e;
    e.SetAdvance(u' ', 3);
    e.SetAdvance(u'i', 2);
    e.SetAdvance(u'W', 11);
    e.SetAdvance(0xD83D, 5);
    return e;
  }();
  gui::SetTextEngine(&engine);
  FuzzInput in(data, size);
  const int width = static_cast<int>(in.Word() % 400);
  std::u16string text;
  while (!in.empty()) text += static_cast<char16_t>(in.Word());

  static gui::Bitmap picture(5, 3, gui::kPixelWhite);
  TZvHTMLRender render;
  render.OnImageNeeded = [](TZvHTMLRender&, const TZvFString& src, const gui::Bitmap*& image) {
    if (!src.empty() && src[0] == u'p') image = &picture;
  };
  try {
    render.Prepare(text, width, width > 0);
  } catch (const EZvHTMLError&) {
    FUZZ_CHECK(render.Data().Count() == 0);
    return 0;
  }
  TZvHTMLData& d = render.Data();
  FUZZ_CHECK(d.Count() == 0 || d.Item(0)->Type == hitParagraph);
  long long lines = 0, widest = 0;
  for (int i = 0; i < d.Count(); ++i) {
    TZvHTMLItem* item = d.Item(i);
    FUZZ_CHECK(item->Width <= kZvHTMLMaxSize && item->Height <= kZvHTMLMaxSize);
    FUZZ_CHECK(item->Type != hitText || !item->Text.empty());
    if (item->Type == hitText) {
      gui::Canvas& measure = render.MeasureCanvas();
      measure.SetFont(item->ItemFont());
      gui::Rect r;
      zv::WideDrawText(measure, item->Text, r, gui::DT_CALCRECT | gui::DT_SINGLELINE | gui::DT_BOTTOM | gui::DT_NOPREFIX);
      FUZZ_CHECK(item->Width == std::min<long long>(static_cast<long long>(r.right) - r.left + 1, kZvHTMLMaxSize));
    }
    FUZZ_CHECK(item->Indent >= 0);
    if (item->IsBreak()) {
      lines += item->Height;
      widest = std::max<long long>(widest, item->Width);
    }
  }
  FUZZ_CHECK(d.TextSize.height == lines && d.TextSize.width == widest);

  gui::Bitmap target(60, 40, gui::kPixelWhite);
  gui::Canvas canvas(target);
  render.Render(canvas, {0, static_cast<int>(size % 7)}, {3, 2, 57, 38}, size % 2 ? gui::clNone : gui::clWhite);
  TZvFString ref;
  for (gui::Point p : {gui::Point{0, 0}, gui::Point{10, 5}, gui::Point{30, 20}, gui::Point{-1, 50}})
    if (!render.LinkAt(p, {}, {0, 0, 60, 40}, ref)) FUZZ_CHECK(ref.empty());
  return 0;
}
