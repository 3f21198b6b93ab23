// Frame dumps of the Windows program: BMP files that hold the RGB 5:6:5 pixels exactly as drawn
// (16 bits per pixel with the 5:6:5 masks, top row first), so two dumps of the same frame are
// byte-identical files and any image viewer shows them.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Makes the folder the frames go into, and the folders above it that are missing; one that is
// there already will do. False, with "cannot create DIR: the system's reason" in *error, when it
// cannot be had.
bool CreateDumpDirectory(const std::string& directory, std::string* error);

// DIR/frame-00001.bmp for frame 1.
std::string BmpFramePath(const std::string& directory, int64_t frame);

// False, with the reason in *error, when the file cannot be written.
bool WriteBmp565(const std::string& path, const uint16_t* pixels, int width, int height, std::string* error);

}  // namespace app
