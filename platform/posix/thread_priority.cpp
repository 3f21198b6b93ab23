#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "platform/thread.h"

namespace platform {

// A real-time round of its own (SCHED_FIFO) where the process may have one; most desktop sessions
// only grant it with a raised limit, and an ordinary thread is what is left then.
bool RaiseCurrentThreadPriority() {
  const int lowest = sched_get_priority_min(SCHED_FIFO);
  const int highest = sched_get_priority_max(SCHED_FIFO);
  if (lowest < 0 || highest < lowest) return false;
  sched_param parameters{};
  parameters.sched_priority = std::min(lowest + 10, highest);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

}  // namespace platform
