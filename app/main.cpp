// vantrel: the intro. With no arguments it runs full-screen with its music until Escape.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/frame_dump.h"
#include "app/frame_trace.h"
#include "app/music_output.h"
#include "app/record.h"
#include "app/stop_requests.h"
#include "common/command_line.h"
#include "platform/headless/headless_presenter.h"
#include "platform/presenter.h"
#include "shell/music.h"
#include "shell/program.h"

namespace {

struct DumpState {
  std::string directory;  // PNG frames, when set
  std::FILE* trace = nullptr;  // one line per frame, when set
  bool failed = false;
  std::string error;
};

void DumpFrame(void* context, int64_t frame, const uint16_t* pixels, int width, int height) {
  auto* state = static_cast<DumpState*>(context);
  if (state->failed) return;
  if (state->trace != nullptr) app::WriteTraceLine(state->trace, frame);
  if (!state->directory.empty() &&
      !app::WritePng(app::FramePath(state->directory, frame), pixels, width, height, &state->error)) {
    state->failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Vantrel: a demo intro with its own XM module player.\n"
               "Runs full-screen with music until Escape is pressed.",
               "vantrel"};
  cli.get_formatter()->column_width(26);
  cli.footer(
      "Examples:\n"
      "  vantrel --windowed --scale 2\n"
      "  vantrel --record intro.mp4 --seconds 20 --fps 30\n"
      "  vantrel --headless --frames 600 --wav music.wav\n"
      "Exit status: 0 after Escape or --frames, 1 when the window, the display, the sound device or a\n"
      "file cannot be had (one line says which), 2 for a bad option.");
  bool windowed = false;
  int scale = 1;
  int64_t frames = -1;
  bool headless = false;
  std::string dumpDirectory;
  std::string tracePath;
  bool noAudio = false;
  std::string wavPath;
  cli.add_flag("--windowed", windowed, "Run in a 640 x 480 window instead of full-screen");
  cli.add_option("--scale", scale, "Window size 1..8 times 640 x 480 (with --windowed), or the video's (with --record)")
      ->check(common::WholeNumber(1, 8))
      ->option_text("N");
  cli.add_option("--frames", frames, "Stop after N frames, as if Escape had been pressed")
      ->check(common::WholeNumber(0, int64_t{1} << 40))
      ->option_text("N");
  cli.add_flag("--headless", headless, "Render without a window or waiting (for tests and capture)");
  cli.add_option("--dump-frames", dumpDirectory, "Write every frame as DIR/frame-00001.png, ...")->option_text("DIR");
  cli.add_option("--trace", tracePath,
                 "Write one line per frame to FILE (- for standard output): frame, scene state, slide x and "
                 "speed, approach")
      ->option_text("FILE");
  auto* noAudioFlag = cli.add_flag("--no-audio", noAudio, "Run silent: no sound device, no music");
  cli.add_option("--wav", wavPath,
                 "Also write the music as played to FILE (16-bit stereo WAV); with --headless, "
                 "the music of the frames rendered, 16 ms per frame")
      ->excludes(noAudioFlag)
      ->option_text("FILE");
  // Recording renders headless by itself; it writes one file, so the frame dumps, the trace, a
  // window and a frame count of its own make no sense beside it.
  std::string recordPath;
  double recordSeconds = 0.0;
  int recordFps = 60;
  auto* recordOption =
      cli.add_option("--record", recordPath,
                     "Record the intro with its music to a video file (.mp4, .mkv, .mov, .avi, .webm; needs ffmpeg)")
          ->check([](const std::string& path) { return path.empty() ? std::string("a file name is needed") : ""; })
          ->option_text("FILE");
  cli.add_option("--seconds", recordSeconds, "Length of the recording (default: the music once through)")
      ->check(common::Number(0.001, app::kLongestRecording))
      ->option_text("S")
      ->needs(recordOption);
  cli.add_option("--fps", recordFps, "Video frames per second of the recording (default 60)")
      ->check(common::WholeNumber(1, 240))
      ->option_text("N")
      ->needs(recordOption);
  for (const char* other : {"--windowed", "--frames", "--dump-frames", "--trace", "--wav"}) {
    recordOption->excludes(cli.get_option(other));
  }
  // Last, after the options that run the intro, as the tools list it.
  cli.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);

