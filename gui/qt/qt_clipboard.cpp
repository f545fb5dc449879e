/*
 * Moves text between the desktop's clipboard and the caller, rewriting line ends on the way: Text
 * passes what it reads through ToCrLfLines, and SetText passes what it writes through ToLfLines.
 * No state is kept between calls.
 */
#include "gui/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace gui {

std::u16string ToCrLfLines(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair so that the pair counts as one line end; CR CR LF gives two.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string ToLfLines(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::u16string> QtClipboard::Text() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  // Contents without text give nullopt, not an empty string.
  if (!data || !data->hasText()) return std::nullopt;
  return ToCrLfLines(data->text().toStdU16String());
}

void QtClipboard::SetText(std::u16string_view text) {
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(ToLfLines(text)), QClipboard::Clipboard);
}

void QtClipboard::Clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

}  // namespace gui
