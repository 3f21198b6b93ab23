// The Windows backend, as the intro was first written for: a borderless popup window with its
// message pump, DirectDraw for the screen and for every surface the display layer makes (full
// screen with a flip chain, or a window with a clipper), the wave-out device playing the music's
// ring in an endless hardware loop, and time-critical priority for the feeder thread
// (thread_priority.cpp).
#pragma once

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

// Registers the window class, opens the popup window (full screen: width × height at (0, 0);
// windowed: scale × that size) and hands the display a DirectDraw device bound to it. Null, with
// the reason in *error, when no window can be had.
std::unique_ptr<Presenter> CreateWin32Presenter(const PresenterOptions& options, FrameCapture capture,
                                                std::string* error);

// The wave-out device: the system's default output (the wave mapper).
std::unique_ptr<AudioDevice> CreateWaveOutAudioDevice();

}  // namespace platform
