/*
 * Builds the Russian messages for file trouble: each takes a path and an errno value, puts the
 * text of ReasonText in brackets and adds what became of the file or what the user can do. No
 * state is kept and errno itself is not read, so the caller must save the value before another
 * call changes it.
 */
#include "frontend/file_error_texts.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly {

namespace {

// Who to give a file back to: the user's name, else the number.
std::string UserName() {
  // getpwuid gives null for a user id without an entry; the number then stands in, and chown
  // accepts it as well as a name.
  const passwd* user = getpwuid(getuid());
  return user && user->pw_name && *user->pw_name ? user->pw_name : std::to_string(getuid());
}

bool NoRights(int err) { return err == EACCES || err == EPERM; }

}  // namespace

std::string ReasonText(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "нет прав доступа";
    case EROFS: return "диск доступен только для чтения";
    case ENOSPC:
    case EDQUOT: return "на диске нет места";
    case ENOENT: return "папка не существует";
    case EISDIR: return "это папка, а не файл";
    // The system's own reason, in the user's language where the system has it.
    default: return "ошибка " + std::to_string(err) + ": " + std::strerror(err);
  }
}

std::string FolderNotWritableText(const std::string& dir, int err) {
  return "В папку программы " + dir + " нельзя записывать (" + ReasonText(err) +
         "), а Velotra хранит в ней свои настройки. Настройки не запрашивались. Установите Velotra в свою "
         "папку, например ~/.local/opt/velotra, или дайте пользователю " + UserName() + " право записи в эту папку.";
}

std::string FileNotReadableText(const std::string& path, int err) {
  std::string text = "Не удается прочитать файл настроек " + path + " (" + ReasonText(err) + "). Файл оставлен как есть.";
  // Only a rights error gets the chown advice: EACCES adds the command, while EISDIR ends after
  // the first two sentences.
  if (NoRights(err)) {
    text += " Если он создан от имени администратора (sudo), верните его себе: sudo chown " + UserName() + " " + path;
  }
  return text;
}

std::string FileNotWritableText(const std::string& path, int err) {
  return "Не удается записать файл настроек " + path + " (" + ReasonText(err) + "). Прежний файл оставлен как есть.";
}

}  // namespace tessaly
