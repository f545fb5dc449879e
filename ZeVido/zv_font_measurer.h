#pragma once
// TZvFontMeasurer: the editor's measurer over the layer's text engine and a font, so that what
// the editor measures is exactly what a canvas with that font draws.

#include "ZeVido/zv_text_measurer.h"
#include "gui/font.h"
#include "gui/text_engine.h"

class TZvFontMeasurer : public TZvTextMeasurer {
 public:
  // With no engine the process's current one measures.
  explicit TZvFontMeasurer(gui::Font font = {}, gui::TextEngine* engine = nullptr)
      : m_font(std::move(font)), m_engine(engine) {}

  const gui::Font& Font() const { return m_font; }
  void SetFont(const gui::Font& font) { m_font = font; }
  void SetEngine(gui::TextEngine* engine) { m_engine = engine; }
  gui::TextEngine& Engine() const { return m_engine ? *m_engine : gui::CurrentTextEngine(); }

  int TextWidth(std::u16string_view text) const override { return Engine().Width(text, m_font); }
  int CharHeight() const override { return Engine().Metrics(m_font).height; }
  // The absolute font height (the em height for the usual negative heights; 11 for the default 0).
  int FontHeight() const override;
  bool FontBold() const override { return m_font.Has(gui::fsBold); }

 private:
  gui::Font m_font;
  gui::TextEngine* m_engine;
};
