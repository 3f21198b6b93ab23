#include <memory>

#include "platform/audio.h"
#include "platform/presenter.h"
#include "player/builtin/resource_source.h"
#include "shell/frame_clock.h"
#include "shell/globals.h"
#include "shell/music.h"
#include "shell/music_setup.h"
#include "shell/startup.h"

using namespace vantrel;

namespace {

std::string failure;

int Fail(const std::string& what) {
  failure = what;
  return 0;
}

// The device of headless runs: silent, its position advancing with the frame clock, so the music
// keeps step with the frames however fast they are rendered. Made once, kept for the process.
platform::AudioDevice* FrameClockDevice() {
  static std::unique_ptr<platform::AudioDevice> device = platform::CreateNullAudioDevice(FrameClockMilliseconds);
  return device.get();
}

}  // namespace

const std::string& StartupFailure() { return failure; }

int Startup() {
  failure.clear();
  if (!display.Create(mainWindow, screenWidth, screenHeight, screenBitsPerPixel, 0)) {
    return Fail(display.failure().empty() ? "cannot open the display" : "cannot open the display: " + display.failure());
  }
  // Every blit onto the back buffer is cut to the screen; the slides and the scroller rely on it.
  const Rect screen{0, 0, screenWidth, screenHeight};
  display.SetClipRects(1, &screen);
  mainWindow->ShowCursor(false);

  if (!objectSurface.Create(display.device, screenWidth, screenHeight, DDSCAPS_VIDEOMEMORY)) {
    return Fail("cannot create the object surface");
  }
  if (!logoSurface.Create(display.device, logoWidth, logoHeight, DDSCAPS_SYSTEMMEMORY)) {
    return Fail("cannot create the logo surface");
  }
  if (!logoSurface.LoadFromBitmap(101, 0, 0)) return Fail("cannot load the logo bitmap");

  // A caption that cannot be had is simply missing from the show.
  caption1.Create(display.device, 306, 20, DDSCAPS_VIDEOMEMORY);
  caption1.LoadFromBitmap(106, 0, 0);
  caption2.Create(display.device, 204, 20, DDSCAPS_VIDEOMEMORY);
  caption2.LoadFromBitmap(103, 0, 0);
  caption3.Create(display.device, 130, 20, DDSCAPS_VIDEOMEMORY);
  caption3.LoadFromBitmap(104, 0, 0);
  caption4.Create(display.device, 190, 20, DDSCAPS_VIDEOMEMORY);
  caption4.LoadFromBitmap(105, 0, 0);

  fire.Init(display.device, screenWidth, 0.6f);

  scroller.Init(display.device, 102, 18, 18, 16, 6);
  scroller.LoadText();
  scroller.SetWave(2.0f, 350, 44.0f, 3);

  objectSet.Load("OBJ_DAT", "DAT");
  BuildSinCosTables();

  if (musicSetup.enabled) {
    setOutputDevice(musicSetup.device != nullptr ? musicSetup.device : FrameClockDevice());
    setFeederThread(musicSetup.feederThread);
    setModuleSource(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    if (!openOutput(44100)) return Fail(std::string("cannot open the audio output: ") + outputError());
    // A module that does not load leaves the intro silent, nothing more.
    song = loadSong("wexa#02x.xm");
    startPlayback(song);
  }
  return 1;
}

int Shutdown() {
  // Playback stops (and the feeder thread ends) inside freeSong, before the song goes; then the
  // device. Both are harmless when the music never started.
  freeSong(song);
  song = nullptr;
  closeOutput();
  caption1.Release();
  caption2.Release();
  caption4.Release();
  caption3.Release();
  fire.Release();
  logoSurface.Release();
  objectSurface.Release();
  display.Destroy();
  return 1;
}
