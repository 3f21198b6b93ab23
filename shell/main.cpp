// vantrel: the intro. With no arguments it runs full-screen with its music until Escape.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/presenter.h"
#include "shell/music.h"
#include "shell/frame_dump.h"
#include "shell/record.h"
#include "shell/shell.h"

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
  if (state->trace != nullptr) {
    std::fprintf(state->trace, "%lld %u %.3f %.3f %d\n", static_cast<long long>(frame), frameState,
                 static_cast<double>(slideX), static_cast<double>(slideSpeed), objectApproach);
  }
  if (!state->directory.empty() &&
      !shell::WritePng(shell::FramePath(state->directory, frame), pixels, width, height, &state->error)) {
    state->failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Vantrel: a demo intro with its own XM module player.\n"
               "Runs full-screen with music until Escape is pressed.",
               "vantrel"};
  bool windowed = false;
  int scale = 1;
  int64_t frames = -1;
  bool headless = false;
  std::string dumpDirectory;
  std::string tracePath;
  bool noAudio = false;
  std::string wavPath;
  app.add_flag("--windowed", windowed, "Run in a 640 x 480 window instead of full-screen");
  app.add_option("--scale", scale, "Window size multiplier (with --windowed), or pixel block size of the video (with --record)")->check(CLI::Range(1, 8));
  app.add_option("--frames", frames, "Stop after N frames, as if Escape had been pressed")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 40));
  app.add_flag("--headless", headless, "Render without a window or waiting (for tests and capture)");
  app.add_option("--dump-frames", dumpDirectory, "Write every frame as DIR/frame-00001.png, ...");
  app.add_option("--trace", tracePath,
                 "Write one line per frame: frame, scene state drawn, slide x, slide speed, approach");
  auto* noAudioFlag = app.add_flag("--no-audio", noAudio, "Run silent: no sound device, no music");
  app.add_option("--wav", wavPath,
                 "Also write the music as played to FILE (16-bit stereo WAV); with --headless, "
                 "the music of the frames rendered, 16 ms per frame")
      ->excludes(noAudioFlag);
  app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);
  // Recording renders headless by itself; it writes one file, so the frame dumps, the trace, a
  // window and a frame count of its own make no sense beside it.
  std::string recordPath;
  double recordSeconds = 0.0;
  int recordFps = 60;
  auto* recordOption =
      app.add_option("--record", recordPath,
                     "Record the intro with its music to a video file (.mp4, .mkv, .mov, .avi, .webm; needs ffmpeg)")
          ->check([](const std::string& path) { return path.empty() ? std::string("a file name is needed") : ""; });
  app.add_option("--seconds", recordSeconds, "Length of the recording (default: the music once through)")
      ->check(CLI::Range(0.001, shell::longestRecording))
      ->needs(recordOption);
  app.add_option("--fps", recordFps, "Video frames per second of the recording; one timeline step each")
      ->check(CLI::Range(1, 240))
      ->needs(recordOption);
  for (const char* other : {"--windowed", "--frames", "--dump-frames", "--trace", "--wav"}) {
    recordOption->excludes(app.get_option(other));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "vantrel: " << e.what() << "\n\n" << app.help();
    return 2;
  }

  if (recordOption->count() > 0) {
    shell::RecordOptions record;
    record.path = recordPath;
    record.seconds = recordSeconds;
    record.fps = recordFps;
    record.scale = scale;
    record.audio = !noAudio;
    record.progress = isatty(STDERR_FILENO) != 0;
    std::string error;
    const int code = shell::RecordIntro(record, &error);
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
    dump.trace = std::fopen(tracePath.c_str(), "w");
    if (dump.trace == nullptr) {
      std::cerr << "vantrel: cannot write " << tracePath << "\n";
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
    view = std::make_unique<platform::HeadlessPresenter>();
  } else {
    platform::PresenterOptions presenterOptions;
    presenterOptions.windowed = windowed;
    presenterOptions.scale = scale;
    view = platform::CreateSdlPresenter(presenterOptions, &error);
    if (view == nullptr) {
      std::cerr << "vantrel: " << error << "\n";
      return 1;
    }
  }

  // The music: in a window it plays in real time through SDL, its feeder thread refilling the ring;
  // headless, it runs silent on the frame clock (16 ms per frame), fed after every frame, so the
  // same command gives the same sound. --wav records what the device plays: alongside the sound
  // card in a window, instead of it when headless.
  std::unique_ptr<platform::AudioDevice> audio;
  platform::CaptureAudioDevice* capture = nullptr;
  options.music = !noAudio;
  if (options.music) {
    if (headless) {
      if (!wavPath.empty()) audio = platform::CreateNullAudioDevice(FrameClockMilliseconds);
    } else {
      audio = platform::CreateSdlAudioDevice();
      options.feederThread = true;
    }
    if (!wavPath.empty()) {
      auto recorder = std::make_unique<platform::CaptureAudioDevice>(wavPath, std::move(audio));
      capture = recorder.get();
      audio = std::move(recorder);
    }
    options.audioDevice = audio.get();
  }

  const RunResult result = RunProgram(view.get(), options);
  // Shutdown has joined the feeder; a thread still running here would be a fault worth hearing of.
  if (feederThreadRunning()) {
    std::cerr << "vantrel: the music's feeder thread was still running at exit\n";
    return 1;
  }
  if (dump.trace != nullptr && std::fclose(dump.trace) != 0 && !dump.failed) {
    dump.failed = true;
    dump.error = "cannot finish " + tracePath;
  }
  if (result.exitCode != 0) {
    std::cerr << "vantrel: " << result.failure << "\n";
    return result.exitCode;
  }
  if (dump.failed) {
    std::cerr << "vantrel: " << dump.error << "\n";
    return 1;
  }
  if (capture != nullptr && !capture->error().empty()) {
    std::cerr << "vantrel: " << capture->error() << "\n";
    return 1;
  }
  return 0;
}
