/*
 * Hands out the installed sound player, or one shared null player while none is set.
 */
#include "gui/sound_player.h"

namespace gui {
namespace {

SoundPlayer* g_player = nullptr;

}  // namespace

SoundPlayer& CurrentSoundPlayer() {
  static NullSoundPlayer none;
  return g_player ? *g_player : none;
}

void SetSoundPlayer(SoundPlayer* player) { g_player = player; }

}  // namespace gui
