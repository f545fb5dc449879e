#pragma once
// The parser of TZvHTMLRender (see zv_html_render.h for the markup): reads a text into the items
// of a data object, wrapping lines as it goes. Layout is the render's next step.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_html_data.h"
#include "ZeVido/zv_stack.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class TZvHTMLRender;

class TZvHTMLParser {
 public:
  TZvHTMLParser(TZvHTMLRender& render, TZvHTMLData& data, int maxWidth, bool wordWrap);
  // Empties the data and fills it with the items of the text.
  void Parse(std::u16string_view text);

 private:
  struct Settings {
    TZvFString fontName;
    gui::Color color;
    gui::Color backColor;
    int height = 0;
  };
  using Attributes = std::vector<std::pair<TZvFString, TZvFString>>;

  // Adds an item to the data, which owns it from then on.
  TZvHTMLItem* Keep(std::unique_ptr<TZvHTMLItem> item);
  // Adds the current item unless it is empty; the new current item takes its attributes.
  void Close();
  TZvHTMLBreakItem* AddBreak(TZvHTMLItemType type);
  TZvHTMLBreakItem* LastBreak();
  void RemoveTrailingLineBreak();
  void ApplySettings();
  int MaxCharWidth();

  void Append(char16_t unit);
  void AppendBlank();
  void WrapCheck();
  // Each returns the position after what it read.
  size_t Entity(std::u16string_view text, size_t pos);
  size_t Tag(std::u16string_view text, size_t pos);
  void Apply(const TZvFString& name, const Attributes& attributes);
  void Font(const Attributes& attributes);
  void EndFont();

  TZvHTMLRender& m_render;
  TZvHTMLData& m_data;
  int m_maxWidth;
  bool m_wordWrap;
  Settings m_settings;
  std::unique_ptr<TZvHTMLItem> m_template;
  std::unique_ptr<TZvHTMLItem> m_current;
  TZvStack<Settings> m_fonts;
  int m_listLevel = 0;
};
