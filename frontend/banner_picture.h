#pragma once
// The banner of the window's top panel: a PNG of 450 x 71 pixels built into the program.

#include <cstdint>
#include <span>

namespace tessaly {

std::span<const std::uint8_t> BannerPng();

}  // namespace tessaly
