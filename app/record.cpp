#include "app/record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "common/status_line.h"
#include "platform/capture/audio_file.h"
#include "platform/headless/headless_presenter.h"
#include "player/builtin/resource_source.h"
#include "player/loader.h"
#include "player/player.h"
#include "player/song_end.h"
#include "shell/globals.h"
#include "shell/messages.h"
#include "shell/program.h"

using namespace vantrel;

extern char** environ;

namespace app {

namespace {

// The name the program hands the loader; the resource source serves the linked module for it.
constexpr const char* kIntroModuleName = "wexa#02x.xm";
constexpr int64_t kAudioChunkFrames = 4096;

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lowercase(path.substr(dot + 1));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A temporary file that is already unlinked, so it disappears with its last descriptor on every
// way out of the program, Ctrl-C included. -1 on failure.
int AnonymousTempFile(bool closeOnExec) {
  const char* directory = std::getenv("TMPDIR");
  std::string pattern = std::string(directory != nullptr && directory[0] != '\0' ? directory : "/tmp") +
                        "/vantrel-record-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), closeOnExec ? O_CLOEXEC : 0);
  if (fd >= 0) ::unlink(name.data());
  return fd;
}

// What ffmpeg said, as the reason it gives for failing: its last few lines joined into one, each
// without the "[muxer @ 0x...] " prefix that only names an internal object.
std::string FfmpegMessage(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find("] ");
      if (close != std::string::npos) line.erase(0, close + 2);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  constexpr size_t kKept = 3;
  std::string joined;
  for (size_t i = lines.size() > kKept ? lines.size() - kKept : 0; i < lines.size(); ++i) {
    if (!joined.empty()) joined += "; ";
    joined += lines[i];
  }
  return joined;
}

// The progress of each phase on one line of standard error, kept to the terminal's width.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : line_(stderr, enabled) {}

  // Redrawn at most ten times a second, and always when `force` (the end of a phase).
  void Show(const char* phase, double fraction, double seconds, bool force = false) {
    if (!line_.active()) return;
    char tail[48];
    std::snprintf(tail, sizeof tail, "%3d%% %8.2f s", static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0),
                  seconds);
    line_.Show(common::ProgressText(phase, fraction, tail, line_.Columns() - 1), force);
  }

  void Finish() { line_.Finish(); }

 private:
  common::StatusLine line_;
};

