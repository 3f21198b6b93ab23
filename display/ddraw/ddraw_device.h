// The display's DirectDraw driver: the screen and every surface as DirectDraw 7 objects, drawn in
// the window of a Win32 view (platform/win32). The display takes it through CreateNativeDrawDevice
// (display/surface.h) for a view that has such a window; the Windows build only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "display/surface.h"
#include "platform/win32/win32.h"

// Converts RGB 5:6:5 pixels (rows width apart) into rows `pitch` bytes apart of another RGB format,
// given by its channel masks and bytes per pixel (2, 3 or 4; little-endian), each channel scaled
// to its width with rounding. The windowed path shows frames on a desktop of another format so.
void ConvertFromRgb565(const uint16_t* from, int32_t width, int32_t height, uint8_t* to, int32_t pitch,
                       uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int bytesPerPixel);
