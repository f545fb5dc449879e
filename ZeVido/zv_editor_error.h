#pragma once
// EZvEditorError: a position outside the editor's text. The operation that raises it changes
// nothing.

#include <stdexcept>

class EZvEditorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // "List index outbound (%d)": a display line that the store does not hold.
  static EZvEditorError ListIndexOutbound(int line);
  // "Invalid Y position (%d)": a caret line at or past the last display line.
  static EZvEditorError InvalidYPosition(int line);
};
