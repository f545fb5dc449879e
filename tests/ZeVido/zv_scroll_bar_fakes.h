#pragma once
// A scroll bar without a window for the scroll bar's tests.

#include "ZeVido/zv_scroll_bar_model.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A scroll bar without a window: its client size is set by the test, its timer runs on a clock
// the test moves, and what it asks of its window is recorded.
class TTestScrollBar : public TZvScrollBarModel {
 public:
  explicit TTestScrollBar(gui::Size size = {121, 17}, TScrollBarKind kind = sbHorizontal) : size(size) {
    SetKind(kind);
    GeometryChanged();
    SetOnScroll([this](TZvScrollCode code, int& position, bool& doChange) {
      events.emplace_back(code, position);
      if (veto && veto(code)) doChange = false;
    });
    SetOnChange([this] { ++changes; });
  }

  // Moves the clock, firing the repeat timer whenever it is due.
  void Advance(std::int64_t ms) {
    std::int64_t end = now + ms;
    while (due >= 0 && due <= end) {
      now = due;
      due = now + interval;
      RepeatTick();
    }
    now = end;
  }
  std::vector<std::pair<TZvScrollCode, int>> Take() { return std::exchange(events, {}); }

  gui::Size size;
  bool loading = false;
  std::int64_t now = 0;
  std::int64_t due = -1;
  int interval = 0;
  bool captured = false;
  int repaints = 0;
  std::vector<int> tracked;
  std::vector<std::pair<std::u16string, gui::Point>> hints;
  bool hintShown = false;
  int thickness = -1;
  std::vector<std::pair<TZvScrollCode, int>> events;
  std::function<bool(TZvScrollCode)> veto;
  int changes = 0;

 protected:
  gui::Size BarClientSize() const override { return size; }
  bool BarLoading() const override { return loading; }
  void BarInvalidate(const gui::Rect*) override { ++repaints; }
  void BarSetCapture(bool on) override { captured = on; }
  void BarStartTimer(int ms) override {
    interval = ms;
    due = now + ms;
  }
  void BarStopTimer() override { due = -1; }
  void BarThumbTracked(int position) override { tracked.push_back(position); }
  void BarShowTrackHint(const TZvFString& text, gui::Point anchor) override {
    hints.emplace_back(text, anchor);
    hintShown = true;
  }
  void BarHideTrackHint() override { hintShown = false; }
  void BarSetThickness(int t) override { thickness = t; }
};

