/*
 * Turns mini-HTML into a flat list of items in m_data, one character, entity or tag at a time.
 * Text gathers in m_current, which is not yet in the list; a tag that changes attributes or adds
 * an item first calls Close, which moves finished text into the list and starts a new current item
 * with the same attributes. Items enter through Keep, which also tracks the last break and the
 * line's width. Append calls WrapCheck after each character, and that splits m_current and adds a
 * soft break once the line is too wide.
 */
#include "ZeVido/zv_html_parser.h"

#include "ZeVido/zv_html_render.h"
#include "gui/ascii_case.h"
#include "gui/code_page.h"
#include "gui/mul_div.h"
#include "gui/system_metrics.h"

#include <algorithm>
#include <optional>

namespace {

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

TZvFString Lower(std::u16string_view s) {
  TZvFString out(s);
  for (char16_t& c : out) c = gui::AsciiLower(c);
  return out;
}

// A whole decimal number with an optional sign, kept within +-1e9.
std::optional<long long> Decimal(std::u16string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = std::min(v * 10 + (c - u'0'), 1000000000LL);
  }
  return negative ? -v : v;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "#RRGGBB" (read as a number, stored with its bytes reversed) or a toolkit colour name with or
// without its "cl"; anything unreadable leaves the colour as it was.
gui::Color ParseColor(std::u16string_view value, gui::Color current) {
  if (value.empty()) return current;
  if (value[0] == u'#') {
    std::u16string_view digits = value.substr(1);
    // Eight digits are the most that fit the 32 bits of v; with seven or eight, the bits above the
    // low 24 are dropped below. Shorter values count as small numbers: "#FF" is 0x0000FF, so red
    // 0, green 0, blue 255.
    if (digits.empty() || digits.size() > 8) return current;
    std::uint32_t v = 0;
    for (char16_t c : digits) {
      int d = HexDigit(c);
      if (d < 0) return current;
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return gui::RgbColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  TZvFString name = value.substr(0, 2) == u"cl" ? TZvFString(value) : u"cl" + TZvFString(value);
  return gui::IdentToColor(gui::WideToAnsi(name)).value_or(current);
}

// Gives the first attribute of that name, so a repeated one is ignored. nullptr means absent,
// which callers tell apart from present but empty. The pointer leads into the vector and lasts no
// longer than it does.
const TZvFString* Find(const std::vector<std::pair<TZvFString, TZvFString>>& attributes, std::u16string_view name) {
  for (const auto& [n, v] : attributes)
    if (n == name) return &v;
  return nullptr;
}

int ClampHeight(long long h) { return static_cast<int>(std::clamp<long long>(h, -kZvHTMLMaxSize, kZvHTMLMaxSize)); }

}  // namespace

TZvHTMLParser::TZvHTMLParser(TZvHTMLRender& render, TZvHTMLData& data, int maxWidth, bool wordWrap)
    : m_render(render), m_data(data), m_maxWidth(maxWidth), m_wordWrap(wordWrap && maxWidth > 0) {}

// Resets the data, the settings and the current item, but not the font stack, the list level or
// the line state, so a parser object serves one text.
void TZvHTMLParser::Parse(std::u16string_view text) {
  m_data.Clear();
  if (size_t nul = text.find(u'\0'); nul != text.npos) text = text.substr(0, nul);
  m_settings = {gui::AnsiToWide(m_data.FontName), m_data.TextColor, m_data.BackColor, m_data.FontHeight};
  m_template = std::make_unique<TZvHTMLItem>(&m_data, hitText);
  m_template->Style = m_data.TextStyle;
  m_current = std::make_unique<TZvHTMLItem>(&m_data, hitText);
  m_current->Style = m_data.TextStyle;
  ApplySettings();
  // The template keeps the starting attributes for the paragraph that may be put in front at the
  // end, when m_current may have changed font and colour.
  m_template->TakeAttributes(*m_current);

  // Each branch moves i forward itself; Tag and Entity return the position after what they
  // consumed.
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'<') {
      i = Tag(text, i + 1);
    } else if (c == u'\r') {
      i += i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    } else if (c == u'&') {
      i = Entity(text, i + 1);
    } else {
      if (c == u' ')
        AppendBlank();
      else
        Append(c);
      ++i;
    }
  }
  // The last text has no tag after it to close it, so it is added here.
  if (!m_current->Text.empty() || m_current->Type != hitText) Keep(std::move(m_current));
  // The painter and the hit test take a line's place and height from its break item, so the first
  // line needs one too. It can only go in now: while parsing, an empty list tells WrapCheck that
  // the first line is still at its start. An empty text stays without items.
  if (m_data.Count() > 0 && m_data.Item(0)->Type != hitParagraph) {
    auto first = std::make_unique<TZvHTMLBreakItem>(&m_data, hitParagraph);
    first->TakeAttributes(*m_template);
    first->Indent = 0;
    m_data.Items.Insert(0, first.get());
    first.release();
  }
}

