#pragma once
// TZvIniTextFormat: how the settings store's text files hold names, values and key paths so that
// whatever the store writes reads back as it was, and how a line of such a file is read.
//
// Reading a line: the name ends at the first division mark outside double quotes, and the rest of
// the line after a comment mark outside double quotes is ignored; the quotes stay in the text.
// A value's text is recognised as a boolean ("TRUE" or "FALSE" in any case), a pair "a.b" or an
// integer (each only when it prints back exactly as read), a hex data block ("454C ...") or else
// a string; a name "x[n]" names line n of the list value x.
//
// Most texts are written as they are. One that would not read back as written (a comment mark or
// a line break, a string that reads as another kind or prints differently, a name that opens a
// section, names a list line or holds the division mark) is written in the store's own form: a
// double quote, a backslash and a colon, then the text with each double quote doubled, a
// backslash as \\, CR as \r and LF as \n, then a double quote: "TRUE" as "\:TRUE", a;b as
// "\:a;b". Only that form is read as the text inside it, and only where that text needs it;
// every other quoted text keeps its quotes and backslashes, as files written by hand or by earlier
// versions hold them ("C:\new\readme.txt" with its quotes, and "\n" as the two characters). A
// colon never follows a backslash in a Windows path and seldom does in any other text; a reader
// that knows no such form shows the text with its escapes, in quotes that keep a comment mark in
// it from cutting the line.

#include "ZeVido/zv_ini_entry.h"

#include <optional>
#include <string>
#include <string_view>

class TZvIniTextFormat {
 public:
  TZvIniTextFormat(char divChar, std::string comment) : m_div(divChar), m_comment(std::move(comment)) {}

  // A line split as the reader splits it.
  struct TLine {
    std::string_view name;  // before the division mark (the whole line when there is none)
    std::string_view text;  // after it
    bool divided = false;
  };
  TLine Split(std::string_view line) const;
  // The line starts with the comment mark.
  bool IsComment(std::string_view line) const;

  // A string value's text in a line, and what a value's text in a line holds.
  std::string WriteString(std::string_view text) const;
  TZvIniEntry::TData ReadValue(std::string_view text) const;
  // A line of a list value.
  std::string WriteListLine(std::string_view line) const;
  std::string ReadListLine(std::string_view text) const;
  // A value's name.
  std::string WriteName(std::string_view name) const;
  std::string ReadName(std::string_view raw) const;
  // A key's path in its section line (between "[" and "]").
  std::string WritePath(std::string_view path) const;
  std::string ReadPath(std::string_view raw) const;
  // Whether the text, written as a line of its own, reads back as a bare value with this text.
  bool ReadsBackBare(std::string_view text) const;

  // "x[12]" -> "x".
  static std::optional<std::string_view> ListName(std::string_view name);
  // The store's own form of a text, and the text inside that form (nothing for any other text).
  static std::string Quote(std::string_view text);
  static std::optional<std::string> Unquote(std::string_view text);
  // How the store's own form opens.
  static constexpr std::string_view kOpening = "\"\\:";

 private:
  // The end of the text as the reader takes it, read from outside quotes: where the first comment
  // mark outside quotes stands (or the text's end); `division`, when given, gets the first
  // division mark outside quotes; `open` whether a quote is still open at the end.
  size_t Scan(std::string_view text, size_t* division = nullptr, bool* open = nullptr) const;

  // Whether a text written as it is would read back otherwise: as a value, a list line, a name,
  // a path.
  using TMisread = bool (TZvIniTextFormat::*)(std::string_view) const;
  bool ValueMisread(std::string_view text) const;
  bool ListLineMisread(std::string_view text) const;
  bool NameMisread(std::string_view name) const;
  bool PathMisread(std::string_view path) const;
  // A text needs the store's form where it is misread, or where it is that form around a text
  // that needs it (it would read back as that text).
  bool NeedsQuotes(std::string_view text, TMisread misread) const;
  std::string Write(std::string_view text, TMisread misread) const;
  // The text inside the store's form where the writer wrote it; nothing for a text to take as it is.
  std::optional<std::string> Decode(std::string_view raw, TMisread misread) const;

  char m_div;
  std::string m_comment;
};
