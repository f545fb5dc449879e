#pragma once
// TCustomZvAdvancedEdit (published as TZvAdvancedEdit): a single-line edit for forms, on the
// library's editor in single-line mode. Over the editor it adds:
// - Enter and Ctrl+Enter never reach the text: the character they make is swallowed with a beep,
//   and so is the character that follows Up, Down, Page Up or Page Down;
// - pasting removes every line break (the lines are joined without separator) and inserts what is
//   left, leaving the clipboard as it was;
// - no password masking: setting PasswordChar says so in a message box and changes nothing;
// - the background of an image form behind the text;
// - focus taken with the left button down keeps the caret where the click puts it (AutoSelect
//   selects all only on a focus taken otherwise);
// - the dialog keys: arrows and characters always, Tab, Enter and Escape with HandleDialogKeys.
// Defaults: AutoSelect, AutoSize, a single border on all sides, the window colour.

#include "ZeVido/zv_clipboard.h"
#include "ZeVido/zv_edit.h"
#include "ZeVido/zv_image_form.h"

#include <optional>
#include <string_view>

namespace zv {

class TCustomZvAdvancedEdit : public TCustomZvEdit {
 public:
  explicit TCustomZvAdvancedEdit(gui::Component* owner = nullptr);
  ~TCustomZvAdvancedEdit() override;

  // Always empty: a non-empty character is refused with a message box.
  TZvFString PasswordChar() const { return {}; }
  void SetPasswordChar(std::u16string_view passwordChar);

  // The form background drawn behind the text when its type is not a plain colour fill
  // (forgotten when the image form goes).
  TCustomZvImageForm* ImageForm() const { return m_imageForm; }
  virtual void SetImageForm(TCustomZvImageForm* form);

  // The text the clipboard holds, as a paste would insert it: line breaks removed.
  static TZvFString PasteText(std::u16string_view clipboardText);

 protected:
  void Notification(gui::Component* component, gui::Operation operation) override;
  void Dispatch(gui::Message& message) override;
  void KeyDown(int& key, gui::ShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void Paint() override;

 private:
  // The system clipboard as the editor's paste sees it: read without line breaks, written as is.
  class TJoiningClipboard : public TZvClipboard {
   public:
    TZvFString GetText() override;
    void SetText(const TZvFString& text) override;
  };

  bool ImageFormUsable() const;
  // The clipboard holds text, and nothing of it is left once its line breaks are removed.
  bool OnlyLineBreaksToPaste() const;

  TJoiningClipboard m_clipboard;
  TCustomZvImageForm* m_imageForm = nullptr;
  TImgFormChangeLink m_imageFormLink;
  // The next character is swallowed (it follows Ctrl+Enter or a vertical movement key).
  bool m_swallowNext = false;
};

class TZvAdvancedEdit : public TCustomZvAdvancedEdit {
 public:
  using TCustomZvAdvancedEdit::TCustomZvAdvancedEdit;
};

}  // namespace zv
