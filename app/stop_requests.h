// Ctrl-C, SIGTERM or a closed terminal (Ctrl+C or Ctrl+Break on Windows) end a headless run the
// way Escape does, so what it writes is finished. A run in a window ends through its window
// (SDL turns SIGINT and SIGTERM into a quit event of the view).
#pragma once

#include "platform/headless/headless_presenter.h"

namespace app {

// From now on a stop request makes `view` report Escape once. One view per process.
void EndOnStopRequest(platform::HeadlessPresenter* view);

}  // namespace app