  const int parsed = common::ParseCommandLine(cli, argc, argv, "vantrel");
  if (parsed >= 0) return parsed;
  // An option that means nothing to the run asked for is said to be ignored, not silently dropped.
  if (cli.get_option("--scale")->count() > 0 && recordPath.empty() && (headless || !windowed)) {
    std::cerr << "vantrel: --scale is ignored " << (headless ? "with --headless" : "full-screen (the picture fills the screen)")
              << "\n";
  }

  if (recordOption->count() > 0) {
    app::RecordOptions record;
    record.path = recordPath;
    record.seconds = recordSeconds;
    record.fps = recordFps;
    record.scale = scale;
    record.audio = !noAudio;
    record.progress = true;  // drawn only where standard error is a terminal
    std::string error;
    const int code = app::RecordIntro(record, &error);
    if (code != 0) std::cerr << "vantrel: " << error << "\n";
    return code;
  }

  DumpState dump;
  RunOptions options;
  options.frameLimit = frames;
  if (!dumpDirectory.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dumpDirectory, ec);
    if (ec) {
      std::cerr << "vantrel: cannot create " << dumpDirectory << ": " << ec.message() << "\n";
      return 1;
    }
    dump.directory = dumpDirectory;
  }
  if (!tracePath.empty()) {
    dump.trace = tracePath == "-" ? stdout : std::fopen(tracePath.c_str(), "w");
    if (dump.trace == nullptr) {
      std::cerr << "vantrel: cannot write " << tracePath << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  if (!dump.directory.empty() || dump.trace != nullptr) {
    options.frameSink = DumpFrame;
    options.frameSinkContext = &dump;
  }

  std::unique_ptr<platform::Presenter> view;
  std::string error;
  if (headless) {
    auto headlessView = std::make_unique<platform::HeadlessPresenter>();
    app::EndOnStopRequest(headlessView.get());
    view = std::move(headlessView);
  } else {
    platform::PresenterOptions presenterOptions;
    presenterOptions.windowed = windowed;
    presenterOptions.scale = scale;
    std::string notice;
    presenterOptions.notice = &notice;
    view = platform::CreateSdlPresenter(presenterOptions, &error);
    if (view == nullptr) {
      std::cerr << "vantrel: " << error << "\n";
      return 1;
    }
    if (!notice.empty()) std::cerr << "vantrel: " << notice << "\n";
  }

  // In a window the music plays through SDL. Nothing the listener does changes the music, and the
  // whole ring is rendered ahead, so the sound server may hold plenty: enough that the frames
  // drawn beside it on a busy machine never keep SDL's thread away so long that it runs dry.
  const app::MusicOutput audio = app::ChooseMusicOutput(
      !noAudio, headless, wavPath, [] { return platform::CreateSdlAudioDevice(app::kIntroServerMilliseconds); },
      &options.music);

  const RunResult result = RunProgram(view.get(), options);
  // Shutdown has joined the feeder; a thread still running here would be a fault worth hearing of.
  if (feederThreadRunning()) {
    std::cerr << "vantrel: the music's feeder thread was still running at exit\n";
    return 1;
  }
  if (const std::string dropouts = app::MusicDropoutLine(); !dropouts.empty()) std::cerr << "vantrel: " << dropouts << "\n";
  if (dump.trace != nullptr && (dump.trace == stdout ? std::fflush(stdout) : std::fclose(dump.trace)) != 0 &&
      !dump.failed) {
    dump.failed = true;
    dump.error = "cannot finish " + tracePath + ": " + std::strerror(errno);
  }
  if (result.exitCode != 0) {
    std::cerr << "vantrel: " << result.failure;
    // Without a sound card the intro can still run silent.
    if (result.failure.rfind("cannot open the audio output", 0) == 0) std::cerr << " (--no-audio runs without sound)";
    std::cerr << "\n";
    return result.exitCode;
  }
  if (dump.failed) {
    std::cerr << "vantrel: " << dump.error << "\n";
    return 1;
  }
  if (audio.capture != nullptr && !audio.capture->error().empty()) {
    std::cerr << "vantrel: " << audio.capture->error() << "\n";
    return 1;
  }
  return 0;
}
