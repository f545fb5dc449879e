#pragma once
// TZvHintWindow: a hint window that shows Unicode text, plain or as mini-HTML (IsHTML), for the
// library's controls and as the application's hint window (Application::SetHintWindowFactory).
// Shown top-most without taking the activation, placed on the desktop even when the desktop's
// origin is not (0, 0). A click on a link of HTML text raises OnLinkClick; a click anywhere else
// is an ordinary mouse-down. A plain hint lets clicks through to what lies under it.
//
// WideCaption is the window's text. The 8-bit entries of the toolkit's hint window take a
// packed hint (zv_packed_hint.h) and show and measure its wide part; plain 8-bit text is
// decoded with the system code page. Changing the text or WordWrap outside an activation sizes
// the window to the text (at most 10000 pixels wide).

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_html_events.h"
#include "ZeVido/zv_html_render.h"
#include "gui/hint_window.h"

#include <string>

namespace zv {

class TZvHintWindow : public gui::HintWindow {
 public:
  explicit TZvHintWindow(gui::Component* owner = nullptr);

  const TZvFString& WideCaption() const { return Text(); }
  void SetWideCaption(const TZvFString& text) { SetText(text); }
  bool WordWrap() const { return m_wordWrap; }
  void SetWordWrap(bool wordWrap);
  bool IsHTML() const { return m_isHTML; }
  void SetIsHTML(bool isHTML);

  TZvHTMLLinkClickEvent OnLinkClick;
  TZvHTMLControlImageNeededEvent OnImageNeeded;

  // The window size for a text, as (0, 0, W, H): plain text laid out without accelerators,
  // wrapped at maxWidth with WordWrap, plus 6 x 2 pixels; HTML text (never wrapped) plus 6 x 4.
  gui::Rect CalcHintRectWide(int maxWidth, const TZvFString& text);
  // Shows the text in `rect` (screen coordinates; 4 pixels taller), moved onto the desktop.
  virtual void ActivateHintWide(gui::Rect rect, const TZvFString& text);

  gui::Rect CalcHintRect(int maxWidth, const std::string& hint, void* data) override;
  void ActivateHint(gui::Rect rect, const std::string& hint) override;

 protected:
  // Fires OnLinkClick.
  virtual void DoLinkClick(const TZvFString& href);
  // Answers the render's picture requests through OnImageNeeded.
  virtual void SupplyImage(TZvHTMLRender& render, const TZvFString& src, const gui::Bitmap*& image);
  void Paint() override;
  void MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void Dispatch(gui::Message& message) override;

 private:
  void FitToText();
  // The render's defaults from the window's font and colour.
  void FeedRender(bool withCharset);

  bool m_wordWrap = false;
  bool m_isHTML = false;
  bool m_activating = false;
  TZvHTMLRender m_render;
};

}  // namespace zv
