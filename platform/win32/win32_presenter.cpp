// The window: class "WINCLASS1" and one borderless popup window at (0, 0), visible by its style,
// with the cursor hidden by the shell. The message pump takes at most one message per poll, as the
// frame loop expects; the window procedure turns Escape and other key-downs, and a close or a
// destroy, into the view's input events, which the shell's own window procedure then answers.
#include <windows.h>

#include <algorithm>
#include <deque>

#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr char kClassName[] = "WINCLASS1";

class Win32Presenter : public Presenter {
 public:
  Win32Presenter(HINSTANCE instance, FrameCapture capture) : instance_(instance) { native_.capture = std::move(capture); }

  ~Win32Presenter() override {
    // The program is done with the window by now (the display, bound to it, is gone).
    if (native_.handle != nullptr) {
      SetWindowLongPtrA(native_.handle, GWLP_USERDATA, 0);
      DestroyWindow(native_.handle);
    }
    UnregisterClassA(kClassName, instance_);
  }

  bool Open(const PresenterOptions& options, std::string* error) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance_;
    // Icon 107 named without a module: the system's default icon stands in.
    windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(107));
    windowClass.hIconSm = LoadIconA(nullptr, MAKEINTRESOURCEA(107));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExA(&windowClass) == 0) return Fail(error, "cannot register the window class");

    native_.windowed = options.windowed;
    const int scale = options.windowed ? std::max(1, options.scale) : 1;
    native_.handle = CreateWindowExA(0, kClassName, options.title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                     options.width * scale, options.height * scale, nullptr, nullptr, instance_, nullptr);
    if (native_.handle == nullptr) return Fail(error, "cannot create the window");
    SetWindowLongPtrA(native_.handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  bool PollEvent(Event* event) override {
    if (events_.empty()) {
      MSG message;
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          events_.push_back(Event{EventType::Quit, 0});
        } else {
          TranslateMessage(&message);
          DispatchMessageA(&message);
        }
      }
    }
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    return true;
  }

  uint32_t Ticks() override { return GetTickCount(); }

  // The thread sleeps in the message queue's wait: any input, new or already queued, ends it at
  // once. The tick counter moves in the system timer's steps, so a wait that ends before the tick
  // has come waits again for what is left.
  void WaitUntilTick(uint32_t tick) override {
    while (events_.empty()) {
      const auto ahead = static_cast<int32_t>(tick - GetTickCount());
      if (ahead <= 0) return;
      const DWORD woken = MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ahead), QS_ALLINPUT,
                                                      MWMO_INPUTAVAILABLE);
      if (woken != WAIT_TIMEOUT) return;
    }
  }

  // Frames are shown by the DirectDraw device's flip, never handed over here.
  bool Present(const uint16_t*, int, int) override { return false; }

  void ShowCursor(bool visible) override { ::ShowCursor(visible ? TRUE : FALSE); }

  const NativeWindow* nativeWindow() const override { return native_.handle != nullptr ? &native_ : nullptr; }

 private:
  static bool Fail(std::string* error, const char* what) {
    if (error != nullptr) *error = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Presenter*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
      case WM_CREATE:
        return 0;
      case WM_PAINT:
        // Every frame repaints the whole screen; the update region is left as it is.
        return 0;
      case WM_KEYDOWN:
        if (self != nullptr) self->events_.push_back(Event{EventType::KeyDown, static_cast<int>(wParam)});
        return DefWindowProcA(window, message, wParam, lParam);
      case WM_CLOSE:
        // The shell decides how the program ends; the window stays until then.
        if (self != nullptr) self->events_.push_back(Event{EventType::Quit, 0});
        return 0;
      case WM_DESTROY:
        if (self != nullptr) self->events_.push_back(Event{EventType::Quit, 0});
        return 0;
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  HINSTANCE instance_;
  NativeWindow native_;
  std::deque<Event> events_;
};

}  // namespace

std::unique_ptr<Presenter> CreateWin32Presenter(const PresenterOptions& options, FrameCapture capture,
                                                std::string* error) {
  auto presenter = std::make_unique<Win32Presenter>(GetModuleHandleA(nullptr), std::move(capture));
  if (!presenter->Open(options, error)) return nullptr;
  return presenter;
}

}  // namespace platform
