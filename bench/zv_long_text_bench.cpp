// The widget library on long texts, measured with the real text engine (Qt on the offscreen
// platform, DejaVu Sans at 11 px, as the tests pin it):
// - BM_EndEllipsis: a single line of n characters shortened with "..." into a 200-pixel caption,
//   as the popup button draws a caption that does not fit;
// - BM_HtmlPrepare: preparing n code units of mini-HTML with word wrap at 400 pixels, or at
//   30,000 (lines as long as a hint or caption can be): prose with some markup, short bold runs,
//   and one word without a blank;
// - BM_EditorKeystroke: one keystroke (a typed character, then a Backspace, in turns) in the
//   middle of one paragraph of n characters in a multi-line editor 600 pixels wide, with and
//   without WordWrap, for prose, one word without a blank and CJK text (no blanks either);
// - BM_EditorEnterJoin: Enter in the middle of such a paragraph, then the Backspace that joins
//   the two halves again, in turns, with WordWrap.
//
//   build/bench/bench/qv_zv_long_text_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
//
// Budgets: an ellipsis of 100,000 characters under 50 ms; preparing 100 KB of HTML under 200 ms;
// a keystroke, an Enter or a joining Backspace in a 100,000-character wrapped paragraph under
// 20 ms, whatever its script and blanks.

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

// The paragraph texts of the editor rows: prose; one word without a blank, of one letter (every
// line as wide as the next, so that an edit moves every break after it) or of the prose's
// letters; and CJK text, which has no blanks either.
std::u16string EditorText(int kind, size_t n) {
  std::u16string text;
  switch (kind) {
    case 0:
      return Prose(n);
    case 1:
      return std::u16string(n, u'w');
    case 2:
      for (char16_t c : Prose(2 * n + 200))
        if (c != u' ' && text.size() < n) text += c;
      return text;
    default: {
      static const std::u16string kCjk = u"卫星互联网加速服务的客户端在个人电脑上作为代理运行，压缩并编号每一个数据流。";
      while (text.size() < n) text += kCjk;
      text.resize(n);
      return text;
    }
  }
}

const char* const kEditorTexts[] = {"prose", "one word", "one word of mixed letters", "CJK"};

// A multi-line editor 600 pixels wide holding one paragraph of n characters, the caret in its
// middle.
struct LongParagraphEditor {
  LongParagraphEditor(bool wrap, int kind, int n) : measurer(PinnedFont()) {
    model.SetMultiline(true);
    model.SetWordWrap(wrap);
    model.SetScrollBars(ssBoth);
    model.SetMeasurer(&measurer);
    model.SetClientRect({0, 0, 600, 400});
    model.FocusIn();
    model.SetText(EditorText(kind, static_cast<size_t>(n)));
    model.SetSelStart(n / 2);
  }
  TZvFontMeasurer measurer;
  TZvEditModel model;
};

void BM_EditorKeystroke(benchmark::State& state) {
  const bool wrap = state.range(0) != 0;
  const int kind = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(2));
  state.SetLabel(std::string(wrap ? "WordWrap, " : "no wrap, ") + kEditorTexts[kind]);
  LongParagraphEditor editor(wrap, kind, n);
  TZvEditModel& model = editor.model;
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
BENCHMARK(BM_EditorKeystroke)
    ->ArgsProduct({{1}, {0, 1, 2, 3}, {10000, 100000}})
    ->ArgsProduct({{0}, {0}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_EditorEnterJoin(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  state.SetLabel(std::string("WordWrap, ") + kEditorTexts[kind]);
  LongParagraphEditor editor(true, kind, n);
  TZvEditModel& model = editor.model;
  bool split = false;
  for (auto _ : state) {
    model.KeyDown(split ? VK_BACK : VK_RETURN, 0);
    split = !split;
  }
  if (model.LineCount() != (split ? 2 : 1) || model.TextLength() != n + (split ? 2 : 0))
    state.SkipWithError("Enter and Backspace did not split and join the paragraph");
}
BENCHMARK(BM_EditorEnterJoin)->ArgsProduct({{0, 1, 2, 3}, {100000}})->Unit(benchmark::kMillisecond);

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
