// The intro in a browser page. The page's script calls these: vantrel_intro_begin once the visitor
// has pressed the start button (so sound may play), vantrel_intro_step from every animation frame
// (one pass of the frame loop: at most one message, and a frame when one is due), vantrel_intro_feed
// to keep the music's ring rendered while no frames are drawn, and vantrel_intro_end to stop it
// the way Escape does. The music plays through the page's WebAudio output, its feeder polled on
// this thread after every frame: a page has no threads.
#include <emscripten.h>

#include <memory>
#include <string>

#include "platform/web/web.h"
#include "shell/globals.h"
#include "shell/messages.h"
#include "shell/music.h"
#include "shell/program.h"

namespace {

struct WebRun {
  std::unique_ptr<platform::WebPresenter> view;
  std::unique_ptr<platform::AudioDevice> audio;
  ProgramRun run;
  bool active = false;
};

WebRun& Current() {
  static WebRun current;
  return current;
}

std::string failure;

void Finish(WebRun& web) {
  EndRun(&web.run);
  web.active = false;
  web.audio.reset();
  web.view.reset();
}

}  // namespace

extern "C" {

// Starts the intro, with its music when `music` is non-zero. 1 when it runs; 0 when it could not
// start, with the reason in vantrel_intro_failure().
EMSCRIPTEN_KEEPALIVE int vantrel_intro_begin(int music) {
  WebRun& web = Current();
  if (web.active) Finish(web);
  failure.clear();
  ResetProgramState();
  shell::ClearMessages();
  web.view = std::make_unique<platform::WebPresenter>();
  RunOptions options;
  options.music.enabled = music != 0;
  if (options.music.enabled) {
    web.audio = platform::CreateWebAudioDevice();
    options.music.device = web.audio.get();
  }
  options.music.feederThread = false;
  if (!BeginRun(web.view.get(), options, &web.run)) {
    failure = web.run.result.failure;
    web.view.reset();
    web.audio.reset();
    return 0;
  }
  web.active = true;
  if (!web.run.started) {
    // Start-up failed: the quit message is waiting; take it and say why.
    failure = web.run.result.failure;
    Finish(web);
    return 0;
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* vantrel_intro_failure() { return failure.c_str(); }

// One pass of the frame loop, for the animation frame of time `now` (its callback's timestamp in
// ms). 1 while the intro runs; 0 once it has ended (Escape, or vantrel_intro_end), after shutting
// it down.
EMSCRIPTEN_KEEPALIVE int vantrel_intro_step(double now) {
  WebRun& web = Current();
  if (!web.active) return 0;
  web.view->SetFrameTime(now);
  if (FrameStep(&web.run)) {
    feedOnce();
    return 1;
  }
  Finish(web);
  return 0;
}

// Renders the music blocks the output has finished with, without drawing a frame.
EMSCRIPTEN_KEEPALIVE void vantrel_intro_feed() {
  if (Current().active) feedOnce();
}

// Frames rendered since the intro began.
EMSCRIPTEN_KEEPALIVE double vantrel_intro_frames() {
  return static_cast<double>(Current().run.result.framesRendered);
}

// A key from the page: 27 for Escape, otherwise its character code.
EMSCRIPTEN_KEEPALIVE void vantrel_intro_key(int key) {
  WebRun& web = Current();
  if (web.active) web.view->PushEvent(platform::Event{platform::EventType::KeyDown, key});
}

// Ends the intro as closing its window would, and shuts it down.
EMSCRIPTEN_KEEPALIVE void vantrel_intro_end() {
  WebRun& web = Current();
  if (!web.active) return;
  web.view->PushEvent(platform::Event{platform::EventType::Quit, 0});
  for (int pass = 0; pass < 16 && FrameStep(&web.run); ++pass) {
  }
  Finish(web);
}

}  // extern "C"
