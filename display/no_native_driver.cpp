// Builds without a driver of their own for a system window: every view takes finished frames
// through Present, and the software device composes them.
#include "display/surface.h"

std::shared_ptr<DrawDevice> CreateNativeDrawDevice(const platform::NativeWindow&) { return nullptr; }
