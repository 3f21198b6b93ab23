#include <deque>

#include "platform/presenter.h"
#include "shell/globals.h"
#include "shell/messages.h"

namespace shell {
namespace {

std::deque<Message> posted;

}  // namespace

void ClearMessages() { posted.clear(); }

bool MessagesPending() { return !posted.empty(); }

void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  posted.push_back(Message{window, message, wParam, lParam});
}

void PostQuitMessage(int exitCode) {
  posted.push_back(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

bool PeekMessage(Message* message) {
  if (!posted.empty()) {
    *message = posted.front();
    posted.pop_front();
    return true;
  }
  if (mainWindow == nullptr) return false;
  platform::Event event;
  if (!mainWindow->PollEvent(&event)) return false;
  if (event.type == platform::EventType::Quit) {
    *message = Message{mainWindow, WM_CLOSE, 0, 0};
  } else {
    *message = Message{mainWindow, WM_KEYDOWN, static_cast<uintptr_t>(event.key), 0};
  }
  return true;
}

void DispatchMessage(const Message& message) {
  WindowProc(message.window, message.message, message.wParam, message.lParam);
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Closing the window (the view's close button) destroys it, which ends the program.
  if (message == WM_CLOSE) PostMessage(window, WM_DESTROY, 0, 0);
  return 0;
}

intptr_t WindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      // Every frame repaints the whole view; nothing to do here.
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) PostMessage(mainWindow, WM_DESTROY, 0, 0);
      return DefWindowProc(window, message, wParam, lParam);
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace shell