// Renders the intro's music offline: its length (the music once through, or the given span) and,
// when audioFd ≥ 0, the 16-bit stereo frames written to audioFd. Sets *videoFrames to the frames
// the video gets. False with *error on failure.
bool RenderMusic(const RecordOptions& options, int audioFd, ProgressBar* progress, int64_t* videoFrames,
                 std::string* error) {
  std::string why;
  ModuleStream* stream = streamOpen(resourceSource(), kIntroModuleName);
  Song* music = loadSongFrom(stream, &why);
  streamClose(stream);
  if (music == nullptr) {
    *error = "cannot load the music: " + why;
    return false;
  }
  auto player = std::make_unique<Player>();
  SongEndWatcher watcher;
  if (!player->begin(music, kRecordAudioRate)) {
    releaseSong(music);
    *error = "cannot set up the offline music render";
    return false;
  }
  player->setObserver(&watcher);

  const bool onceThrough = options.seconds <= 0.0;
  int64_t target = -1;  // audio frames to keep; unknown until the song comes back to a played row
  if (!onceThrough) {
    *videoFrames = std::max<int64_t>(1, std::llround(options.seconds * options.fps));
    target = AudioFramesForVideo(*videoFrames, options.fps);
  }
  const auto cap = static_cast<int64_t>(kLongestRecording * kRecordAudioRate);
  std::vector<int16_t> chunk(static_cast<size_t>(kAudioChunkFrames) * 2);
  std::vector<uint8_t> bytes(chunk.size() * 2);
  int64_t rendered = 0;
  bool ok = true;
  while (ok && (target < 0 || rendered < target)) {
    const int64_t limit = target >= 0 ? target : cap;
    const int64_t n = std::min(kAudioChunkFrames, limit - rendered);
    player->render(chunk.data(), n);
    if (audioFd >= 0) {
      // Little-endian whatever the host, as ffmpeg is told.
      platform::PackLittleEndian16(chunk.data(), static_cast<size_t>(n) * 2, bytes.data());
      ok = WriteAll(audioFd, bytes.data(), static_cast<size_t>(n) * 4);
      if (!ok) *error = std::string("cannot write the temporary audio file: ") + std::strerror(errno);
    }
    rendered += n;
    if (target < 0) {
      const int64_t repeat = watcher.endFrame(1);
      if (repeat >= 0 || rendered >= cap) {
        // The video ends with the frame that covers the music's last frame; the sound runs on to
        // the end of that frame.
        *videoFrames = VideoFramesCovering(repeat >= 0 ? std::max<int64_t>(repeat, 1) : cap, options.fps);
        target = AudioFramesForVideo(*videoFrames, options.fps);
      }
    }
    const double fraction =
        target >= 0 ? double(rendered) / double(target)
                    : (music->songLength > 0 ? double(watcher.lastRow().orderPosition) / music->songLength : 0.0);
    progress->Show("music", fraction, double(rendered) / kRecordAudioRate);
  }
  player->end();
  releaseSong(music);
  if (!ok) return false;
  progress->Show("music", 1.0, double(target) / kRecordAudioRate, true);
  progress->Finish();
  // The last chunk may have gone past the end the video needs.
  if (audioFd >= 0 && (::ftruncate(audioFd, static_cast<off_t>(target) * 4) != 0 || ::lseek(audioFd, 0, SEEK_SET) != 0)) {
    *error = std::string("cannot write the temporary audio file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

struct FrameWriter {
  int fd = -1;
  int scale = 1;
  int64_t total = 0;    // video frames
  int64_t written = 0;  // video frames written so far
  int fps = 60;
  ProgressBar* progress = nullptr;
  std::vector<uint8_t> rgb;
  bool failed = false;
  int writeErrno = 0;
};

// The timeline keeps its own pace (kTimelineStepsPerSecond steps a second, as the live loop runs
// it); each of its frames is written once for every video frame whose time falls in its step, so
// the picture keeps time with the music at any frame rate.
void WriteFrame(void* context, int64_t step, const uint16_t* pixels, int width, int height) {
  auto* writer = static_cast<FrameWriter*>(context);
  if (writer->failed) return;
  const int64_t due = std::min(VideoFramesBeforeStep(step, writer->fps), writer->total);
  if (writer->written >= due) return;
  ScaleFrameRgb24(pixels, width, height, writer->scale, &writer->rgb);
  for (; writer->written < due; ++writer->written) {
    if (!WriteAll(writer->fd, writer->rgb.data(), writer->rgb.size())) {
      writer->failed = true;
      writer->writeErrno = errno;
      // ffmpeg has gone; end the run the way Escape does instead of rendering frames nobody takes.
      shell::PostMessage(mainWindow, WM_DESTROY, 0, 0);
      return;
    }
  }
  writer->progress->Show("video", double(writer->written) / double(writer->total),
                         double(writer->written) / writer->fps, writer->written == writer->total);
}

// Ignores SIGPIPE while it lives: a vanished ffmpeg must show up as a failed write that is
// reported, not as a silent death of the program.
class IgnoreBrokenPipe {
 public:
  IgnoreBrokenPipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreBrokenPipe() { std::signal(SIGPIPE, previous_); }
  IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
  IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

 private:
  void (*previous_)(int);
};

void CloseIfOpen(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

int64_t AudioFramesForVideo(int64_t videoFrames, int fps) {
  if (fps <= 0 || videoFrames <= 0) return 0;
  return (2 * videoFrames * kRecordAudioRate + fps) / (2 * static_cast<int64_t>(fps));
}

int64_t VideoFramesBeforeStep(int64_t steps, int fps) {
  if (fps <= 0 || steps <= 0) return 0;
  // Video frame k shows time k / fps, which lies in step floor(k × steps per second / fps) + 1:
  // the frames shown by the first `steps` steps are those with k × 60 < steps × fps.
  return (steps * fps + kTimelineStepsPerSecond - 1) / kTimelineStepsPerSecond;
}

int64_t TimelineStepsFor(int64_t videoFrames, int fps) {
  if (fps <= 0 || videoFrames <= 0) return 0;
  return (videoFrames - 1) * kTimelineStepsPerSecond / fps + 1;
}

int64_t VideoFramesCovering(int64_t audioFrames, int fps) {
  if (fps <= 0 || audioFrames <= 0) return 0;
  return (audioFrames * fps + kRecordAudioRate - 1) / kRecordAudioRate;
}

void ScaleFrameRgb24(const uint16_t* pixels, int width, int height, int scale, std::vector<uint8_t>* out) {
  scale = std::max(scale, 1);
  const size_t rowBytes = static_cast<size_t>(width) * scale * 3;
  out->resize(rowBytes * height * scale);
  uint8_t* destination = out->data();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = destination;
    for (int x = 0; x < width; ++x) {
      uint8_t red, green, blue;
      WidenPixel(pixels[static_cast<size_t>(y) * width + x], &red, &green, &blue);
      for (int i = 0; i < scale; ++i) {
        *row++ = red;
        *row++ = green;
        *row++ = blue;
      }
    }
    destination += rowBytes;
    for (int i = 1; i < scale; ++i, destination += rowBytes) std::memcpy(destination, destination - rowBytes, rowBytes);
  }
}

std::vector<std::string> FfmpegArguments(const RecordOptions& options, int width, int height, int audioFd) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
      // Video: raw frames on standard input.
      "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size, "-framerate", std::to_string(options.fps),
      "-i", "pipe:0"};
  if (audioFd >= 0) {
    const std::vector<std::string> audio = {"-f", "s16le", "-sample_rate", std::to_string(kRecordAudioRate),
                                            "-channels", "2", "-i", "/dev/fd/" + std::to_string(audioFd)};
    args.insert(args.end(), audio.begin(), audio.end());
  }
  args.insert(args.end(), {"-map", "0:v:0"});
  if (audioFd >= 0) {
    args.insert(args.end(), {"-map", "1:a:0"});
  } else {
    args.push_back("-an");
  }

  // Codecs the container takes; for an extension not listed here ffmpeg chooses its defaults.
  const std::string extension = Extension(options.path);
  const bool h264 = extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "mkv" ||
                    extension == "avi" || extension.empty();
  if (h264) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (audioFd >= 0) {
      // AAC is what AVI players handle worst; MP3 is its usual companion.
      if (extension == "avi") {
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k"});
      } else {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
      }
    }
  } else if (extension == "webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", "18", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
                             "-row-mt", "0", "-pix_fmt", "yuv420p"});
    if (audioFd >= 0) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
  }
  // One encoder thread and bit-exact muxing: two recordings of the same span come out the same.
  args.insert(args.end(), {"-threads", "1", "-filter_threads", "1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
                           "-flags:a", "+bitexact", "-map_metadata", "-1"});
  // No extension: the container must be named, since ffmpeg cannot guess it.
  if (extension.empty()) args.insert(args.end(), {"-f", "mp4"});
  // "file:" keeps a name that begins with "-" or holds a ":" a plain file name.
  args.insert(args.end(), {"-y", "file:" + options.path});
  return args;
}

