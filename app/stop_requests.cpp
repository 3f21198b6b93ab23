#include "app/stop_requests.h"

#include <csignal>

#include "platform/console.h"

namespace app {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

void OnStopRequest(int signal) { stopSignal = signal; }

}  // namespace

void EndOnStopRequest(platform::HeadlessPresenter* view) {
  platform::CatchStopRequests(OnStopRequest);
  view->EscapeWhen(&stopSignal);
}

}  // namespace app
