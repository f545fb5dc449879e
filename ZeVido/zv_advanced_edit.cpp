/*
 * Narrows the multi-line editor to one line by filtering what reaches its model. Text can enter by
 * paste, where m_clipboard strips line breaks as the model reads them, or by typing, where KeyDown
 * sets a flag that KeyPress uses to drop the character that follows. Painting goes to the base
 * unless an image form supplies the background, and the link registered with that form asks for a
 * repaint when it changes.
 */
#include "ZeVido/zv_advanced_edit.h"

#include "ZeVido/zv_edit_painter.h"
#include "ZeVido/zv_scroll_bar.h"
#include "gui/application.h"
#include "gui/key_state.h"
#include "gui/virtual_keys.h"
#include "gui/window_system.h"

namespace zv {

TCustomZvAdvancedEdit::TCustomZvAdvancedEdit(gui::Component* owner) : TCustomZvEdit(owner) {
  SetMultiline(false);
  SetAutoSelect(true);
  SetAutoSize(true);
  SetHideSelection(true);
  SetMaxLength(0);
  // The model keeps a pointer to this member, so its pastes read through PasteText.
  Model().SetClipboard(&m_clipboard);
  m_imageFormLink.OnChange = [this] { Invalidate(); };
}

TCustomZvAdvancedEdit::~TCustomZvAdvancedEdit() {
  // The form holds the address of m_imageFormLink and the link's handler captures this object, so
  // the link must be withdrawn before either goes.
  if (m_imageForm) m_imageForm->UnregisterLink(&m_imageFormLink);
}

TZvFString TCustomZvAdvancedEdit::PasteText(std::u16string_view clipboardText) {
  TZvFString text;
  text.reserve(clipboardText.size());
  // "ab\r\ncd" becomes "abcd".
  for (char16_t c : clipboardText)
    if (c != u'\n' && c != u'\r') text += c;
  return text;
}

TZvFString TCustomZvAdvancedEdit::TJoiningClipboard::GetText() {
  // A clipboard without text reads as an empty string.
  return PasteText(gui::Application::Current().GetClipboard().Text().value_or(TZvFString()));
}

void TCustomZvAdvancedEdit::TJoiningClipboard::SetText(const TZvFString& text) {
  gui::Application::Current().GetClipboard().SetText(text);
}

void TCustomZvAdvancedEdit::SetPasswordChar(std::u16string_view passwordChar) {
  if (passwordChar.empty() || passwordChar[0] == 0) return;
  gui::Application::Current().MessageBox(u"PasswordChar is not supported in ZvAdvancedEdit", u"", gui::MB_OK);
}

void TCustomZvAdvancedEdit::SetImageForm(TCustomZvImageForm* form) {
  if (!MoveImageForm(*this, m_imageFormLink, m_imageForm, form)) return;
  if (HandleAllocated()) {
    RecreateWnd();
    Perform(gui::CM_COLORCHANGED);
  }
  Invalidate();
}

bool TCustomZvAdvancedEdit::ImageFormUsable() const {
  return m_imageForm && m_imageForm->BackgroundType() != bgtColorFill && m_imageForm->Target();
}

void TCustomZvAdvancedEdit::Notification(gui::Component* component, gui::Operation operation) {
  TCustomZvEdit::Notification(component, operation);
  // The form is on its way out, so only its address is compared. Clearing the pointer keeps Paint
  // and the destructor from using it afterwards.
  if (operation == gui::opRemove && m_imageForm && component == static_cast<gui::Component*>(m_imageForm)) {
    m_imageForm = nullptr;
    Invalidate();
  }
}

void TCustomZvAdvancedEdit::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::WM_SETFOCUS: {
      // A click that focuses the edit places the caret; selecting all first would only flicker.
      const bool autoSelect = AutoSelect();
      // A negative state means the button is down. AutoSelect is off only for this one dispatch
      // and then gets its former value back.
      if (gui::GetKeyState(gui::VK_LBUTTON) < 0) SetAutoSelect(false);
      TCustomZvEdit::Dispatch(m);
      SetAutoSelect(autoSelect);
      return;
    }
    case gui::WM_PASTE:
      if (ReadOnly()) return;
      if (OnlyLineBreaksToPaste()) {
        Model().Clear();
        return;
      }
      break;
    case gui::ZVM_IMAGEFORMREPAINT:
      Invalidate();
      Broadcast(m);
      return;
    case gui::CM_PARENTCOLORCHANGED:
      TCustomZvEdit::Dispatch(m);
      if (Transparent() || (UseBackground() && !Background().IsEmpty()) || ImageFormUsable()) Invalidate();
      return;
    default:
      break;
  }
  TCustomZvEdit::Dispatch(m);
}

bool TCustomZvAdvancedEdit::OnlyLineBreaksToPaste() const {
  const std::optional<TZvFString> text = gui::Application::Current().GetClipboard().Text();
  // True for "\r\n"; false for "a\r\n", for an empty text and for a clipboard without text.
  return text && !text->empty() && PasteText(*text).empty();
}

void TCustomZvAdvancedEdit::KeyDown(int& key, gui::ShiftState shift) {
  const gui::ShiftState mods = shift & gui::kModifierKeys;
  const bool pasteKey = (key == 'V' && mods == gui::ssCtrl) || (key == gui::VK_INSERT && mods == gui::ssShift);
  if (pasteKey && !ReadOnly() && OnlyLineBreaksToPaste()) {
    // Line breaks alone still replace the selection, with nothing; the editor's own paste would
    // find nothing to insert and leave it.
    TZvXPThemedControl::KeyDown(key, shift);  // OnKeyDown, once
    // The handler may have used up the key by setting it to 0, and then the selection must stay.
    if (key == 0) return;
    Model().Clear();
    if (NotifyUserChangeOnly()) DoChange();
    key = 0;
    return;
  }
  const bool ctrlEnter = key == gui::VK_RETURN && (shift & gui::ssCtrl);
  // Set afresh by each key that gets this far: Down raises the flag, and the key down of a
  // following letter lowers it before that letter's character arrives.
  m_swallowNext = ctrlEnter || key == gui::VK_UP || key == gui::VK_DOWN || key == gui::VK_PRIOR || key == gui::VK_NEXT;
  TCustomZvEdit::KeyDown(key, shift);
}

void TCustomZvAdvancedEdit::KeyPress(char16_t& key) {
  // Enter makes a carriage return, Ctrl+Enter a line feed: neither may become part of one line.
  if (key == u'\r' || key == u'\n' || m_swallowNext) {
    m_swallowNext = false;
    key = 0;
    gui::Application::Current().Beep();
    return;
  }
  TCustomZvEdit::KeyPress(key);
}

void TCustomZvAdvancedEdit::Paint() {
  if (!ImageFormUsable() || Transparent()) {
    TCustomZvEdit::Paint();
    return;
  }
  gui::Canvas& canvas = GetCanvas();
  // The form's target supplies the background, so it is not painted from itself.
  if (m_imageForm->Target() != this) m_imageForm->PaintControlBackground(canvas, *this, ClientRect());
  TZvEditLook look;
  look.font = GetFont();
  look.color = GetColor();
  look.changeDisabledText = ChangeDisabledText();
  // Set whatever the control's own property says, or the editor's fill would hide the background
  // just drawn.
  look.transparent = true;
  look.cornerColor = VertScrollBar().GetColor();
  PaintEdit(canvas, Model(), look);
}

}  // namespace zv
