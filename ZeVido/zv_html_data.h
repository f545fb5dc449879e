#pragma once
// The prepared form of a piece of mini-HTML: TZvHTMLData holds the defaults a control feeds in
// and the measured items that preparing made of the text; TZvHTMLItem is one run of text, an
// image or a rule, TZvHTMLBreakItem an item that starts a line.
//
// Sizes are kept in 16 bits as the items always kept them, but never wrap: every size is held
// within 0..32767 pixels, whatever the markup asks for.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_list.h"
#include "ZeVido/zv_object.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/font.h"
#include "gui/rect.h"
#include "gui/text_engine.h"

#include <cstdint>
#include <string>

class TZvHTMLData;
class TZvHTMLRender;

enum TZvHTMLItemType : std::uint8_t {
  hitText = 0,
  hitSoftBreak = 1,  // made by word wrap
  hitLineBreak = 2,
  hitParagraph = 3,
  hitImage = 4,
  hitRule = 5,
  hitListItem = 6,
  hitMeasure = 7,  // only for a moment, to measure a list's indent
};

enum TZvHTMLItemFlag : std::uint8_t { hifLink = 1, hifSub = 2, hifSup = 4 };

constexpr std::uint16_t kZvHTMLUnknownWidth = 0xFFFF;
constexpr int kZvHTMLMaxSize = 32767;

class TZvHTMLItem : public TZvObject {
 public:
  TZvHTMLItem(TZvHTMLData* data, TZvHTMLItemType type) : Data(data), Type(type) {}

  TZvHTMLData* Data;
  TZvHTMLItemType Type;
  TZvFString Text;  // an image's source
  gui::FontStyles Style = 0;
  int FontHeight = -11;
  gui::Color BackColor = gui::clNone;
  gui::Color Color = gui::clWindowText;
  TZvFString LinkRef;
  TZvFString FontName;
  int OwnColorDepth = 0;  // non-zero while a font tag with a colour is in effect
  std::uint16_t CachedWidth = kZvHTMLUnknownWidth;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  int Indent = 0;  // what a break made from this item gives its line
  std::uint8_t Flags = 0;

  bool IsBreak() const {
    return Type == hitSoftBreak || Type == hitLineBreak || Type == hitParagraph || Type == hitListItem;
  }
  bool Has(TZvHTMLItemFlag flag) const { return (Flags & flag) != 0; }
  void SetFlag(TZvHTMLItemFlag flag, bool on) { Flags = on ? (Flags | flag) : (Flags & ~flag); }

  // Copies what a new item takes from another: style, font height, colours, link reference, font
  // name, indent, own-colour depth and flags.
  void TakeAttributes(const TZvHTMLItem& from);
  // The font the item is measured and drawn with: its own, or for a link the data's link style;
  // subscript and superscript text two pixels smaller.
  gui::Font ItemFont() const;
  // Appends text and forgets the cached width.
  void Append(char16_t unit);
  // The engine of the canvas the item is measured on.
  gui::TextEngine& MeasuringEngine() const;

  // Measured on the render's measuring canvas (see the table in TZvHTMLRender).
  virtual int GetWidth();
  virtual int GetHeight(int& descent);
};

class TZvHTMLBreakItem : public TZvHTMLItem {
 public:
  TZvHTMLBreakItem(TZvHTMLData* data, TZvHTMLItemType type) : TZvHTMLItem(data, type) {}

  std::uint16_t Alignment = 0;  // 0 left, 1 centre, 2 right
  std::uint16_t LineDescent = 0;
  int ListLevel = 0;
  int ListItemNumber = 0;  // -1: a bullet

  // Alignment, list level and list item number.
  void TakeLineSettings(const TZvHTMLBreakItem& from);

  int GetWidth() override;
  int GetHeight(int& descent) override;
};

class TZvHTMLData {
 public:
  explicit TZvHTMLData(TZvHTMLRender* render);
  TZvHTMLData(const TZvHTMLData&) = delete;
  TZvHTMLData& operator=(const TZvHTMLData&) = delete;

  TZvHTMLRender* Render;
  gui::Color LinkColor = gui::clBlue;
  gui::Color TextColor = gui::clWindowText;
  gui::FontStyles LinkStyle = gui::fsUnderline;
  gui::FontStyles TextStyle = 0;
  int FontHeight = -11;
  std::uint8_t FontCharset = 0;
  std::string FontName = "MS Sans Serif";
  TZvList Items;  // owns its TZvHTMLItem objects
  gui::Color BackColor = gui::clNone;
  gui::Color HotBackColor{0};
  gui::Color HotColor{0};
  TZvHTMLItem* HotItem = nullptr;
  gui::Rect PaintRect;
  gui::Size TextSize;

  int Count() const { return Items.Count(); }
  TZvHTMLItem* Item(int index) { return static_cast<TZvHTMLItem*>(Items.Get(index)); }
  void Clear();

  // Measures every item and gives each break item its line's width, height and descent.
  void Layout();
};

namespace zv {
// A size as the items keep it: within 0..kZvHTMLMaxSize.
std::uint16_t HTMLSize(long long pixels);
}  // namespace zv
