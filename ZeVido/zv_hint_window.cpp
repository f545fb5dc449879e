/*
 * Measures, places and paints hint text, either with the plain text routine or through m_render.
 * The 8-bit hint entries unpack their string and continue in CalcHintRectWide and
 * ActivateHintWide. For HTML, FeedRender copies the window's font and colours into the render
 * before Prepare, in measuring and in painting alike. While m_activating is set, a text change
 * does not resize the window, because the activation sets the bounds itself.
 */
#include "ZeVido/zv_hint_window.h"

#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_hint_layout.h"
#include "ZeVido/zv_packed_hint.h"
#include "gui/application.h"
#include "gui/code_page.h"
#include "gui/draw_text_flags.h"

namespace zv {

TZvHintWindow::TZvHintWindow(gui::Component* owner) : gui::HintWindow(owner) {
  // Goes through the virtual SupplyImage, so a derived class can supply pictures without the
  // event.
  m_render.OnImageNeeded = [this](TZvHTMLRender& render, const TZvFString& src, const gui::Bitmap*& image) {
    SupplyImage(render, src, image);
  };
}

void TZvHintWindow::SetIsHTML(bool isHTML) {
  if (isHTML == m_isHTML) return;
  m_isHTML = isHTML;
  Invalidate();
}

void TZvHintWindow::FeedRender(bool withCharset) {
  TZvHTMLData& data = m_render.Data();
  const gui::Font& font = GetFont();
  data.TextColor = font.color;
  data.BackColor = GetColor();
  if (withCharset) data.FontCharset = font.charset;
  data.TextStyle = font.style;
  data.FontHeight = font.height;
  data.FontName = gui::WideToAnsi(font.name);
}

void TZvHintWindow::DoLinkClick(const TZvFString& href) {
  if (OnLinkClick) OnLinkClick(*this, href);
}

void TZvHintWindow::SupplyImage(TZvHTMLRender&, const TZvFString& src, const gui::Bitmap*& image) {
  if (OnImageNeeded) OnImageNeeded(*this, src, image);
}

void TZvHintWindow::SetWordWrap(bool wordWrap) {
  if (wordWrap == m_wordWrap) return;
  m_wordWrap = wordWrap;
  if (!m_activating) FitToText();
}

void TZvHintWindow::FitToText() {
  gui::Rect r = CalcHintRectWide(10000, WideCaption());
  SetBounds(Left(), Top(), r.Width(), r.Height());
}

gui::Rect TZvHintWindow::CalcHintRectWide(int maxWidth, const TZvFString& text) {
  if (!m_isHTML) return CalcPlainHintRect(GetCanvas(), GetFont(), text, maxWidth, m_wordWrap);
  FeedRender(true);
  // Prepare comes before the read of Data().TextSize, which holds the measured size.
  m_render.Prepare(text, 0, false);
  return HintRectForTextSize(m_render.Data().TextSize);
}

// The toolkit hands over its 8-bit hint string; its wide part is what the hint says.
gui::Rect TZvHintWindow::CalcHintRect(int maxWidth, const std::string& hint, void*) {
  return CalcHintRectWide(maxWidth, UnpackHint(hint).wide);
}

void TZvHintWindow::ActivateHint(gui::Rect rect, const std::string& hint) { ActivateHintWide(rect, UnpackHint(hint).wide); }

void TZvHintWindow::ActivateHintWide(gui::Rect rect, const TZvFString& text) {
  // The destructor clears the flag on an exception too; left set, it would stop later text changes
  // from resizing the window.
  struct Activating {
    bool& flag;
    explicit Activating(bool& f) : flag(f) { flag = true; }
    ~Activating() { flag = false; }
  } activating(m_activating);
  // The text goes in while the flag is set, so a CM_TEXTCHANGED it raises does not call FitToText;
  // the bounds then come from rect.
  SetWideCaption(text);
  SetBoundsRect(PlaceHintOnDesktop(rect, gui::Application::Current().DesktopRect()));
  Show();
  Invalidate();
}

void TZvHintWindow::Paint() {
  gui::Canvas& canvas = GetCanvas();
  canvas.FillRect(ClientRect(), GetColor());
  // The text starts 2 pixels in from the left and top; MouseDown takes the same 2 pixels off the
  // mouse position.
  gui::Rect r = ClientRect();
  r.left += 2;
  r.top += 2;
  canvas.SetFont(GetFont());
  canvas.SetBkMode(gui::TRANSPARENT);
  if (!m_isHTML) {
    WideDrawText(canvas, WideCaption(), r, gui::DT_NOPREFIX | (m_wordWrap ? gui::DT_WORDBREAK : 0u));
    return;
  }
  FeedRender(true);
  m_render.Prepare(WideCaption(), 0, false);
  m_render.Render(canvas, {0, 0}, r, gui::clNone);
}

void TZvHintWindow::MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  if (m_isHTML) {
    // Refreshes the colours and font but leaves the charset as the last measuring or painting set
    // it.
    FeedRender(false);
    TZvFString href;
    if (m_render.LinkAt({x - 2, y - 2}, {0, 0}, {2, 2, ClientWidth() - 2, ClientHeight() - 2}, href)) {
      DoLinkClick(href);
      return;
    }
  }
  gui::HintWindow::MouseDown(button, shift, x, y);
}

void TZvHintWindow::Dispatch(gui::Message& m) {
  if (m.msg == gui::WM_NCHITTEST && m_isHTML) {
    m.result = gui::HTCLIENT;  // its links take clicks
    return;
  }
  // The base class handles the message first, and only then does a text changed outside an
  // activation size the window.
  gui::HintWindow::Dispatch(m);
  if (m.msg == gui::CM_TEXTCHANGED && !m_activating) FitToText();
}

}  // namespace zv
