// The DirectDraw drawing device: the display layer's screen and surfaces as DirectDraw 7 objects.
// Internal to the Windows backend; the presenter hands it to the display.
#pragma once

#include <windows.h>

#include <memory>

#include "display/surface.h"
#include "platform/win32/win32.h"

namespace platform {

// A device bound to `window`; the DirectDraw object itself is made when the display opens the
// screen. A windowed view's device opens the windowed path whatever the display asks for.
// `capture`, when set, sees every frame before it is shown.
std::shared_ptr<DrawDevice> CreateDirectDrawDevice(HWND window, bool windowedView, FrameCapture capture);

// Converts RGB 5:6:5 pixels (rows width apart) into rows `pitch` bytes apart of another RGB format,
// given by its channel masks and bytes per pixel (2, 3 or 4; little-endian), each channel scaled
// to its width with rounding. The windowed path shows frames on a desktop of another format so.
void ConvertFromRgb565(const uint16_t* from, int32_t width, int32_t height, uint8_t* to, int32_t pitch,
                       uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int bytesPerPixel);

}  // namespace platform
