// The window messages the loop and the window procedure speak: the platform layer's input events
// arrive as key-down and close messages. The numbers are the system's own: where <windows.h> has
// been included first its macros serve, with the same values. The functions live in the shell's
// namespace, and the function-like macros <windows.h> defines over their names (PeekMessage for
// PeekMessageA, ...) are undone here, so a file may include both headers (<windows.h> first).
#pragma once

#include <cstdint>

namespace platform {
class Presenter;
}

#ifndef WM_CREATE
constexpr uint32_t WM_CREATE = 0x0001;
#endif
#ifndef WM_DESTROY
constexpr uint32_t WM_DESTROY = 0x0002;
#endif
#ifndef WM_PAINT
constexpr uint32_t WM_PAINT = 0x000F;
#endif
#ifndef WM_CLOSE
constexpr uint32_t WM_CLOSE = 0x0010;
#endif
#ifndef WM_QUIT
constexpr uint32_t WM_QUIT = 0x0012;
#endif
#ifndef WM_KEYDOWN
constexpr uint32_t WM_KEYDOWN = 0x0100;
#endif
#ifndef VK_ESCAPE
constexpr int VK_ESCAPE = 27;
#endif
#undef PeekMessage
#undef DispatchMessage
#undef PostMessage
#undef DefWindowProc

namespace shell {

using WindowHandle = platform::Presenter*;

struct Message {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Takes at most one message: posted messages first, then the view's input. False when none.
bool PeekMessage(Message* message);
void DispatchMessage(const Message& message);
void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t WindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Drops every pending message (a new run starts with an empty queue).
void ClearMessages();
// True while posted messages wait to be taken (input still in the view does not count).
bool MessagesPending();

}  // namespace shell

using shell::WindowHandle;
