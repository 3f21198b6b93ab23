// The Windows backend, as the intro was first written for: a borderless popup window with its
// message pump, whose frames the display's DirectDraw driver (display/ddraw/) draws and flips in
// that window (full screen with a flip chain, or a window with a clipper), the wave-out device
// playing the music's ring in an endless hardware loop (CreateWaveOutAudioDevice, platform/audio.h),
// time-critical priority for the feeder thread and the console.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/presenter.h"

namespace platform {

// Called with each composed frame just before it is shown: the back buffer read back through
// Lock, rows exactly width pixels apart. A frame whose flip has to be reissued is read again.
using FrameCapture = std::function<void(const uint16_t* pixels, int width, int height)>;

// The window behind a Win32 view, as the display's DirectDraw driver draws into it.
struct NativeWindow {
  HWND handle = nullptr;
  bool windowed = false;  // a windowed view: the windowed path, whatever the display asks for
  FrameCapture capture;   // when set, sees every frame before it is shown
};

// Registers the window class and opens the popup window (full screen: width × height at (0, 0);
// windowed: scale × that size), which the display's DirectDraw driver then draws into (its
// nativeWindow). Null, with the reason in *error, when no window can be had.
std::unique_ptr<Presenter> CreateWin32Presenter(const PresenterOptions& options, FrameCapture capture,
                                                std::string* error);

}  // namespace platform
