// Thread services the player's real-time playback needs from the system: raising the calling
// thread to the highest priority the system grants an ordinary program, so a feeder refilling a
// sound buffer runs ahead of everything else the machine does.
#pragma once

namespace platform {

// Raises the calling thread's scheduling priority as far as the system lets this process. False
// when the system refused (no privilege); the thread then keeps the priority it had.
bool RaiseCurrentThreadPriority();

}  // namespace platform
