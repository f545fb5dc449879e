#pragma once
// The sound player of the layer: plays a sound file in the background, as controls do when the
// user has given their events sounds. The process has one player; until a program installs
// another, it is the null player, which plays nothing (tests stay silent).

#include <string>

namespace gui {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the file and returns at once; false when it cannot be played.
  virtual bool Play(const std::string& fileName) = 0;
};

class NullSoundPlayer : public SoundPlayer {
 public:
  bool Play(const std::string&) override { return false; }
};

// Not owned; nullptr goes back to the null player.
SoundPlayer& CurrentSoundPlayer();
void SetSoundPlayer(SoundPlayer* player);

}  // namespace gui
