#pragma once
// The program's own icon: a dish with its signal, as PNG pictures of 16, 32, 48 and 64 pixels
// built into the program. The same files go into the desktop's icon theme as "tessaly" (the menu
// and autostart entries name it); the 16-pixel one is the tray's application picture.

#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

std::vector<std::span<const std::uint8_t>> ApplicationIconPngs();

}  // namespace tessaly