std::string FindOnPath(const std::string& name, const char* pathVariable) {
  if (pathVariable == nullptr) return "";
  const std::string path = pathVariable;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    const std::string directory = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current folder.
    const std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

int RecordIntro(const RecordOptions& options, std::string* error) {
  const std::string ffmpeg = FindOnPath("ffmpeg", std::getenv("PATH"));
  if (ffmpeg.empty()) {
    *error = "ffmpeg was not found on the PATH (install the Debian package ffmpeg to record)";
    return 1;
  }
  if (options.fps <= 0 || options.scale <= 0 || options.path.empty()) {
    *error = "nothing to record";
    return 1;
  }

  ProgressBar progress(options.progress);
  int audioFd = -1;
  if (options.audio) {
    audioFd = AnonymousTempFile(false);
    if (audioFd < 0) {
      *error = std::string("cannot create a temporary audio file: ") + std::strerror(errno);
      return 1;
    }
  }
  int64_t videoFrames = 0;
  if (!RenderMusic(options, audioFd, &progress, &videoFrames, error)) {
    progress.Finish();
    CloseIfOpen(&audioFd);
    return 1;
  }

  int logFd = AnonymousTempFile(true);
  int pipeFds[2];
  if (logFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("cannot set up the pipe to ffmpeg: ") + std::strerror(errno);
    CloseIfOpen(&audioFd);
    CloseIfOpen(&logFd);
    return 1;
  }
  const int width = screenWidth * options.scale;
  const int height = screenHeight * options.scale;
  std::vector<std::string> arguments = FfmpegArguments(options, width, height, audioFd);
  arguments.insert(arguments.begin(), ffmpeg);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child gets the read end as standard input and the log file as standard error; every other
  // descriptor of ours is closed on exec, except the audio file it reads by number.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  CloseIfOpen(&audioFd);  // ffmpeg holds its own copy now
  if (spawned != 0) {
    *error = "cannot start " + ffmpeg + ": " + std::strerror(spawned);
    ::close(pipeFds[1]);
    CloseIfOpen(&logFd);
    return 1;
  }

  RunResult run;
  FrameWriter writer;
  {
    IgnoreBrokenPipe ignore;
    writer.fd = pipeFds[1];
    writer.scale = options.scale;
    writer.total = videoFrames;
    writer.fps = options.fps;
    writer.progress = &progress;
    // A virtual clock that makes every pass of the loop due for a frame: the timeline steps once
    // per video frame, however long a frame takes to render or encode.
    platform::HeadlessPresenter view;
    RunOptions runOptions;
    runOptions.frameLimit = TimelineStepsFor(videoFrames, options.fps);
    runOptions.music.enabled = false;  // the music is in the recording already, not on a device
    runOptions.frameSink = WriteFrame;
    runOptions.frameSinkContext = &writer;
    run = RunProgram(&view, runOptions);
    ::close(pipeFds[1]);
  }
  progress.Finish();

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string said = FfmpegMessage(logFd);
  CloseIfOpen(&logFd);
  const bool ffmpegOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (run.exitCode != 0) {
    *error = run.failure;
    return 1;
  }
  if (!ffmpegOk || writer.failed) {
    std::string how = WIFEXITED(status)    ? "exit status " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "unknown status";
    if (ffmpegOk) how = std::string("write: ") + std::strerror(writer.writeErrno);
    *error = "ffmpeg could not write " + options.path + " (" + how + ")" + (said.empty() ? "" : ": " + said);
    return 1;
  }
  if (writer.written != videoFrames) {
    *error = "the intro ended after " + std::to_string(writer.written) + " of " + std::to_string(videoFrames) +
             " frames";
    return 1;
  }
  return 0;
}

}  // namespace app
