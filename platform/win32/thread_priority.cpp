#include <windows.h>

#include "platform/thread.h"

namespace platform {

// Time-critical is the highest priority an ordinary process's thread can have, and Windows grants
// it without any privilege.
bool RaiseCurrentThreadPriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

}  // namespace platform