// --- Items ----------------------------------------------------------------------------------

void TZvHTMLParser::Close() {
  auto next = std::make_unique<TZvHTMLItem>(&m_data, hitText);
  // The attributes are copied before Keep takes the old item away. An empty text item is not kept
  // but replaced, so a run of tags such as "<b><i>" leaves no empty items behind.
  next->TakeAttributes(*m_current);
  if (!m_current->Text.empty() || m_current->Type != hitText) Keep(std::move(m_current));
  m_current = std::move(next);
  // m_measured is compared by address, and a later item may be allocated where a freed one was;
  // forgetting it forces a fresh count.
  m_measured = nullptr;
}

TZvHTMLItem* TZvHTMLParser::Keep(std::unique_ptr<TZvHTMLItem> item) {
  // The current item's running width spares measuring its text once more.
  if (item.get() == m_measured && item->Type == hitText && item->Text.size() == m_measuredLength) {
    const int width = RunningWidth(*item);
    // kZvHTMLUnknownWidth marks a width not yet measured, so a width that reaches it is not
    // stored.
    if (width < kZvHTMLUnknownWidth) item->CachedWidth = static_cast<std::uint16_t>(width);
    m_measured = nullptr;
  }
  m_data.Items.Add(item.get());
  // Ownership is given up only after the add, so the item is still freed if the add throws.
  TZvHTMLItem* kept = item.release();
  if (kept->IsBreak()) {
    m_lineStart = static_cast<TZvHTMLBreakItem*>(kept);
    // A new line begins with width 0. The widths of the items after a break are summed only while
    // wrapping, as nothing else here reads the sum.
    m_lineWidth = 0;
  } else if (m_wordWrap) {
    m_lineWidth += kept->GetWidth();
  }
  return kept;
}

// Needed after the last break was deleted: m_lineStart would still point at it, and m_lineWidth
// would lack the items of the line that is now last again.
void TZvHTMLParser::RecountLine() {
  m_lineStart = nullptr;
  int first = m_data.Count();
  while (first > 0 && !m_data.Item(first - 1)->IsBreak()) --first;
  if (first > 0) m_lineStart = static_cast<TZvHTMLBreakItem*>(m_data.Item(first - 1));
  m_lineWidth = 0;
  if (m_wordWrap)
    for (int i = first; i < m_data.Count(); ++i) m_lineWidth += m_data.Item(i)->GetWidth();
}

