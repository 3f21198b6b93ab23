// Recording the intro to video: the frame and audio arithmetic, the picture widening, the ffmpeg
// command line, and the vantrel binary recording short clips that ffprobe then reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/record.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& args, const std::vector<std::string>& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(RecordArithmetic, AudioFramesPerVideoFrame) {
  struct Case {
    int64_t videoFrames;
    int fps;
    int64_t audioFrames;
    const char* why;
  };
  const Case cases[] = {
      {1, 60, 735, "44 100 / 60: the live frame loop's step"},
      {60, 30, 88200, "2 s at 30 fps: exactly two seconds of music"},
      {1, 24, 1838, "1837.5 rounds up"},
      {2, 24, 3675, "two frames at 24 fps: no drift from rounding each frame"},
      {3, 7, 18900, "a rate that does not divide 44 100 evenly per frame still lands on whole seconds"},
      {0, 60, 0, "no frames, no music"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::AudioFramesForVideo(c.videoFrames, c.fps), c.audioFrames) << c.why;
  }
  // The fewest frames whose span covers the music; the first frame is at time 0.
  EXPECT_EQ(app::VideoFramesCovering(88200, 30), 60) << "exactly 2 s";
  EXPECT_EQ(app::VideoFramesCovering(88201, 30), 61) << "one audio frame more needs one more video frame";
  EXPECT_EQ(app::VideoFramesCovering(1, 60), 1);
  EXPECT_EQ(app::VideoFramesCovering(0, 60), 0);

  // The timeline's own 60 steps a second, sampled by the video: at 30 fps every other step is
  // shown, at 120 fps each step twice; the last video frame falls in the last step run.
  struct Steps {
    int64_t steps;
    int fps;
    int64_t videoFramesBefore;
  };
  for (const Steps& s : {Steps{1, 30, 1}, Steps{2, 30, 1}, Steps{3, 30, 2}, Steps{60, 30, 30}, Steps{1, 60, 1},
                         Steps{60, 60, 60}, Steps{1, 120, 2}, Steps{60, 120, 120}, Steps{7, 24, 3}}) {
    EXPECT_EQ(app::VideoFramesBeforeStep(s.steps, s.fps), s.videoFramesBefore) << s.steps << " at " << s.fps;
  }
  EXPECT_EQ(app::TimelineStepsFor(60, 30), 119) << "frame 59 at 59/30 s lies in step 119";
  EXPECT_EQ(app::TimelineStepsFor(60, 60), 60);
  EXPECT_EQ(app::TimelineStepsFor(120, 120), 60);
  EXPECT_EQ(app::TimelineStepsFor(0, 30), 0);
}

TEST(RecordPicture, PixelsBecomeBlocksWidenedAsInTheFrameDump) {
  // Pure red, pure green, and 1/1/1 in 5:6:5, which widens to 8/4/8 (the top bits repeated below).
  const uint16_t pixels[] = {0xF800, 0x07E0, 0x0821, 0x001F};
  std::vector<uint8_t> rgb;
  app::ScaleFrameRgb24(pixels, 2, 2, 3, &rgb);
  ASSERT_EQ(rgb.size(), 6u * 6u * 3u) << "2 × 2 pixels at scale 3: 6 × 6";
  const uint8_t expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {8, 4, 8}, {0, 0, 255}};
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const int source = (y / 3) * 2 + x / 3;
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * 6 + x) * 3];
      EXPECT_EQ(p[0], expected[source][0]) << x << "," << y;
      EXPECT_EQ(p[1], expected[source][1]) << x << "," << y;
      EXPECT_EQ(p[2], expected[source][2]) << x << "," << y;
    }
  }
  app::ScaleFrameRgb24(pixels, 2, 2, 1, &rgb);
  EXPECT_EQ(rgb.size(), 12u) << "scale 1 keeps the size";
}

