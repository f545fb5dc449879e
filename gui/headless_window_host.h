#pragma once
// The host of a top-level window under HeadlessWindowSystem: it shows nothing and records what
// it was asked (geometry, visibility, title, cursor, shape, presented areas), and activates
// windows the way a desktop would, so that focus and activation work in tests.

#include <optional>
#include <string>
#include <vector>

#include "gui/region.h"
#include "gui/window_host.h"

namespace gui {

class HeadlessWindowSystem;
class TopLevelWindow;

class HeadlessWindowHost : public WindowHost {
 public:
  HeadlessWindowHost(HeadlessWindowSystem& system, TopLevelWindow& window);
  ~HeadlessWindowHost() override;

  void SetGeometry(const Rect& surfaceOnScreen) override { m_geometry = surfaceOnScreen; }
  void SetVisible(bool visible) override;
  void SetTitle(const std::u16string& title) override { m_title = title; }
  void Present(const Rect& surfaceRect) override;
  void SetCursorShape(CursorShape shape) override { m_cursor = shape; }
  void SetMask(const Region* region) override;
  void StartSystemMove() override { ++m_moves; }
  void Activate() override;
  void Minimize() override;
  void Restore() override;
  bool IsMinimized() const override { return m_minimized; }
  void InputMethodChanged() override { ++m_inputMethodUpdates; }
  void SetInputEnabled(bool enabled) override { m_inputEnabled = enabled; }

  TopLevelWindow& Window() const { return m_window; }
  const Rect& Geometry() const { return m_geometry; }
  bool Visible() const { return m_visible; }
  const std::u16string& Title() const { return m_title; }
  CursorShape Cursor() const { return m_cursor; }
  const std::optional<Region>& Mask() const { return m_mask; }
  int SystemMoves() const { return m_moves; }
  // The union of the areas presented since the last TakePresented.
  Rect TakePresented();
  int InputMethodUpdates() const { return m_inputMethodUpdates; }
  bool InputEnabled() const { return m_inputEnabled; }

 private:
  HeadlessWindowSystem& m_system;
  TopLevelWindow& m_window;
  Rect m_geometry;
  bool m_visible = false;
  std::u16string m_title;
  CursorShape m_cursor = CursorShape::Arrow;
  std::optional<Region> m_mask;
  int m_moves = 0;
  Rect m_presented;
  bool m_minimized = false;
  int m_inputMethodUpdates = 0;
  bool m_inputEnabled = true;
};

}  // namespace gui
