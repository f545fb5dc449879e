#include "platform/desktop/autostart_entry.h"

#include "platform/desktop/set_data_error.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace desktop {

namespace {

const char kValueName[] = "Tessaly.exe";
const char kFileName[] = "Tessaly.desktop";

std::string Reason(const std::error_code& error, const std::filesystem::path& path) {
  return error.message() + ": " + path.string();
}

}  // namespace

std::filesystem::path AutostartEntry::Path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    config = std::filesystem::path(home) / ".config";
  } else {
    config = std::filesystem::path(g_get_home_dir()) / ".config";
  }
  return config / "autostart" / kFileName;
}

std::string AutostartEntry::ExecValue(const std::string& program) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; then the value's own escaping
  // doubles every backslash.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void AutostartEntry::Set(const std::string& program) {
  for (unsigned char c : program) {
    if (c < 0x20 || c == 0x7F) throw SetDataError(kValueName, "the program's path holds a control character");
    // '%' starts a field code; its escape "%%" is what the format asks for, but GIO, which starts
    // the entries of a GNOME session, then looks for a program with "%%" in its name and drops
    // the entry. Refused rather than written to be ignored.
    if (c == '%') throw SetDataError(kValueName, "the program's path holds '%', which a session cannot start");
  }
  if (!g_utf8_validate(program.data(), gssize(program.size()), nullptr))
    throw SetDataError(kValueName, "the program's path is not UTF-8 text");

  const std::filesystem::path path = Path();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw SetDataError(kValueName, Reason(error, path.parent_path()));

  // The icon is the program's own, which an installation puts into the desktop's icon theme.
  const std::string text = "[Desktop Entry]\nType=Application\nName=Velotra\nExec=" + ExecValue(program) +
                           "\nIcon=tessaly\nTerminal=false\n";
  const std::filesystem::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      const int code = errno;
      std::filesystem::remove(temporary, error);
      throw SetDataError(kValueName, Reason({code ? code : EIO, std::system_category()}, temporary));
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw SetDataError(kValueName, Reason(error, path));
  }
}

void AutostartEntry::Remove() {
  const std::filesystem::path path = Path();
  if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    throw SetDataError(kValueName, Reason({errno, std::system_category()}, path));
}

}  // namespace desktop