int TZvHTMLParser::RunningWidth(const TZvHTMLItem& item) {
  const TZvFString& text = item.Text;
  // Starts over for another item or a text that became shorter. Otherwise the sum is continued
  // from m_measuredLength, so one appended character costs one lookup. A text changed without
  // getting shorter is not noticed; whoever does that must clear m_measured.
  if (m_measured != &item || text.size() < m_measuredLength) {
    m_measured = &item;
    m_measuredLength = 0;
    m_measuredSum = 0;
    m_lastCharWidth = 0;
    m_measuredFont = item.ItemFont();
    // Elements of a std::map stay where they are when others are added, so this pointer remains
    // valid while further fonts get their tables.
    m_widths = &m_charWidths[{m_measuredFont.name, m_measuredFont.height, m_measuredFont.style}];
  }
  gui::TextEngine& engine = item.MeasuringEngine();
  auto widthOf = [&](std::u16string_view character) {
    // One unit fills the low 16 bits and the second unit of a surrogate pair the high 16, so pairs
    // and single units never share a key.
    std::uint32_t key = character[0] | (character.size() > 1 ? std::uint32_t(character[1]) << 16 : 0u);
    auto [it, added] = m_widths->try_emplace(key, 0);
    if (added) it->second = engine.Width(character, m_measuredFont);
    return it->second;
  };
  for (size_t i = m_measuredLength; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A low surrogate after a high one makes one character with it, as the text routine counts.
    if (c >= 0xDC00 && c < 0xE000 && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00) {
      // The high surrogate was counted alone when it arrived. Its width is taken back and the
      // pair's is added: with 8 for the lone unit and 15 for the pair, the sum grows by 8 and then
      // by 7.
      m_measuredSum -= m_lastCharWidth;
      m_lastCharWidth = widthOf(std::u16string_view(text).substr(i - 1, 2));
    } else {
      m_lastCharWidth = widthOf(std::u16string_view(&c, 1));
    }
    m_measuredSum += m_lastCharWidth;
  }
  m_measuredLength = text.size();
  // The extra 1 matches the measured width of a text item: three characters of 7 give 22.
  return std::min<int>(zv::HTMLSize(m_measuredSum + 1), kZvHTMLMaxSize);
}

TZvHTMLBreakItem* TZvHTMLParser::AddBreak(TZvHTMLItemType type) {
  auto item = std::make_unique<TZvHTMLBreakItem>(&m_data, type);
  item->TakeAttributes(*m_current);
  return static_cast<TZvHTMLBreakItem*>(Keep(std::move(item)));
}

// Looks only at the last item in the list, so callers must Close first; otherwise text still in
// m_current would be overlooked and the break before it removed. Soft breaks, paragraphs and list
// items stay.
void TZvHTMLParser::RemoveTrailingLineBreak() {
  if (m_data.Count() > 0 && m_data.Item(m_data.Count() - 1)->Type == hitLineBreak) {
    m_data.Items.Delete(m_data.Count() - 1);
    RecountLine();
  }
}

// Overwrites the current item's font and colours, so text already written must be closed before
// this or it would change too.
void TZvHTMLParser::ApplySettings() {
  m_current->FontName = m_settings.fontName;
  m_current->Color = m_settings.color;
  m_current->BackColor = m_settings.backColor;
  m_current->FontHeight = m_settings.height;
}

int TZvHTMLParser::MaxCharWidth() {
  // The probe is a local item that is never added to the data; it borrows the current attributes
  // so that the list indent follows the current font.
  TZvHTMLItem probe(&m_data, hitMeasure);
  probe.TakeAttributes(*m_current);
  return probe.GetWidth();
}

// --- Text -----------------------------------------------------------------------------------

void TZvHTMLParser::Append(char16_t unit) {
  m_current->Append(unit);
  // This may replace m_current with a new item, so no pointer or reference to it may be held
  // across an Append.
  WrapCheck();
}

void TZvHTMLParser::AppendBlank() {
  // Blanks collapse within one item only: in "a <b> b" the blank before the tag and the one after
  // it both stay.
  if (m_current->Text.empty() || m_current->Text.back() != u' ') Append(u' ');
}

