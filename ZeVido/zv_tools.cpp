/*
 * Wraps operating system services and small stream formats in free functions. The pump functions
 * share one queue pointer, so SetMessageQueue has to run before they dispatch anything; the other
 * groups stand apart. PlaySound looks a player up in PATH and starts it through a shell.
 * WriteStringRecord and ReadStringRecord have to agree on one header layout, as VersionText and
 * ParseVersionText do on theirs.
 */
#include "ZeVido/zv_tools.h"

#include "gui/system_metrics.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <random>
#include <vector>

extern char** environ;

namespace zv {
namespace {

TZvMessageQueue* g_queue = nullptr;

// The regular-file test is needed because directories can pass the X_OK check as well.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first executable of that name in PATH; empty when there is none.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The default list serves only when PATH is unset; a PATH that is set but empty finds nothing.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // After the last entry there is no colon left, and the empty view ends the loop.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return {};
}

// Accepts a whole decimal number with an optional "-". from_chars reports overflow in ec, and
// comparing end with the text's end refuses trailing characters, as in "5x".
bool ParseInt32(std::string_view text, std::int32_t& value) {
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

const TZvOSVersion& OSVersion() {
  static const TZvOSVersion version;
  return version;
}

void SetMessageQueue(TZvMessageQueue* queue) { g_queue = queue; }

bool ProcessMessage() {
  // A quit request is left where it is: the main loop ends on it, not this pump.
  if (!g_queue || g_queue->QuitRequested()) return false;
  return g_queue->DispatchNext();
}

void ProcessMessages() {
  // The dispatching happens in the condition. The quit request is tested again before each
  // message, so a handler that asks for the end stops the loop.
  while (ProcessMessage()) {
  }
}

// Integer division: a setting of 0 gives 1000 ms, a setting of 31 gives 1000 / 32 = 31 ms.
int KeyboardRepeatSpeedMs() { return 1000 / (gui::GetKeyboardSpeedSetting() + 1); }
int KeyboardRepeatDelayMs() { return gui::GetKeyboardDelaySetting() * 250 + 250; }

std::string IncludeTrailingSeparator(std::string_view path) {
  std::string out(path);
  // The empty test guards back(), and it turns an empty path into "/".
  if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
  return out;
}

// Only builds the name: no file is created, and none is looked for under that name.
std::string TempFileName(std::string_view dir) {
  std::string folder(dir);
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  }
  std::random_device random;
  std::array<std::uint8_t, 16> bytes;
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  // Fixes the high four bits to 4 and keeps the low four random: 0xF1 becomes 0x41. The next line
  // fixes the top two bits to binary 10: 0xC7 becomes 0x87.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // a random (version 4) GUID
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static const char kDigits[] = "0123456789abcdef";
  std::string guid;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kDigits[bytes[i] >> 4];
    guid += kDigits[bytes[i] & 15];
  }
  return IncludeTrailingSeparator(folder) + guid;
}

bool PlaySound(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string player = FindInPath("paplay");
  if (player.empty()) player = FindInPath("aplay");
  if (player.empty()) return false;
  // A shell that starts the player in the background and ends at once: the player belongs to
  // init from then on, and no child of ours is left to reap.
  std::vector<std::string> args = {"/bin/sh", "-c", "\"$0\" \"$1\" >/dev/null 2>&1 </dev/null &", player, fileName};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; it is repeated then, so that the shell is still reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // This is the shell's exit status: true says that the player was launched in the background, not
  // that the sound was heard.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves each byte to the mirrored place: 0x11223344 becomes 0x44332211.
std::uint32_t SwapBytes(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool WriteTextLine(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The size test comes first because substr would get a wrapped offset for shorter text. A lone
  // LF does not count as a line end here: "a\n" is written as "a\n\r\n".
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") out.write("\r\n", 2);
  return static_cast<bool>(out);
}

bool WriteStringRecord(std::ostream& out, std::string_view text) {
  // ReadStringRecord takes the length as a signed number, so a longer text would come back as a
  // negative length.
  if (text.size() > 0x7FFFFFFFu) return false;
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  // Low byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
  char header[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                    static_cast<char>(n >> 24)};
  out.write(header, 4);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

bool ReadStringRecord(std::istream& in, std::string& text) {
  unsigned char header[4];
  if (!in.read(reinterpret_cast<char*>(header), 4)) return false;
  std::int32_t length = static_cast<std::int32_t>(std::uint32_t(header[0]) | std::uint32_t(header[1]) << 8 |
                                                  std::uint32_t(header[2]) << 16 | std::uint32_t(header[3]) << 24);
  if (length < 0) return false;
  // The length comes from the data: the bytes are read in chunks, so that a length the stream
  // does not hold fails at its end instead of allocating it first.
  std::string bytes;
  constexpr std::int32_t kChunk = 64 * 1024;
  while (static_cast<std::int32_t>(bytes.size()) < length) {
    // A length of 100000 is read as 65536 bytes and then 34464.
    std::int32_t want = std::min(kChunk, length - static_cast<std::int32_t>(bytes.size()));
    size_t had = bytes.size();
    bytes.resize(had + want);
    if (!in.read(bytes.data() + had, want)) return false;
  }
  // Assigned only after the last chunk has arrived, so that a failed read leaves the caller's text
  // alone.
  text = std::move(bytes);
  return true;
}

std::string VersionText(std::int32_t major, std::int32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

bool ParseVersionText(std::string_view text, std::int32_t& major, std::int32_t& minor) {
  // Splits at the first dot. "1.2.3" is refused because its second part "2.3" is not one number.
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::int32_t a = 0, b = 0;
  if (!ParseInt32(text.substr(0, dot), a) || !ParseInt32(text.substr(dot + 1), b)) return false;
  // Both outputs are set only after both parts have parsed.
  major = a;
  minor = b;
  return true;
}

}  // namespace zv
