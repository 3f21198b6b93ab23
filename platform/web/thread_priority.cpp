#include "platform/thread.h"

namespace platform {

// A page runs everything on its one thread; there is no priority to raise.
bool RaiseCurrentThreadPriority() { return false; }

}  // namespace platform