TEST(RecordCommandLine, CodecsFollowTheExtension) {
  app::RecordOptions options;
  options.path = "clip.MP4";
  const auto mp4 = app::FfmpegArguments(options, 640, 480, 7);
  EXPECT_TRUE(Contains(mp4, {"-video_size", "640x480"}));
  EXPECT_TRUE(Contains(mp4, {"-framerate", "60"})) << "the default frame rate";
  EXPECT_TRUE(Contains(mp4, {"-i", "pipe:0"}));
  EXPECT_TRUE(Contains(mp4, {"-i", "/dev/fd/7"})) << "the audio comes from the descriptor handed over";
  EXPECT_TRUE(Contains(mp4, {"-c:v", "libx264"}));
  EXPECT_TRUE(Contains(mp4, {"-crf", "18"}));
  EXPECT_TRUE(Contains(mp4, {"-pix_fmt", "yuv420p"}));
  EXPECT_TRUE(Contains(mp4, {"-c:a", "aac"}));
  EXPECT_TRUE(Contains(mp4, {"-threads", "1"})) << "one encoder thread keeps the output reproducible";
  EXPECT_EQ(mp4.back(), "file:clip.MP4");

  options.path = "out/clip.webm";
  options.fps = 25;
  const auto webm = app::FfmpegArguments(options, 1280, 960, -1);
  EXPECT_TRUE(Contains(webm, {"-c:v", "libvpx-vp9"}));
  EXPECT_TRUE(Contains(webm, {"-framerate", "25"}));
  EXPECT_TRUE(Contains(webm, {"-an"})) << "no audio descriptor: no audio stream";
  EXPECT_EQ(std::count(webm.begin(), webm.end(), "-i"), 1);

  // A name that looks like an option or a protocol stays a file name.
  options.path = "-odd:name.mkv";
  EXPECT_EQ(app::FfmpegArguments(options, 640, 480, 3).back(), "file:-odd:name.mkv");
  // No extension: the container is named, since ffmpeg could not guess one.
  options.path = "dir.d/noextension";
  EXPECT_TRUE(Contains(app::FfmpegArguments(options, 640, 480, 3), {"-f", "mp4"}));
}

TEST(RecordCommandLine, FindOnPathTakesTheFirstExecutable) {
  const fs::path dir = fs::temp_directory_path() / ("vantrel-path-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(dir / "a" / "tool") << "not executable";
  std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "b" / "tool", fs::perms::owner_all);
  const std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  EXPECT_EQ(app::FindOnPath("tool", path.c_str()), (dir / "b" / "tool").string());
  EXPECT_EQ(app::FindOnPath("missing", path.c_str()), "");
  EXPECT_EQ(app::FindOnPath("tool", ""), "") << "an empty PATH holds nothing here";
  EXPECT_EQ(app::FindOnPath("tool", nullptr), "");
  fs::remove_all(dir);
}

#ifdef VANTREL_EXE

class RecordRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vantrel-record-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static bool HaveFfmpeg() {
    return !app::FindOnPath("ffmpeg", std::getenv("PATH")).empty() &&
           !app::FindOnPath("ffprobe", std::getenv("PATH")).empty();
  }

  // Runs the intro with the arguments (and an environment prefix); stderr lands in `errors`.
  int Record(const std::string& arguments, const std::string& environment = "") {
    const fs::path err = dir / "stderr.txt";
    // A hung recording must fail the test, not hold it.
    const std::string command = "timeout 300 env " + environment + " " + std::string(VANTREL_EXE) + " " + arguments +
                                " >/dev/null 2>" + err.string();
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      ::pclose(pipe);
    }
    return text;
  }

  // Every stream's fields as ffprobe reports them ("key=value" per line, streams in order).
  static std::vector<std::map<std::string, std::string>> Streams(const fs::path& file) {
    const std::string text =
        Output("ffprobe -v error -count_frames -show_entries "
               "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels,duration "
               "-of default=noprint_wrappers=0 " + file.string());
    std::vector<std::map<std::string, std::string>> streams;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line == "[STREAM]") streams.emplace_back();
      const size_t eq = line.find('=');
      if (eq != std::string::npos && !streams.empty()) streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
      start = end + 1;
    }
    return streams;
  }

  // Per-frame checksums of the decoded video (the lines of ffmpeg's framemd5 after its header).
  static std::string DecodedVideoChecksums(const fs::path& file) {
    const std::string text = Output("ffmpeg -v error -i " + file.string() + " -map 0:v -f framemd5 -");
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (text[start] != '#') lines += text.substr(start, end - start) + "\n";
      start = end + 1;
    }
    return lines;
  }

  // Root mean square of the decoded audio, as 16-bit values.
  static double AudioLevel(const fs::path& file) {
    const std::string pcm = Output("ffmpeg -v error -i " + file.string() + " -map 0:a -f s16le -ac 2 -");
    double sum = 0.0;
    const size_t values = pcm.size() / 2;
    for (size_t i = 0; i < values; ++i) {
      const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | static_cast<uint8_t>(pcm[2 * i + 1]) << 8);
      sum += double(v) * v;
    }
    return values > 0 ? std::sqrt(sum / double(values)) : 0.0;
  }

  fs::path dir;
  std::string errors;
};

