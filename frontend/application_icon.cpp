/*
 * Gathers the built-in PNG pictures into one list, smallest first; the spans only view the picture
 * bytes, which the list does not own.
 */
#include "frontend/application_icon.h"

namespace tessaly {

std::span<const std::uint8_t> ApplicationIcon16Png();
std::span<const std::uint8_t> ApplicationIcon32Png();
std::span<const std::uint8_t> ApplicationIcon48Png();
std::span<const std::uint8_t> ApplicationIcon64Png();

std::vector<std::span<const std::uint8_t>> ApplicationIconPngs() {
  return {ApplicationIcon16Png(), ApplicationIcon32Png(), ApplicationIcon48Png(), ApplicationIcon64Png()};
}

}  // namespace tessaly
