// vantrel.exe: the intro on Windows. With no arguments it takes the screen in exclusive full-screen
// mode (DirectDraw, 640 x 480 x 16) and plays its music through wave-out until Escape.
//
// A GUI program: started from a console it writes its messages there, started from the desktop
// it shows an error in a message box.
//
// <windows.h> comes first, as the shell's message header expects; without GDI, whose Polygon
// function would hide the 3D object's Polygon.
#define NOGDI
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/frame_trace.h"
#include "app/music_output.h"
#include "app/stop_requests.h"
#include "app/win32/bmp_dump.h"
#include "app/win32/command_line.h"
#include "platform/audio.h"
#include "platform/headless/headless_presenter.h"
#include "platform/presenter.h"
#include "platform/win32/win32.h"
#include "shell/music.h"
#include "shell/program.h"

namespace {

bool consoleOutput = false;

// A GUI program starts without standard handles unless its starter passed some (a shell under
// Wine does); from a console window, the console of the parent is taken.
void ConnectConsole() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    consoleOutput = true;
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    consoleOutput = true;
  }
}

void ReportError(const std::string& line) {
  if (consoleOutput) {
    std::fprintf(stderr, "vantrel: %s\n", line.c_str());
    std::fflush(stderr);
  } else {
    MessageBoxA(nullptr, line.c_str(), "Vantrel", MB_OK | MB_ICONERROR);
  }
}

struct DumpState {
  std::string directory;          // BMP frames, when set
  int64_t every = 1;              // only every Nth frame
  std::FILE* trace = nullptr;     // one line per frame, when set
  std::FILE* audioLog = nullptr;  // one line per frame: time and music position, when set
  int64_t rendered = 0;           // frames rendered so far
  int64_t captured = 0;           // the last frame read back from the screen
  bool onScreen = false;          // frames are read back from the screen, not taken after the loop
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool failed = false;
  std::string error;
};

bool Wanted(const DumpState& state, int64_t frame) {
  return !state.directory.empty() && (frame - 1) % state.every == 0;
}

void WriteFrame(DumpState* state, int64_t frame, const uint16_t* pixels, int width, int height) {
  if (state->failed || !Wanted(*state, frame)) return;
  if (!app::WriteBmp565(app::BmpFramePath(state->directory, frame), pixels, width, height, &state->error)) {
    state->failed = true;
  }
}

// After every frame: the trace, the music position, and (headless) the frame itself.
void AfterFrame(void* context, int64_t frame, const uint16_t* pixels, int width, int height) {
  auto* state = static_cast<DumpState*>(context);
  state->rendered = frame;
  if (state->trace != nullptr) app::WriteTraceLine(state->trace, frame);
  if (state->audioLog != nullptr) {
    const auto elapsed = std::chrono::steady_clock::now() - state->start;
    std::fprintf(state->audioLog, "%lld %.3f %llu\n", static_cast<long long>(frame),
                 std::chrono::duration<double, std::milli>(elapsed).count(),
                 static_cast<unsigned long long>(introPlayback.outputFramesPlayed()));
  }
  // On the screen the back buffer is read before its flip (below); after it, it holds another frame.
  if (!state->onScreen) WriteFrame(state, frame, pixels, width, height);
}

}  // namespace

int main(int argc, char** argv) {
  ConnectConsole();

  app::IntroOptions args;
  std::string error;
  switch (app::ParseIntroCommandLine(argc, argv, &args, &error)) {
    case app::CommandLineAction::Help:
      std::fputs(app::kIntroHelp, stdout);
      return 0;
    case app::CommandLineAction::Version:
      std::printf("vantrel %s\n", VANTREL_VERSION);
      return 0;
    case app::CommandLineAction::Error:
      ReportError(error + " (--help lists the options)");
      return 2;
    case app::CommandLineAction::Run:
      break;
  }

  DumpState dump;
  dump.every = args.dumpEvery;
  RunOptions options;
  options.frameLimit = args.frames;
  if (!args.dumpDirectory.empty()) {
    if (!app::CreateDumpDirectory(args.dumpDirectory, &error)) {
      ReportError(error);
      return 1;
    }
    dump.directory = args.dumpDirectory;
  }
  for (auto [path, file] : {std::pair{&args.tracePath, &dump.trace}, std::pair{&args.audioLogPath, &dump.audioLog}}) {
    if (path->empty()) continue;
    *file = std::fopen(path->c_str(), "w");
    if (*file == nullptr) {
      ReportError("cannot write " + *path);
      return 1;
    }
  }
  options.frameSink = AfterFrame;
  options.frameSinkContext = &dump;

  std::unique_ptr<platform::Presenter> view;
  if (args.headless) {
    auto headlessView = std::make_unique<platform::HeadlessPresenter>();
    app::EndOnStopRequest(headlessView.get());
    view = std::move(headlessView);
  } else {
    platform::PresenterOptions presenterOptions;
    presenterOptions.windowed = args.windowed;
    presenterOptions.scale = args.scale;
    platform::FrameCapture capture;
    dump.onScreen = true;
    if (!dump.directory.empty()) {
      // The frame being shown is the one after the last the loop has reported; a flip that is
      // reissued shows it again and is not written twice.
      capture = [&dump](const uint16_t* pixels, int width, int height) {
        const int64_t frame = dump.rendered + 1;
        if (frame == dump.captured) return;
        dump.captured = frame;
        WriteFrame(&dump, frame, pixels, width, height);
      };
    }
    view = platform::CreateWin32Presenter(presenterOptions, std::move(capture), &error);
    if (view == nullptr) {
      ReportError(error);
      return 1;
    }
  }

  // On the screen the music plays through wave-out.
  const app::MusicOutput audio =
      app::ChooseMusicOutput(!args.noAudio, args.headless, args.wavPath, platform::CreateWaveOutAudioDevice, &options.music);

  dump.start = std::chrono::steady_clock::now();
  const RunResult result = RunProgram(view.get(), options);
  view.reset();
  // Shutdown has joined the feeder; a thread still running here would be a fault worth hearing of.
  if (feederThreadRunning()) {
    ReportError("the music's feeder thread was still running at exit");
    return 1;
  }
  // Said where there is a console to say it on; not worth a message box of its own.
  if (const std::string dropouts = app::MusicDropoutLine(); !dropouts.empty() && consoleOutput) {
    std::fprintf(stderr, "vantrel: %s\n", dropouts.c_str());
  }
  for (auto [path, file] : {std::pair{&args.tracePath, dump.trace}, std::pair{&args.audioLogPath, dump.audioLog}}) {
    if (file != nullptr && std::fclose(file) != 0 && !dump.failed) {
      dump.failed = true;
      dump.error = "cannot finish " + *path;
    }
  }
  if (result.exitCode != 0) {
    ReportError(result.failure);
    return result.exitCode;
  }
  if (dump.failed) {
    ReportError(dump.error);
    return 1;
  }
  if (audio.capture != nullptr && !audio.capture->error().empty()) {
    ReportError(audio.capture->error());
    return 1;
  }
  return 0;
}
