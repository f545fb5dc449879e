#pragma once
// A theme provider for tests: it records every call with its arguments and the canvas's clip and
// origin at that moment, and answers what the test configured. Handles are 1, 2, 3, ... in the
// order of opening; a call with a handle that is not open is recorded and answers E_HANDLE.
//
// Defaults: available; every class opens; drawing calls succeed and paint nothing (unless a fill
// colour is set); DrawEdge and GetTextExtent answer what the classic drawing would (the edge's
// inside, the text's width and line height in the canvas's engine); GetPartSize answers
// E_NOTIMPL unless a size was set for the part and state; the content rectangle is the bounds;
// system sizes and colours are those of the system tables.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/theme_provider.h"

namespace gui {

class RecordingThemeProvider : public ThemeProvider {
 public:
  enum class Op {
    Open,
    Close,
    DrawBackground,
    DrawEdge,
    DrawText,
    GetTextExtent,
    GetPartSize,
    GetBackgroundContentRect,
    GetSysSize,
    GetSysColor
  };

  struct Call {
    Op op = Op::Open;
    ThemeHandle theme = 0;
    std::u16string className;  // the class given to Open, or the one the handle was opened for
    int part = 0;
    int state = 0;
    Rect rect;                 // the rectangle given (bounds, or the bounding rectangle of an extent)
    bool hasClip = false;      // DrawBackground's clip, when one was given
    Rect clip;
    unsigned edge = 0;         // DrawEdge's edge kinds
    unsigned flags = 0;        // DrawEdge's flags, or the DT_* flags of the text calls
    std::u16string text;
    int index = 0;             // metric or colour index; the ThemeSize of GetPartSize
    Rect canvasClipBox;        // the canvas's ClipBox() and Origin() during a canvas call
    Point canvasOrigin;
    HResult result = S_OK;
  };

  bool Available() const override { return m_available; }
  ThemeHandle Open(std::u16string_view className) override;
  HResult Close(ThemeHandle theme) override;
  HResult DrawBackground(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                         const Rect* clip) override;
  HResult DrawEdge(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect, unsigned edge,
                   unsigned flags, Rect* contentRect) override;
  HResult DrawText(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text, unsigned textFlags,
                   const Rect& rect) override;
  HResult GetTextExtent(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text,
                        unsigned textFlags, const Rect* bounding, Rect* extent) override;
  HResult GetPartSize(ThemeHandle theme, int part, int state, const Rect* rect, ThemeSize kind, Size* size) override;
  HResult GetBackgroundContentRect(ThemeHandle theme, int part, int state, const Rect& bounds, Rect* content) override;
  int GetSysSize(ThemeHandle theme, int metric) override;
  Color GetSysColor(ThemeHandle theme, int colorIndex) override;

  // --- What the fake answers -------------------------------------------------------------------
  void SetAvailable(bool available) { m_available = available; }
  // Only these classes open (compared without regard to case); an empty list opens every class.
  void SetClasses(std::vector<std::u16string> classes) { m_classes = std::move(classes); }
  // The result of the drawing calls on an open handle.
  void SetDrawResult(HResult result) { m_drawResult = result; }
  // DrawBackground fills its rectangle (within the clip) with this colour; clNone paints nothing.
  void SetFillColor(Color color) { m_fill = color; }
  void SetPartSize(int part, int state, Size size) { m_partSizes[{part, state}] = size; }
  // GetBackgroundContentRect answers the bounds shrunk by this many pixels on every side.
  void SetContentInset(int inset) { m_contentInset = inset; }
  void SetSysSize(int metric, int value) { m_sysSizes[metric] = value; }
  void SetSysColor(int index, Color color) { m_sysColors[index] = color; }

  // --- What the fake saw -----------------------------------------------------------------------
  const std::vector<Call>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  // The calls of one kind, in order.
  std::vector<Call> CallsOf(Op op) const;
  // Handles opened and not closed yet.
  int OpenHandles() const { return static_cast<int>(m_open.size()); }

 private:
  // Records a call on `theme` (class name and canvas state filled in, E_HANDLE as its result when
  // the handle is not open) and answers the record for the caller to complete.
  Call& Record(Op op, ThemeHandle theme, int part, int state, const Canvas* canvas);
  bool IsOpen(ThemeHandle theme) const { return m_open.count(theme) != 0; }

  bool m_available = true;
  std::vector<std::u16string> m_classes;
  HResult m_drawResult = S_OK;
  Color m_fill = clNone;
  std::map<std::pair<int, int>, Size> m_partSizes;
  int m_contentInset = 0;
  std::map<int, int> m_sysSizes;
  std::map<int, Color> m_sysColors;
  ThemeHandle m_nextHandle = 1;
  std::map<ThemeHandle, std::u16string> m_open;
  std::vector<Call> m_calls;
};

}  // namespace gui
