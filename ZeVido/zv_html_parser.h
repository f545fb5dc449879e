#pragma once
// The parser of TZvHTMLRender (see zv_html_render.h for the markup): reads a text into the items
// of a data object, wrapping lines as it goes. Layout is the render's next step.
//
// Wrapping asks after every character how wide the line is so far: the parser keeps the width of
// the line's finished items and of the current item's text as running sums (a text's width is the
// sum of its characters' widths, which it measures once per character and font), so a long text
// costs time in proportion to its length.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_html_data.h"
#include "ZeVido/zv_stack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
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
  // The break item that starts the last line, or nullptr before the first one.
  TZvHTMLBreakItem* LastBreak() const { return m_lineStart; }
  void RemoveTrailingLineBreak();
  // The last line's start and its width so far, counted anew from the items.
  void RecountLine();
  // The width TZvHTMLItem::GetWidth gives the item whose text is being written (the current
  // one), from the running sum.
  int RunningWidth(const TZvHTMLItem& item);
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

  // The last break item and, while wrapping, the widths of the items after it.
  TZvHTMLBreakItem* m_lineStart = nullptr;
  long long m_lineWidth = 0;
  // The running width of the current item's text: the item it belongs to, how many code units of
  // its text it counts, their widths' sum and the last character's width.
  const TZvHTMLItem* m_measured = nullptr;
  size_t m_measuredLength = 0;
  long long m_measuredSum = 0;
  int m_lastCharWidth = 0;
  // Character widths per font (name, height, style), and the current item's table.
  using FontKey = std::tuple<TZvFString, int, gui::FontStyles>;
  std::map<FontKey, std::unordered_map<std::uint32_t, int>> m_charWidths;
  std::unordered_map<std::uint32_t, int>* m_widths = nullptr;
  gui::Font m_measuredFont;
};