void TZvHTMLParser::WrapCheck() {
  if (!m_wordWrap) return;
  // Fetched before AddBreak below makes the soft break the last one; the new line takes its line
  // settings from this one.
  TZvHTMLBreakItem* lineStart = LastBreak();
  const long long indent = lineStart ? lineStart->Indent : 0;
  if (indent + m_lineWidth + RunningWidth(*m_current) <= m_maxWidth) return;

  TZvFString& text = m_current->Text;
  TZvFString moved;
  const size_t blank = text.rfind(u' ');
  // The first line has no break item yet: its first word is as much at the start as any other.
  const bool startsLine = m_data.Count() == 0 || m_data.Item(m_data.Count() - 1)->IsBreak();
  if (blank == text.npos && startsLine) {
    // A word wider than the line breaks before its last character (a surrogate pair stays whole).
    size_t cut = text.size() - 1;
    if (cut > 0 && text[cut] >= 0xDC00 && text[cut] < 0xE000 && text[cut - 1] >= 0xD800 && text[cut - 1] < 0xDC00)
      --cut;
    moved = text.substr(cut);
    text.resize(cut);
  } else {
    // The blank stays at the end of the old line and what follows it moves: if "one two" is too
    // wide, "one " is kept and "two" starts the next line. Without a blank, but with other items
    // before it on the line, the whole text moves down.
    const size_t cut = blank == text.npos ? 0 : blank + 1;
    moved = text.substr(cut);
    text.resize(cut);
  }
  // The text may be shorter now, so a width cached for it no longer holds.
  m_current->CachedWidth = kZvHTMLUnknownWidth;
  std::unique_ptr<TZvHTMLItem> old = std::move(m_current);
  m_current = std::make_unique<TZvHTMLItem>(&m_data, hitText);
  m_current->TakeAttributes(*old);
  m_current->Text = std::move(moved);
  // The old text must be added before the soft break to belong to the finished line. If everything
  // moved, it is empty and is dropped.
  if (!old->Text.empty()) Keep(std::move(old));
  m_measured = nullptr;
  TZvHTMLBreakItem* soft = AddBreak(hitSoftBreak);
  if (lineStart) soft->TakeLineSettings(*lineStart);
}

size_t TZvHTMLParser::Entity(std::u16string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && (IsAsciiAlnum(text[end]) || text[end] == u'#')) ++end;
  if (end == pos) {  // no name: the "&" is text
    Append(u'&');
    return pos;
  }
  const std::u16string_view name = text.substr(pos, end - pos);
  if (end < text.size() && text[end] == u';') ++end;
  if (name[0] == u'#') {
    // Hexadecimal forms such as "&#x41;" are not decimal and so count as unreadable. Decimal's cap
    // keeps even a very long number above 0xFFFF, so it gives nothing.
    auto n = Decimal(name.substr(1));
    // An unreadable number is a blank; 0 and numbers past one code unit give nothing.
    if (!n || *n == 32) {
      AppendBlank();
    } else if (*n >= 1 && *n <= 0xFFFF) {
      Append(static_cast<char16_t>(*n));
    }
    return end;
  }
  static const std::pair<std::u16string_view, char16_t> kNames[] = {
      {u"amp", u'&'},       {u"quot", u'"'},     {u"gt", u'>'},        {u"lt", u'<'},        {u"euro", u'\u20AC'},
      {u"sect", u'\u00A7'}, {u"reg", u'\u00AE'}, {u"copy", u'\u00A9'}, {u"para", u'\u00B6'}, {u"trade", u'\u2122'}};
  // Lower case makes "&AMP;" equal to "&amp;". The name was read as far as it goes, so "&ampx" is
  // looked up as "ampx", matches nothing and disappears.
  const TZvFString lower = Lower(name);
  if (lower == u"nbsp") {
    Append(u' ');  // never collapsed
  } else {
    for (const auto& [entity, unit] : kNames)
      if (lower == entity) Append(unit);
  }
  return end;
}

// --- Tags -----------------------------------------------------------------------------------

