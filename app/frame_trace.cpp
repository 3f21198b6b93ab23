#include "app/frame_trace.h"

#include "effects/transform.h"
#include "shell/globals.h"

namespace app {

void WriteTraceLine(std::FILE* file, int64_t frame) {
  std::fprintf(file, "%lld %u %.3f %.3f %d\n", static_cast<long long>(frame), frameState, static_cast<double>(slideX),
               static_cast<double>(slideSpeed), objectApproach);
}

}  // namespace app
