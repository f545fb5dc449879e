/*
 * Each call on a handle first goes through Record, which appends an entry to one log and sets its
 * result to S_OK or E_HANDLE; the caller then adds its own arguments and, for an open handle, the
 * configured answer. Open appends its entry itself, since the handle does not exist until it has
 * decided whether the class is known. The map of open handles, filled by Open and emptied by
 * Close, decides which later calls succeed.
 */
#include "gui/recording_theme_provider.h"

#include "gui/ascii_case.h"
#include "gui/draw_edge.h"
#include "gui/system_colors.h"
#include "gui/system_metrics.h"

namespace gui {

// The reference points into m_calls, so it holds only until the next call is recorded or the log
// is cleared; callers finish the entry before anything else is logged.
RecordingThemeProvider::Call& RecordingThemeProvider::Record(Op op, ThemeHandle theme, int part, int state,
                                                             const Canvas* canvas) {
  Call call;
  call.op = op;
  call.theme = theme;
  auto open = m_open.find(theme);
  // For a handle that is not open the class name stays empty.
  if (open != m_open.end()) call.className = open->second;
  call.part = part;
  call.state = state;
  if (canvas) {
    call.canvasClipBox = canvas->ClipBox();
    call.canvasOrigin = canvas->Origin();
  }
  call.result = IsOpen(theme) ? S_OK : E_HANDLE;
  m_calls.push_back(std::move(call));
  return m_calls.back();
}

std::vector<RecordingThemeProvider::Call> RecordingThemeProvider::CallsOf(Op op) const {
  std::vector<Call> out;
  for (const Call& c : m_calls)
    if (c.op == op) out.push_back(c);
  return out;
}

ThemeHandle RecordingThemeProvider::Open(std::u16string_view className) {
  bool known = m_classes.empty();
  for (const std::u16string& c : m_classes) known = known || EqualNoCase(c, className);
  // A refused class gets 0 and uses up no number, so the next successful Open continues the
  // sequence without a gap.
  ThemeHandle handle = known ? m_nextHandle++ : 0;
  if (handle) m_open[handle] = std::u16string(className);
  Call call;
  call.op = Op::Open;
  call.theme = handle;
  call.className = std::u16string(className);
  m_calls.push_back(std::move(call));
  return handle;
}

HResult RecordingThemeProvider::Close(ThemeHandle theme) {
  // Recording comes before the erase because Record looks up the class name and open state in
  // m_open; the other order would log every Close as E_HANDLE.
  HResult r = Record(Op::Close, theme, 0, 0, nullptr).result;
  m_open.erase(theme);
  return r;
}

HResult RecordingThemeProvider::DrawBackground(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                                               const Rect* clip) {
  Call& call = Record(Op::DrawBackground, theme, part, state, &canvas);
  call.rect = rect;
  call.hasClip = clip != nullptr;
  if (clip) call.clip = *clip;
  // The arguments are stored before this check, so a call on a closed handle still shows what was
  // passed.
  if (call.result != S_OK) return call.result;
  call.result = m_drawResult;
  // With bounds 0,0,10,10 and a clip of 5,5,20,20 only 5,5,10,10 is filled. A failing draw result
  // paints nothing.
  if (Succeeded(m_drawResult) && m_fill != clNone) canvas.FillRect(clip ? rect.Intersected(*clip) : rect, m_fill);
  return m_drawResult;
}

HResult RecordingThemeProvider::DrawEdge(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                                         unsigned edge, unsigned flags, Rect* contentRect) {
  Call& call = Record(Op::DrawEdge, theme, part, state, &canvas);
  call.rect = rect;
  call.edge = edge;
  call.flags = flags;
  if (call.result != S_OK) return call.result;
  call.result = m_drawResult;
  // The caller's rectangle is written only on success; after a failure it keeps its old value.
  if (Succeeded(m_drawResult) && contentRect) *contentRect = EdgeInside(rect, edge, flags);
  return m_drawResult;
}

HResult RecordingThemeProvider::DrawText(ThemeHandle theme, Canvas& canvas, int part, int state,
                                         std::u16string_view text, unsigned textFlags, const Rect& rect) {
  Call& call = Record(Op::DrawText, theme, part, state, &canvas);
  call.rect = rect;
  call.flags = textFlags;
  call.text = std::u16string(text);
  if (call.result != S_OK) return call.result;
  call.result = m_drawResult;
  return m_drawResult;
}

HResult RecordingThemeProvider::GetTextExtent(ThemeHandle theme, Canvas& canvas, int part, int state,
                                              std::u16string_view text, unsigned textFlags, const Rect* bounding,
                                              Rect* extent) {
  Call& call = Record(Op::GetTextExtent, theme, part, state, &canvas);
  if (bounding) call.rect = *bounding;
  call.flags = textFlags;
  call.text = std::u16string(text);
  if (call.result != S_OK) return call.result;
  // The extent starts at the bounding rectangle's corner, or at 0,0 without one; its width and the
  // flags do not affect the measurement. Text of 30 by 12 with bounding corner 10,20 gives
  // 10,20,40,32. The configured draw result plays no part here.
  if (extent) {
    Point at = bounding ? bounding->TopLeft() : Point();
    Size size = canvas.TextExtent(text);
    *extent = Rect::FromSize(at.x, at.y, size.width, size.height);
  }
  return S_OK;
}

HResult RecordingThemeProvider::GetPartSize(ThemeHandle theme, int part, int state, const Rect* rect, ThemeSize kind,
                                            Size* size) {
  Call& call = Record(Op::GetPartSize, theme, part, state, nullptr);
  if (rect) call.rect = *rect;
  call.index = kind;
  if (call.result != S_OK) return call.result;
  // Only part and state select the size; the rectangle and kind are just recorded. Without an
  // entry, the caller's size is left untouched.
  auto it = m_partSizes.find({part, state});
  call.result = it == m_partSizes.end() ? E_NOTIMPL : S_OK;
  if (it != m_partSizes.end() && size) *size = it->second;
  return call.result;
}

HResult RecordingThemeProvider::GetBackgroundContentRect(ThemeHandle theme, int part, int state, const Rect& bounds,
                                                         Rect* content) {
  Call& call = Record(Op::GetBackgroundContentRect, theme, part, state, nullptr);
  call.rect = bounds;
  if (call.result != S_OK) return call.result;
  // An inset of 2 turns 0,0,20,10 into 2,2,18,8. An inset above half the width or height gives
  // crossed edges, which count as an empty rectangle.
  if (content) *content = bounds.Inflated(-m_contentInset, -m_contentInset);
  return S_OK;
}

int RecordingThemeProvider::GetSysSize(ThemeHandle theme, int metric) {
  // The return value is a plain number with no room for an error, so a handle that is not open
  // still gets an answer and E_HANDLE appears only in the log.
  Record(Op::GetSysSize, theme, 0, 0, nullptr).index = metric;
  auto it = m_sysSizes.find(metric);
  return it == m_sysSizes.end() ? GetSystemMetrics(metric) : it->second;
}

Color RecordingThemeProvider::GetSysColor(ThemeHandle theme, int colorIndex) {
  Record(Op::GetSysColor, theme, 0, 0, nullptr).index = colorIndex;
  auto it = m_sysColors.find(colorIndex);
  // The gui:: prefix is needed: inside the class the plain name finds this member, not the free
  // function.
  return it == m_sysColors.end() ? gui::GetSysColor(colorIndex) : it->second;
}

}  // namespace gui
