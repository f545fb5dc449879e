#pragma once
// Stand-ins for the editor's ports in its tests: a fixed-pitch font, an in-memory clipboard and
// recorders of the caret and of the notifications.

#include "ZeVido/zv_caret_sink.h"
#include "ZeVido/zv_clipboard.h"
#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_edit_notifier.h"
#include "ZeVido/zv_text_measurer.h"

#include <string>
#include <vector>

// Every code unit is 7 px wide, except '*' (6 px): a surrogate pair is a wide character of 14 px.
// Character height 13, font height 11 (so lines are 13 px).
class TFixedMeasurer : public TZvTextMeasurer {
 public:
  int TextWidth(std::u16string_view text) const override {
    ++calls;
    int width = 0;
    for (char16_t c : text) width += c == u'*' ? 6 : 7;
    return width;
  }
  int CharHeight() const override { return 13; }
  int FontHeight() const override { return 11; }
  mutable int calls = 0;
};

class TMemoryClipboard : public TZvClipboard {
 public:
  TZvFString GetText() override { return text; }
  void SetText(const TZvFString& t) override { text = t; }
  TZvFString text;
};

// Shows and hides with the platform's count: a new caret is hidden until shown once more than
// it was hidden.
class TRecordingCaret : public TZvCaretSink {
 public:
  void CreateCaret(int w, int h) override {
    exists = true;
    width = w;
    height = h;
    hidden = 1;
  }
  void DestroyCaret() override { exists = false; }
  void MoveCaret(gui::Point p) override { at = p; }
  void ShowCaret() override { if (hidden > 0) --hidden; }
  void HideCaret() override { ++hidden; }
  bool Visible() const { return exists && hidden == 0; }
  bool exists = false;
  int width = 0;
  int height = 0;
  int hidden = 0;
  gui::Point at;
};

class TRecordingNotifier : public TZvEditNotifier {
 public:
  void Change() override { ++changes; }
  void SelectionChange() override { ++selectionChanges; }
  void InvalidateText() override { ++invalidations; }
  void ScrollBarsChanged(const TZvEditScrollInfo& i) override {
    info = i;
    ++scrollUpdates;
  }
  void RequestFocus() override {
    ++focusRequests;
    if (model) model->FocusIn();
  }
  void Reset() { changes = selectionChanges = invalidations = scrollUpdates = focusRequests = 0; }
  TZvEditModel* model = nullptr;
  int changes = 0;
  int selectionChanges = 0;
  int invalidations = 0;
  int scrollUpdates = 0;
  int focusRequests = 0;
  TZvEditScrollInfo info;
};

// An editor wired to all four fakes; `columns` characters of 7 px fit in its text area (left
// margin 1, right margin 5) and `rows` lines of 13 px in its height.
struct TEditorFixture {
  explicit TEditorFixture(bool multiline = false, int columns = 20, int rows = 1) {
    notifier.model = &model;
    model.SetNotifier(&notifier);
    model.SetClipboard(&clipboard);
    model.SetCaretSink(&caret);
    model.SetMultiline(multiline);
    model.SetMeasurer(&measurer);
    Resize(columns, rows);
  }
  void Resize(int columns, int rows) { model.SetClientRect({0, 0, columns * 7 + 6, rows * 13 + 2}); }
  void Type(std::u16string_view text) {
    for (char16_t c : text) model.InputText(std::u16string_view(&c, 1));
  }
  void Key(int key, int shift = 0) { model.KeyDown(key, shift); }
  void Keys(int key, int times, int shift = 0) {
    for (int i = 0; i < times; ++i) model.KeyDown(key, shift);
  }
  TFixedMeasurer measurer;
  TMemoryClipboard clipboard;
  TRecordingCaret caret;
  TRecordingNotifier notifier;
  TZvEditModel model;
};

inline std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
