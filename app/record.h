// Recording the intro to a video file: the frames rendered headless, one timeline step per video
// frame, and the music rendered offline through the same player over the same span, both handed
// to ffmpeg (found on the PATH) which encodes and muxes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The music's output rate in the recording (the rate the live program plays at).
constexpr int32_t kRecordAudioRate = 44100;
// The longest recording, and the cap on "the music once through".
constexpr double kLongestRecording = 30.0 * 60.0;

struct RecordOptions {
  std::string path;       // the video file; its extension picks the container and codecs
  double seconds = 0.0;   // length; 0: the music once through (at most kLongestRecording)
  int fps = 60;           // video frames per second; the timeline keeps its own 60 steps a second
  int scale = 1;          // each pixel becomes a scale × scale block
  bool audio = true;      // false: the video has no audio stream
  bool progress = false;  // a progress bar on stderr
};

// Records the intro as `options` say. 0 on success; 1 on failure, with one line in *error saying
// what went wrong (ffmpeg missing or failing, the music not loading, a temporary file not written).
int RecordIntro(const RecordOptions& options, std::string* error);

// Audio frames (at kRecordAudioRate) that belong to the first `videoFrames` frames at `fps`:
// videoFrames × 44 100 / fps, rounded to the nearest frame so that rates not dividing 44 100 never
// drift by more than half an audio frame.
int64_t AudioFramesForVideo(int64_t videoFrames, int fps);

// The timeline's pace in a recording: the live loop's (a frame every 16 ms or more, paced by a
// 60 Hz display), whatever the video's frame rate.
constexpr int kTimelineStepsPerSecond = 60;

// Video frames at `fps` shown by the first `steps` timeline steps: frame k (from 0, at time
// k / fps) shows the step that time falls in.
int64_t VideoFramesBeforeStep(int64_t steps, int fps);

// Timeline steps needed for `videoFrames` video frames at `fps`.
int64_t TimelineStepsFor(int64_t videoFrames, int fps);

// The fewest video frames at `fps` that cover `audioFrames` of music (the first at time 0).
int64_t VideoFramesCovering(int64_t audioFrames, int fps);

// Widens a width × height RGB 5:6:5 picture to 8-bit RGB, each pixel repeated into a scale × scale
// block (no filtering): (width × scale) × (height × scale) × 3 bytes into `out`.
void ScaleFrameRgb24(const uint16_t* pixels, int width, int height, int scale, std::vector<uint8_t>* out);

// The ffmpeg command line (without the program name) for a video of width × height at `fps`, read
// as raw RGB frames from standard input, and, when audioFd ≥ 0, 16-bit stereo PCM read from that
// file descriptor. The codecs follow the extension of options.path.
std::vector<std::string> FfmpegArguments(const RecordOptions& options, int width, int height, int audioFd);

// The first executable `name` in the directories of `pathVariable` (colon-separated, as $PATH);
// empty when there is none. An empty entry means the current directory, as for the shell.
std::string FindOnPath(const std::string& name, const char* pathVariable);

}  // namespace app
