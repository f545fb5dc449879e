/*
 * Numbers message names from a table shared by the whole process. Entries are never removed, so
 * its size yields the next unused number: 0xC000, then 0xC001.
 */
#include "gui/message.h"

#include <map>
#include <string>

namespace gui {

unsigned RegisterWindowMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  static std::map<std::u16string, unsigned, std::less<>> registered;
  auto it = registered.find(name);
  if (it != registered.end()) return it->second;
  unsigned id = kFirstRegisteredMessage + static_cast<unsigned>(registered.size());
  registered.emplace(std::u16string(name), id);
  return id;
}

}  // namespace gui
