#pragma once
// The clipboard's text, as the widget library reads and writes it: UTF-16, lines broken by CR LF
// (the window system's clipboard converts to and from the desktop's own line ends). The
// application's clipboard is its window system's (Application::GetClipboard); MemoryClipboard
// stands in for it in tests.

#include <optional>
#include <string>
#include <string_view>

namespace gui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text on the clipboard; nothing when it holds no text.
  virtual std::optional<std::u16string> Text() const = 0;
  // Puts the text on the clipboard (an empty text too) in place of what was there.
  virtual void SetText(std::u16string_view text) = 0;
  virtual void Clear() = 0;
  bool HasText() const { return Text().has_value(); }
};

// A clipboard of its own that keeps the text exactly as given.
class MemoryClipboard : public Clipboard {
 public:
  std::optional<std::u16string> Text() const override { return m_text; }
  void SetText(std::u16string_view text) override { m_text = std::u16string(text); }
  void Clear() override { m_text.reset(); }

 private:
  std::optional<std::u16string> m_text;
};

}  // namespace gui