size_t TZvHTMLParser::Tag(std::u16string_view text, size_t pos) {
  TZvFString name;
  while (pos < text.size() && text[pos] != u' ' && text[pos] != u'>') {
    name += gui::AsciiLower(text[pos++]);
    // Tested while the name is still growing, because a comment need not have a blank after "!--".
    // One without an end swallows the rest of the text.
    if (name == u"!--") {
      size_t end = text.find(u"-->", pos);
      return end == text.npos ? text.size() : end + 3;
    }
  }
  Attributes attributes;
  if (pos < text.size() && text[pos] == u' ') {
    std::vector<TZvFString> tokens;
    TZvFString token;
    char16_t quote = 0;
    for (; pos < text.size(); ++pos) {
      const char16_t c = text[pos];
      // Inside quotes blanks do not split and ">" does not end the tag, so alt="a > b" is one
      // token; a quote is closed only by its own kind. Runs of blanks collapse here as well.
      if (quote) {
        if (c == quote) quote = 0;
        if (c != u' ' || token.empty() || token.back() != u' ') token += c;
      } else if (c == u'>') {
        break;
      } else if (c == u'"' || c == u'\'') {
        quote = c;
        token += c;
      } else if (c == u' ') {
        if (!token.empty()) tokens.push_back(std::move(token));
        // A moved-from string holds an unspecified value, so it is cleared before reuse.
        token.clear();
      } else {
        token += c;
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    for (const TZvFString& t : tokens) {
      const size_t eq = t.find(u'=');
      // A token without "=" is dropped, which also makes "<br />" work as "<br>".
      if (eq == t.npos) continue;
      // Split at the first "=", so an address such as "p?a=1" keeps its own equals sign.
      TZvFString value = t.substr(eq + 1);
      if (!value.empty() && (value[0] == u'"' || value[0] == u'\'')) {
        const char16_t q = value[0];
        value.erase(0, 1);
        if (!value.empty() && value.back() == q) value.pop_back();
      }
      // Names are lowered for the lookup; values keep their case, since links and image sources
      // may depend on it.
      attributes.emplace_back(Lower(std::u16string_view(t).substr(0, eq)), std::move(value));
    }
  }
  if (pos < text.size()) ++pos;  // the ">"
  Apply(name, attributes);
  return pos;
}

void TZvHTMLParser::Apply(const TZvFString& name, const Attributes& attributes) {
  static const std::pair<std::u16string_view, gui::FontStyle> kStyles[] = {
      {u"b", gui::fsBold}, {u"i", gui::fsItalic}, {u"u", gui::fsUnderline}, {u"strikeout", gui::fsStrikeOut}};
  // Styles are bits, not counters: after "<b><b>" a single "</b>" ends bold.
  for (const auto& [tag, style] : kStyles) {
    const bool closing = name.size() == tag.size() + 1 && name[0] == u'/' && std::u16string_view(name).substr(1) == tag;
    if (name == tag || closing) {
      Close();
      m_current->Style = closing ? (m_current->Style & ~style) : (m_current->Style | style);
      return;
    }
  }
  // Absent and unreadable values both give nullopt, so one value_or covers both.
  auto decimal = [&](std::u16string_view attribute) -> std::optional<long long> {
    const TZvFString* v = Find(attributes, attribute);
    return v ? Decimal(*v) : std::nullopt;
  };
  if (name == u"sub" || name == u"/sub" || name == u"sup" || name == u"/sup") {
    Close();
    m_current->SetFlag(name.back() == u'b' ? hifSub : hifSup, name[0] != u'/');
  } else if (name == u"a") {
    if (attributes.empty()) return;
    Close();
    m_current->SetFlag(hifLink, true);
    const TZvFString* href = Find(attributes, u"href");
    m_current->LinkRef = href ? *href : TZvFString();
  } else if (name == u"/a") {
    Close();
    m_current->SetFlag(hifLink, false);
    m_current->LinkRef.clear();
  } else if (name == u"font") {
    Font(attributes);
  } else if (name == u"/font") {
    EndFont();
  } else if (name == u"br" || name == u"hr") {
    Close();
    TZvHTMLBreakItem* last = LastBreak();
    // Read before AddBreak, which makes the new break the last one; this way a line after "<br>"
    // stays centred or right-aligned like the one before.
    const std::uint16_t alignment = last ? last->Alignment : 0;
    AddBreak(hitLineBreak)->Alignment = alignment;
    if (name == u"hr") {
      auto rule = std::make_unique<TZvHTMLItem>(&m_data, hitRule);
      rule->TakeAttributes(*m_current);
      // Width 0 stands for a rule without a set width; the painter then draws it across the whole
      // area.
      rule->Width = zv::HTMLSize(decimal(u"width").value_or(0));
      Keep(std::move(rule));
      AddBreak(hitLineBreak)->Alignment = alignment;
    }
  } else if (name == u"p") {
    Close();
    TZvHTMLBreakItem* paragraph = AddBreak(hitParagraph);
    const TZvFString* align = Find(attributes, u"align");
    const TZvFString how = align ? Lower(*align) : TZvFString();
    paragraph->Alignment = how == u"center" ? 1 : how == u"right" ? 2 : 0;
    if (Find(attributes, u"indent")) paragraph->Indent = zv::HTMLSize(decimal(u"indent").value_or(0));
    // The current item is what later breaks copy from, so the paragraph's attributes are handed
    // back to it.
    m_current->TakeAttributes(*paragraph);
  } else if (name == u"ul") {
    Close();
    ++m_listLevel;
    m_current->Indent = zv::HTMLSize(static_cast<long long>(m_current->Indent) + MaxCharWidth());
  } else if (name == u"/ul") {
    Close();
    // An end without a start must not move the text left of the area.
    m_listLevel = std::max(m_listLevel - 1, 0);
    m_current->Indent = std::max(m_current->Indent - MaxCharWidth(), 0);
    // "<li>a<br></ul>" thus ends with one line break, not with two and an empty line.
    RemoveTrailingLineBreak();
    AddBreak(hitLineBreak);
  } else if (name == u"li") {
    Close();
    RemoveTrailingLineBreak();
    TZvHTMLBreakItem* item = AddBreak(hitListItem);
    item->ListLevel = m_listLevel;
    item->ListItemNumber = -1;
  } else if (name == u"img") {
    const TZvFString* src = Find(attributes, u"src");
    if (!src || src->empty()) return;
    Close();
    auto image = std::make_unique<TZvHTMLItem>(&m_data, hitImage);
    image->TakeAttributes(*m_current);
    image->Text = *src;
    // The bitmap is asked for only to learn its size and is not kept; the item stores the source
    // in Text and painting asks again. Keep counts the width but does not wrap, so it is the next
    // character that may start a new line.
    const gui::Bitmap* bitmap = nullptr;
    m_render.RequestImage(*src, bitmap);
    image->Width = zv::HTMLSize(decimal(u"width").value_or(bitmap ? bitmap->Width() : 0));
    image->Height = zv::HTMLSize(decimal(u"height").value_or(bitmap ? bitmap->Height() : 0));
    Keep(std::move(image));
  }
}

void TZvHTMLParser::Font(const Attributes& attributes) {
  Close();
  // The settings are saved before any change and even when the tag has no attributes, so that each
  // "</font>" has one entry to pop.
  m_fonts.Push(m_settings);
  if (const TZvFString* face = Find(attributes, u"face")) m_settings.fontName = *face;
  // Read after "face", so "name" wins when both are given.
  if (const TZvFString* name = Find(attributes, u"name")) m_settings.fontName = *name;
  if (const TZvFString* size = Find(attributes, u"size")) {
    if (!size->empty() && ((*size)[0] == u'+' || (*size)[0] == u'-')) {
      // Relative sizes start from the data's height, not the enclosing font's, so nested "+2" tags
      // do not add up. At 96 pixels per inch "+3" is 4 pixels: a height of -13 becomes -17, which
      // is larger, as negative heights count the character size.
      const long long n = std::clamp(Decimal(*size).value_or(0), -1000000LL, 1000000LL);
      m_settings.height = ClampHeight(
          m_data.FontHeight - static_cast<long long>(gui::MulDiv(static_cast<int>(n), gui::kPixelsPerInch, 72)));
    } else {
      m_settings.height = ClampHeight(Decimal(*size).value_or(m_data.FontHeight));
    }
  }
  const TZvFString* color = Find(attributes, u"color");
  const TZvFString* backColor = Find(attributes, u"bgcolor");
  if (color) m_settings.color = ParseColor(*color, m_settings.color);
  if (backColor) m_settings.backColor = ParseColor(*backColor, m_settings.backColor);
  if ((color && !color->empty()) || (backColor && !backColor->empty())) ++m_current->OwnColorDepth;
  ApplySettings();
}

void TZvHTMLParser::EndFont() {
  Close();
  // A "</font>" without a start leaves the settings as they are.
  if (!m_fonts.Empty()) {
    // A reference into the stack, so it has to be read before Pop removes the entry.
    const Settings& top = m_fonts.Item(m_fonts.Count() - 1);
    if (top.color != m_settings.color || top.backColor != m_settings.backColor)
      m_current->OwnColorDepth = std::max(m_current->OwnColorDepth - 1, 0);
    m_settings = m_fonts.Pop();
  }
  ApplySettings();
}
