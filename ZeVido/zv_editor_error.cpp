/*
 * Both makers build the exception by value from fixed text and the line number; neither throws it.
 */
#include "ZeVido/zv_editor_error.h"

#include <string>

EZvEditorError EZvEditorError::ListIndexOutbound(int line) {
  return EZvEditorError("List index outbound (" + std::to_string(line) + ")");
}

EZvEditorError EZvEditorError::InvalidYPosition(int line) {
  return EZvEditorError("Invalid Y position (" + std::to_string(line) + ")");
}