TEST_F(RecordRun, ShortClipHasOneH264AndOneAacStreamOfTheAskedLength) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path clip = dir / "clip.mp4";
  ASSERT_EQ(Record("--record " + clip.string() + " --seconds 2 --fps 30"), 0) << errors;
  const auto streams = Streams(clip);
  ASSERT_EQ(streams.size(), 2u);
  const auto& video = streams[0].at("codec_type") == "video" ? streams[0] : streams[1];
  const auto& audio = streams[0].at("codec_type") == "video" ? streams[1] : streams[0];
  EXPECT_EQ(video.at("codec_name"), "h264");
  EXPECT_EQ(video.at("width"), "640");
  EXPECT_EQ(video.at("height"), "480");
  EXPECT_EQ(video.at("nb_read_frames"), "60") << "2 s × 30 fps";
  EXPECT_NEAR(std::stod(video.at("duration")), 2.0, 0.001);
  EXPECT_EQ(audio.at("codec_type"), "audio");
  EXPECT_EQ(audio.at("codec_name"), "aac");
  EXPECT_EQ(audio.at("sample_rate"), "44100");
  EXPECT_EQ(audio.at("channels"), "2");
  // AAC codes in 1024-frame packets, so its length is 2 s to within a packet (23 ms).
  EXPECT_NEAR(std::stod(audio.at("duration")), 2.0, 0.025);
  // The music plays from the first moment: the opening two seconds are far from silent.
  EXPECT_GT(AudioLevel(clip), 100.0);
  EXPECT_TRUE(errors.empty()) << "no progress bar when stderr is not a terminal: " << errors;

  // The same span recorded again decodes to the same pictures, frame by frame.
  const fs::path again = dir / "again.mp4";
  ASSERT_EQ(Record("--record " + again.string() + " --seconds 2 --fps 30"), 0) << errors;
  const std::string first = DecodedVideoChecksums(clip);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 60);
  EXPECT_EQ(first, DecodedVideoChecksums(again));
}

TEST_F(RecordRun, ScaledSilentClipInAnotherContainer) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path clip = dir / "clip.mkv";
  ASSERT_EQ(Record("--record " + clip.string() + " --seconds 0.5 --fps 20 --scale 2 --no-audio"), 0) << errors;
  const auto streams = Streams(clip);
  ASSERT_EQ(streams.size(), 1u) << "--no-audio: no audio stream";
  EXPECT_EQ(streams[0].at("codec_type"), "video");
  EXPECT_EQ(streams[0].at("width"), "1280") << "640 × 2";
  EXPECT_EQ(streams[0].at("height"), "960") << "480 × 2";
  EXPECT_EQ(streams[0].at("nb_read_frames"), "10") << "0.5 s × 20 fps";
}

