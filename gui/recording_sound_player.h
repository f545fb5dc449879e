#pragma once
// A sound player for tests: it plays nothing and keeps the name of every file it was asked to
// play, in order.

#include <string>
#include <vector>

#include "gui/sound_player.h"

namespace gui {

class RecordingSoundPlayer : public SoundPlayer {
 public:
  bool Play(const std::string& fileName) override {
    m_played.push_back(fileName);
    return true;
  }
  const std::vector<std::string>& Played() const { return m_played; }
  void Clear() { m_played.clear(); }

 private:
  std::vector<std::string> m_played;
};

}  // namespace gui
