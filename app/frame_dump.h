// Writing frames as PNG files: each 5- or 6-bit channel widened by repeating its top bits.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Converts one RGB 5:6:5 pixel to 8-bit red, green and blue.
void WidenPixel(uint16_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue);

// Writes width × height RGB 5:6:5 pixels as an 8-bit RGB PNG. False (with *error) on failure.
bool WritePng(const std::string& path, const uint16_t* pixels, int width, int height, std::string* error);

// "DIR/frame-00001.png" for frame 1.
std::string FramePath(const std::string& directory, int64_t frame);

}  // namespace app