// The picture keeps time with the music at any frame rate: at 30 fps the frame at 0.9 s shows what
// the 60-fps recording shows at 0.9 s, not what it shows 27 frames in (the logo is sliding in then,
// so the two differ far beyond what the encoder changes).
TEST_F(RecordRun, PictureKeepsTimeAtAnyFrameRate) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path slow = dir / "30.mkv";
  const fs::path fast = dir / "60.mkv";
  ASSERT_EQ(Record("--record " + slow.string() + " --seconds 1 --fps 30 --no-audio"), 0) << errors;
  ASSERT_EQ(Record("--record " + fast.string() + " --seconds 1 --fps 60 --no-audio"), 0) << errors;
  const auto frame = [](const fs::path& clip, int n) {
    return Output("ffmpeg -v error -i " + clip.string() + " -vf 'select=eq(n\\," + std::to_string(n) +
                  ")' -frames:v 1 -f rawvideo -pix_fmt gray -");
  };
  const auto distance = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
  };
  const std::string slowAt27 = frame(slow, 27);
  const double sameTime = distance(slowAt27, frame(fast, 54));
  const double sameCount = distance(slowAt27, frame(fast, 27));
  // Measured here: 0.75 for the same moment (the encoder's loss), 9.3 for the 27th frames.
  EXPECT_LT(sameTime, 2.0) << "mean difference per pixel, frames of the same moment";
  EXPECT_GT(sameCount, 3 * sameTime + 1.0) << "the 27th frame of each shows another moment";
}

TEST_F(RecordRun, ProgressBarKeepsToANarrowTerminal) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  // The recording runs in a 40-column pseudo-terminal: every bar drawn fits 39 columns, so none
  // wraps and scrolls the terminal.
  int status = 0;
  const std::string output = xmtest::runInPseudoTerminal(
      {VANTREL_EXE, "--record", (dir / "clip.mkv").string(), "--seconds", "1", "--fps", "10", "--no-audio"}, 40, 60,
      &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const std::vector<std::string> bars = xmtest::linesDrawnInPlace(output);
  for (const std::string& bar : bars) EXPECT_LE(bar.size(), 39u) << bar;
  EXPECT_GE(bars.size(), 1u) << "a bar on a terminal: " << output;
}

TEST_F(RecordRun, FfmpegMissingOrFailingIsOneLineAndStatusOne) {
  fs::create_directories(dir / "empty");
  EXPECT_EQ(Record("--record " + (dir / "clip.mp4").string() + " --seconds 1", "PATH=" + (dir / "empty").string()), 1);
  EXPECT_NE(errors.find("ffmpeg"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_FALSE(fs::exists(dir / "clip.mp4"));

  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // ffmpeg cannot create the file: its reason comes through.
  EXPECT_EQ(Record("--record " + (dir / "no" / "such" / "dir.mp4").string() + " --seconds 0.2"), 1);
  EXPECT_NE(errors.find("No such file or directory"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // A container ffmpeg does not know.
  EXPECT_EQ(Record("--record " + (dir / "clip.notacontainer").string() + " --seconds 0.2"), 1);
  EXPECT_NE(errors.find("clip.notacontainer"), std::string::npos) << errors;
}

TEST_F(RecordRun, BadOptionsExitTwo) {
  const std::string clip = (dir / "clip.mp4").string();
  const std::string cases[] = {
      "--record",                                  // no file name
      "--record ''",                               // an empty one
      "--record " + clip + " --fps 0",             // frame rate out of range
      "--record " + clip + " --fps 241",
      "--record " + clip + " --seconds 0",         // nothing to record
      "--record " + clip + " --seconds 1801",      // past the 30-minute cap
      "--record " + clip + " --scale 9",
      "--seconds 2",                               // length without --record
      "--fps 30",
      "--record " + clip + " --frames 10",         // a length of its own
      "--record " + clip + " --dump-frames " + (dir / "frames").string(),
      "--record " + clip + " --trace " + (dir / "trace.txt").string(),
      "--record " + clip + " --windowed",
  };
  for (const std::string& arguments : cases) {
    EXPECT_EQ(Record(arguments), 2) << arguments;
  }
  EXPECT_FALSE(fs::exists(clip));
}

#endif

}  // namespace
