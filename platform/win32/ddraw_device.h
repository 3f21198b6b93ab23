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

}  // namespace platform
