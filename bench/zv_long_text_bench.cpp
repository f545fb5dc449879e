// The widget library on long texts, measured with the real text engine (Qt on the offscreen
// platform, DejaVu Sans at 11 px, as the tests pin it):
// - BM_EndEllipsis: a single line of n characters shortened with "..." into a 200-pixel caption,
//   as the popup button draws a caption that does not fit;
// - BM_HtmlPrepare: preparing n code units of mini-HTML with word wrap at 400 pixels, or at
//   30,000 (lines as long as a hint or caption can be): prose with some markup, short bold runs,
//   and one word without a blank;
// - BM_EditorKeystroke: one keystroke (a typed character, then a Backspace, in turns) in the
//   middle of one paragraph of n characters in a multi-line editor 600 pixels wide, with and
//   without WordWrap.
//
//   build/bench/bench/qv_zv_long_text_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
//
// Budgets: an ellipsis of 100,000 characters under 50 ms; preparing 100 KB of HTML under 200 ms;
// a keystroke in a 100,000-character wrapped paragraph under 20 ms.

#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_font_measurer.h"
#include "ZeVido/zv_html_render.h"
#include "ZeVido/zv_input_codes.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_text_flags.h"
#include "gui/font.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/text_engine.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

gui::Font PinnedFont() {
  gui::Font font;
  font.name = u"DejaVu Sans";
  font.height = -11;
  return font;
}

// Russian and English words with blanks, as captions and texts hold them.
std::u16string Prose(size_t n) {
  static const std::u16string kWords = u"Подключение по локальной сети and a dial-up modem or GPRS, баланс 1234.56 ";
  std::u16string text;
  while (text.size() < n) text += kWords;
  text.resize(n);
  return text;
}

void BM_EndEllipsis(benchmark::State& state) {
  const std::u16string text = Prose(static_cast<size_t>(state.range(0)));
  gui::Bitmap bitmap(220, 24);
  gui::Canvas canvas(bitmap);
  canvas.SetFont(PinnedFont());
  for (auto _ : state) {
    gui::Rect r{10, 2, 210, 22};
    zv::WideDrawText(canvas, text, r, gui::DT_END_ELLIPSIS | gui::DT_VCENTER | gui::DT_CENTER | gui::DT_SINGLELINE);
  }
}
BENCHMARK(BM_EndEllipsis)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::u16string Html(int kind, size_t n) {
  std::u16string text;
  switch (kind) {
    case 0: {  // prose with markup
      static const std::u16string kPiece =
          u"<p>Подключение по <b>локальной</b> сети and a <a href=\"x\">dial-up</a> modem &amp; GPRS, "
          u"<font color=\"red\" size=\"+1\">баланс</font> 1234.56 <i>руб.</i><br>";
      while (text.size() < n) text += kPiece;
      break;
    }
    case 1:  // short bold runs on one line
      while (text.size() < n) text += u"<b>x</b>y";
      break;
    default:  // one word without a blank
      text.assign(n, u'w');
      break;
  }
  text.resize(n);
  return text;
}

void BM_HtmlPrepare(benchmark::State& state) {
  static const char* const kKinds[] = {"prose", "bold runs", "one word"};
  const int kind = static_cast<int>(state.range(0));
  const std::u16string text = Html(kind, static_cast<size_t>(state.range(1)));
  const int width = static_cast<int>(state.range(2));
  state.SetLabel(kKinds[kind]);
  TZvHTMLRender render;
  render.Data().FontName = "DejaVu Sans";
  for (auto _ : state) render.Prepare(text, width, true);
}
BENCHMARK(BM_HtmlPrepare)
    ->ArgsProduct({{0, 1, 2}, {2000, 10000, 100000}, {400, 30000}})
    ->Unit(benchmark::kMillisecond);

void BM_EditorKeystroke(benchmark::State& state) {
  const bool wrap = state.range(0) != 0;
  const int n = static_cast<int>(state.range(1));
  state.SetLabel(wrap ? "WordWrap" : "no wrap");
  TZvFontMeasurer measurer(PinnedFont());
  TZvEditModel model;
  model.SetMultiline(true);
  model.SetWordWrap(wrap);
  model.SetScrollBars(ssBoth);
  model.SetMeasurer(&measurer);
  model.SetClientRect({0, 0, 600, 400});
  model.FocusIn();
  model.SetText(Prose(static_cast<size_t>(n)));
  model.SetSelStart(n / 2);
  bool typed = false;
  for (auto _ : state) {
    if (typed)
      model.KeyDown(VK_BACK, 0);
    else
      model.InputText(u"x");
    typed = !typed;
  }
  if (model.TextLength() != n + (typed ? 1 : 0)) state.SkipWithError("the keystrokes did not edit the text");
}
BENCHMARK(BM_EditorKeystroke)->ArgsProduct({{0, 1}, {10000, 100000}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    static char dir[] = "/tmp/zv-bench-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  QGuiApplication app(argc, argv);
  gui::QtTextEngine engine(gui::QtTextEngine::Options{.antialias = false});
  if (engine.ResolvedFamily(PinnedFont()) != "DejaVu Sans") {
    std::fprintf(stderr, "DejaVu Sans is not installed: install fonts-dejavu-core\n");
    return 1;
  }
  gui::SetTextEngine(&engine);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gui::SetTextEngine(nullptr);
  return 0;
}
