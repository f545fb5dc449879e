/*
 * Translates Qt key events into virtual key codes and modifier and button flags. VirtualKeyOf
 * tries its sources in a fixed order and returns at the first match: keypad keys, Latin letters,
 * digits and function keys by arithmetic, then the QtKeys table, then the physical key code, and
 * last the place of a Russian letter. The order matters because the same Qt key can fit several
 * sources. The lookup tables are built on first use and never change.
 */
#include "gui/qt/qt_virtual_key.h"

#include <unordered_map>

#include "gui/virtual_keys.h"

namespace gui {
namespace {

// Keys that arithmetic does not cover. Both symbols of a key lead to the same code, as on a US
// keyboard: colon and semicolon give VK_OEM_1, and an exclamation mark gives '1'. The table is
// asked before the scan code, so a symbol listed here goes by its US place even if the active
// layout has it on another key.
const std::unordered_map<int, int>& QtKeys() {
  static const std::unordered_map<int, int> keys = {
      {Qt::Key_Backspace, VK_BACK},      {Qt::Key_Tab, VK_TAB},           {Qt::Key_Backtab, VK_TAB},
      {Qt::Key_Return, VK_RETURN},       {Qt::Key_Enter, VK_RETURN},      {Qt::Key_Escape, VK_ESCAPE},
      {Qt::Key_Space, VK_SPACE},         {Qt::Key_PageUp, VK_PRIOR},      {Qt::Key_PageDown, VK_NEXT},
      {Qt::Key_End, VK_END},             {Qt::Key_Home, VK_HOME},         {Qt::Key_Left, VK_LEFT},
      {Qt::Key_Up, VK_UP},               {Qt::Key_Right, VK_RIGHT},       {Qt::Key_Down, VK_DOWN},
      {Qt::Key_Insert, VK_INSERT},       {Qt::Key_Delete, VK_DELETE},     {Qt::Key_Shift, VK_SHIFT},
      {Qt::Key_Control, VK_CONTROL},     {Qt::Key_Alt, VK_MENU},          {Qt::Key_AltGr, VK_RMENU},
      {Qt::Key_Meta, VK_LWIN},           {Qt::Key_Menu, VK_APPS},         {Qt::Key_CapsLock, VK_CAPITAL},
      {Qt::Key_NumLock, VK_NUMLOCK},     {Qt::Key_ScrollLock, VK_SCROLL}, {Qt::Key_Pause, VK_PAUSE},
      {Qt::Key_Print, VK_SNAPSHOT},      {Qt::Key_Clear, VK_CLEAR},       {Qt::Key_Help, VK_HELP},
      {Qt::Key_Semicolon, VK_OEM_1},     {Qt::Key_Colon, VK_OEM_1},       {Qt::Key_Equal, VK_OEM_PLUS},
      {Qt::Key_Plus, VK_OEM_PLUS},       {Qt::Key_Comma, VK_OEM_COMMA},   {Qt::Key_Less, VK_OEM_COMMA},
      {Qt::Key_Minus, VK_OEM_MINUS},     {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
      {Qt::Key_Greater, VK_OEM_PERIOD},  {Qt::Key_Slash, VK_OEM_2},       {Qt::Key_Question, VK_OEM_2},
      {Qt::Key_QuoteLeft, VK_OEM_3},     {Qt::Key_AsciiTilde, VK_OEM_3},  {Qt::Key_BracketLeft, VK_OEM_4},
      {Qt::Key_BraceLeft, VK_OEM_4},     {Qt::Key_Backslash, VK_OEM_5},   {Qt::Key_Bar, VK_OEM_5},
      {Qt::Key_BracketRight, VK_OEM_6},  {Qt::Key_BraceRight, VK_OEM_6},  {Qt::Key_Apostrophe, VK_OEM_7},
      {Qt::Key_QuoteDbl, VK_OEM_7},      {Qt::Key_Exclam, '1'},           {Qt::Key_At, '2'},
      {Qt::Key_NumberSign, '3'},         {Qt::Key_Dollar, '4'},           {Qt::Key_Percent, '5'},
      {Qt::Key_AsciiCircum, '6'},        {Qt::Key_Ampersand, '7'},        {Qt::Key_Asterisk, '8'},
      {Qt::Key_ParenLeft, '9'},          {Qt::Key_ParenRight, '0'},
  };
  return keys;
}

// X11 key codes of a PC keyboard (evdev + 8) for the keys whose meaning a layout changes.
int KeyOfScanCode(quint32 code) {
  static const char kRow1[] = "1234567890";  // 10 .. 19
  static const char kRow2[] = "QWERTYUIOP";  // 24 .. 33
  static const char kRow3[] = "ASDFGHJKL";   // 38 .. 46
  static const char kRow4[] = "ZXCVBNM";     // 52 .. 58
  // Within a row the codes are consecutive, so the offset from the row's first code picks the
  // character: code 54 is kRow4[2], 'C'.
  if (code >= 10 && code <= 19) return kRow1[code - 10];
  if (code >= 24 && code <= 33) return kRow2[code - 24];
  if (code >= 38 && code <= 46) return kRow3[code - 38];
  if (code >= 52 && code <= 58) return kRow4[code - 52];
  switch (code) {
    case 20: return VK_OEM_MINUS;
    case 21: return VK_OEM_PLUS;
    case 34: return VK_OEM_4;
    case 35: return VK_OEM_6;
    case 47: return VK_OEM_1;
    case 48: return VK_OEM_7;
    case 49: return VK_OEM_3;
    case 51: return VK_OEM_5;
    case 59: return VK_OEM_COMMA;
    case 60: return VK_OEM_PERIOD;
    case 61: return VK_OEM_2;
    case 94: return VK_OEM_102;
    // Also the answer for code 0, an unknown scan code, which sends VirtualKeyOf on to the Russian
    // letters.
    default: return 0;
  }
}

// The Latin key under a letter of the standard Russian layout (upper or lower case).
int KeyOfRussianLetter(int qtKey) {
  // Holds capitals only; the lines below fold small letters to them before the lookup.
  static const std::unordered_map<char16_t, int> places = {
      {u'Й', 'Q'}, {u'Ц', 'W'}, {u'У', 'E'}, {u'К', 'R'}, {u'Е', 'T'}, {u'Н', 'Y'}, {u'Г', 'U'},
      {u'Ш', 'I'}, {u'Щ', 'O'}, {u'З', 'P'}, {u'Х', VK_OEM_4}, {u'Ъ', VK_OEM_6}, {u'Ф', 'A'},
      {u'Ы', 'S'}, {u'В', 'D'}, {u'А', 'F'}, {u'П', 'G'}, {u'Р', 'H'}, {u'О', 'J'}, {u'Л', 'K'},
      {u'Д', 'L'}, {u'Ж', VK_OEM_1}, {u'Э', VK_OEM_7}, {u'Я', 'Z'}, {u'Ч', 'X'}, {u'С', 'C'},
      {u'М', 'V'}, {u'И', 'B'}, {u'Т', 'N'}, {u'Ь', 'M'}, {u'Б', VK_OEM_COMMA}, {u'Ю', VK_OEM_PERIOD},
      {u'Ё', VK_OEM_3},
  };
  char16_t c = static_cast<char16_t>(qtKey);
  // Small letters lie 0x20 above their capitals: 0x0441 becomes 0x0421, which stands on the 'C'
  // key.
  if (c >= 0x0430 && c <= 0x044F) c = static_cast<char16_t>(c - 0x20);
  // This letter lies outside that range, 0x50 above its capital, and needs its own step.
  if (c == 0x0451) c = 0x0401;
  auto it = places.find(c);
  return it == places.end() ? 0 : it->second;
}

}  // namespace

int VirtualKeyOf(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers) {
  // Must come first: Qt reports the same key for a digit on the keypad and in the main row, and
  // only this modifier tells them apart. Key_5 gives VK_NUMPAD0 + 5 here and '5' further down.
  // Keypad keys not listed, such as Enter and the arrows, fall through to the general rules.
  if (modifiers & Qt::KeypadModifier) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return VK_NUMPAD0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
      case Qt::Key_Asterisk: return VK_MULTIPLY;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      // The layout decides whether the keypad's decimal key reports a period or a comma.
      case Qt::Key_Period:
      case Qt::Key_Comma: return VK_DECIMAL;
      case Qt::Key_Slash: return VK_DIVIDE;
      default: break;
    }
  }
  // A Latin letter wins over its scan code, so a layout that moves Latin letters keeps its own:
  // key code 24 reporting Key_A gives 'A', not 'Q'.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  // Function keys are consecutive in both sets: Key_F5 gives VK_F1 + 4.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
  auto it = QtKeys().find(qtKey);
  if (it != QtKeys().end()) return it->second;
  // Reached by keys such as Cyrillic letters. The physical key is preferred because it holds for
  // any layout, while the letter lookup knows just one.
  if (int key = KeyOfScanCode(nativeScanCode)) return key;
  return KeyOfRussianLetter(qtKey);
}

int VirtualKeyOf(const QKeyEvent& event) {
  return VirtualKeyOf(event.key(), event.nativeScanCode(), event.modifiers());
}

// Flags add up: Shift with the left button gives ssShift | ssLeft. Modifiers and buttons not
// tested here, such as Meta, leave no trace in the result.
ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  ShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

}  // namespace gui
