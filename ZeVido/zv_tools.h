#pragma once
// Small system tools of the widget library: version flags, the message pump, keyboard repeat
// timing, temporary file names, sounds, and the stream helpers of the settings store.

#include "gui/sound_player.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zv {

// The platform flags the library's code branches on. On Linux the modern branches run: the
// flags of the NT family and of 2000 and XP or later are set, those of the 95 family are not.
struct TZvOSVersion {
  bool win95Family = false;
  bool win95Later = false;  // a later release of the 95 family
  bool win98 = false;
  bool winMe = false;
  bool winNT = true;
  bool win2000OrLater = true;
  bool winXP = false;  // exactly version 5.1
  bool winXPOrLater = true;
};
const TZvOSVersion& OSVersion();

// The window system's message queue as the library's pump sees it; the application installs
// its own at start-up. A quit request is a state of the queue, never a message that a pump could
// take away from the main loop.
class TZvMessageQueue {
 public:
  virtual ~TZvMessageQueue() = default;
  // Takes the next pending message and dispatches it; false when none was pending.
  virtual bool DispatchNext() = 0;
  // Whether the application has been asked to end.
  virtual bool QuitRequested() const = 0;
};
// Not owned; nullptr leaves the pump with nothing to do.
void SetMessageQueue(TZvMessageQueue* queue);

// Dispatches one pending message; false when there was none, or when the application has been
// asked to end (the request stays for the main loop to see).
bool ProcessMessage();
// Dispatches pending messages until none is left or the application has been asked to end.
void ProcessMessages();

// The repeat interval (1000 / (speed + 1) ms) and the delay before the first repeat
// (delay x 250 + 250 ms) of the keyboard settings.
int KeyboardRepeatSpeedMs();
int KeyboardRepeatDelayMs();

// path with a "/" at its end, unless it already ends in "/" or "\".
std::string IncludeTrailingSeparator(std::string_view path);
// A new file name in dir (the system's temporary folder when empty): a random GUID's text,
// lower-case and without braces ("3f2504e0-4f89-41d3-9a0c-0305e82c3301").
std::string TempFileName(std::string_view dir = {});

// Starts playing a sound file in the background with the desktop's player ("paplay", else
// "aplay"); false when the file or a player is missing.
bool PlaySound(const std::string& fileName);

// The layer's sound player over PlaySound, for a program to install (gui::SetSoundPlayer) so that
// sound maps play for real.
class TZvDesktopSoundPlayer : public gui::SoundPlayer {
 public:
  bool Play(const std::string& fileName) override { return PlaySound(fileName); }
};

std::uint32_t SwapBytes(std::uint32_t value);

// Writes text and, unless it already ends in CR LF, CR LF; false on a stream error.
bool WriteTextLine(std::ostream& out, std::string_view text);
// A string record: its length as a 32-bit little-endian number, then its bytes.
bool WriteStringRecord(std::ostream& out, std::string_view text);
// false, with text untouched, on a stream error, a negative length or a length beyond the bytes
// the stream holds ("Invalid string header read from the stream"); memory grows only with the
// bytes actually read.
bool ReadStringRecord(std::istream& in, std::string& text);

// "a.b" for two numbers, and back: false unless the text is exactly two decimal 32-bit numbers
// joined by ".".
std::string VersionText(std::int32_t major, std::int32_t minor);
bool ParseVersionText(std::string_view text, std::int32_t& major, std::int32_t& minor);

}  // namespace zv
