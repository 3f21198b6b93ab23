// The DirectDraw drawing device: the display layer's screen and surfaces as DirectDraw 7 objects.
// Internal to the Windows backend; the presenter hands it to the display.
#pragma once

#include <windows.h>

#include <memory>

#include "display/surface.h"
#include "platform/win32/win32.h"

namespace platform {

// A device bound to `window`; the DirectDraw object itself is made when the display opens the
// screen. `capture`, when set, sees every frame before it is shown.
std::shared_ptr<DrawDevice> CreateDirectDrawDevice(HWND window, FrameCapture capture);

}  // namespace platform
