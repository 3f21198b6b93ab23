// The xmrender tool, run as a separate process on modules written by the XM writer: the WAV it
// writes, how long it renders, and its exit codes for bad modules and bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/player.h"
#include "tests/support/loading_modules.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

namespace {

namespace fs = std::filesystem;

class XmRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binaryDir = std::getenv("VANTREL_BINARY_DIR");
    if (binaryDir == nullptr) GTEST_SKIP() << "VANTREL_BINARY_DIR is not set";
    tool = fs::path(binaryDir) / "tools" / "xmrender";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    dir = fs::temp_directory_path() /
          ("xmrender_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  fs::path writeModule(const xmtest::XmModule& module, const char* name = "in.xm") {
    const std::vector<uint8_t> bytes = xmtest::writeXm(module);
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Runs xmrender with the arguments; returns its exit code, stderr in `errors`.
  int run(const std::string& arguments) {
    const fs::path err = dir / "stderr.txt";
    const std::string command = tool.string() + " " + arguments + " 2>" + err.string() + " >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t dataBytes = 0;
    uintmax_t fileBytes = 0;
  };

  Wav readWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> h(44);
    in.read(reinterpret_cast<char*>(h.data()), 44);
    auto u32 = [&h](size_t at) {
      return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
             uint32_t(h[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(h[20], 1) << "PCM";
    Wav w;
    w.channels = static_cast<uint16_t>(h[22] | h[23] << 8);
    w.rate = u32(24);
    w.bits = static_cast<uint16_t>(h[34] | h[35] << 8);
    w.dataBytes = u32(40);
    w.fileBytes = fs::file_size(path);
    return w;
  }

  fs::path tool;
  fs::path dir;
  std::string errors;
};

TEST_F(XmRender, FixedLength) {
  const fs::path in = writeModule(xmtest::simpleModule());
  ASSERT_EQ(run(in.string() + " -o " + (dir / "out.wav").string() + " --seconds 1.5"), 0) << errors;
  const Wav w = readWav(dir / "out.wav");
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.dataBytes, 66150u * 4) << "1.5 s of stereo 16-bit frames";
  EXPECT_EQ(w.fileBytes, 44u + w.dataBytes);

  ASSERT_EQ(run(in.string() + " -o " + (dir / "low.wav").string() + " --seconds 1 --rate 22050"), 0);
  EXPECT_EQ(readWav(dir / "low.wav").rate, 22050u);
  EXPECT_EQ(readWav(dir / "low.wav").dataBytes, 22050u * 4);
}

TEST_F(XmRender, OnceThroughEndsAtTheFirstRepeatedRow) {
  // Two orders; the second pattern jumps back to order 0 on its row 1 (B00), so row 0 of order 0
  // comes back after 4 + 2 rows of 6 ticks of 882 frames: 31752 frames.
  xmtest::XmModule m = xmtest::simpleModule();
  m.orders = {0, 1};
  xmtest::XmPattern back;
  back.rows = 4;
  back.notes.resize(8);
  back.notes[2] = {0, 0, 0, 0x0B, 0x00};
  m.patterns.push_back(back);
  const fs::path in = writeModule(m);
  ASSERT_EQ(run(in.string() + " -o " + (dir / "out.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "out.wav").dataBytes, 31752u * 4);
}

TEST_F(XmRender, ModulesThatCannotBeLoaded) {
  xmtest::XmModule bad = xmtest::simpleModule();
  bad.badMagic = true;
  const fs::path in = writeModule(bad, "bad.xm");
  EXPECT_EQ(run(in.string() + " -o " + (dir / "out.wav").string()), 1);
  EXPECT_NE(errors.find("bad.xm"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;

  EXPECT_EQ(run((dir / "missing.xm").string() + " -o " + (dir / "out.wav").string()), 1);
  EXPECT_NE(errors.find("missing.xm"), std::string::npos) << errors;
}

TEST_F(XmRender, ModulesAsPeopleHaveThemPlayWithOneWarningLine) {
  // The tracker profile (the default) reads older layouts, damaged counts and cut-short files and
  // says what it recovered on one line; the intro profile refuses each with the intro's reason.
  for (const xmtest::LoadingModule& m : xmtest::loadingModules()) {
    const fs::path in = writeModule(m.module, m.file);
    const std::string out = " -o " + (dir / "out.wav").string();
    ASSERT_EQ(run(in.string() + out), 0) << m.file << ": " << errors;
    const std::string warning = "xmrender: " + in.string() + ": warning: ";
    const size_t at = errors.find(warning);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(errors.substr(at, errors.find('\n', at) - at).find(m.warning), std::string::npos) << errors;
    EXPECT_EQ(errors.find("warning", at + warning.size()), std::string::npos) << "one warning line: " << errors;

    EXPECT_EQ(run(in.string() + out + " --playback intro"), 1) << m.file;
    EXPECT_NE(errors.find("xmrender: " + in.string() + ": " + m.introReason), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;
  }
}

TEST_F(XmRender, UsageErrors) {
  const fs::path in = writeModule(xmtest::simpleModule());
  const std::string out = " -o " + (dir / "out.wav").string();
  EXPECT_EQ(run(""), 2) << "no input";
  EXPECT_EQ(run(in.string() + out + " --rate 100"), 2) << "rate out of range";
  EXPECT_EQ(run(in.string() + out + " --seconds -1"), 2) << "negative length";
  EXPECT_EQ(run(in.string() + out + " --bogus"), 2) << "unknown option";
  EXPECT_EQ(run("--help"), 0);
  // Every usage error is one line that names the program, what was wrong and where to look.
  struct Case {
    std::string arguments;
    const char* expected;
  } cases[] = {
      {in.string() + out + " --rate 100", "xmrender: --rate: expected 8000..384000, got 100 (see --help)"},
      {in.string() + out + " --rate abc", "xmrender: --rate: expected 8000..384000, got abc (see --help)"},
      {in.string() + out + " --mute 0", "xmrender: --mute: expected channels 1..32"},
      {in.string() + out + " --gain 30", "xmrender: --gain: expected -100..24 dB, got 30"},
      {in.string() + out + " --bogus", "xmrender: unknown option --bogus (see --help)"},
      {in.string() + out + " --mono --stereo-separation 50", "xmrender: --stereo-separation excludes --mono"},
      {in.string() + " " + in.string() + out, "xmrender: -o names one file"},
      {in.string() + " --float -o " + (dir / "x.flac").string(), "xmrender: --float: FLAC holds integer samples"},
      // A value left out, at the end of the line or before the next option, or given empty.
      {in.string() + " -o", "xmrender: --output: expected FILE, got nothing (see --help)\n"},
      {in.string() + out + " --gain ''", "xmrender: --gain: expected -100..24 dB, got nothing (see --help)\n"},
      {in.string() + out + " --gain", "xmrender: --gain: expected DB, got nothing (see --help)\n"},
      {in.string() + out + " --mute ''", "xmrender: --mute: expected channels 1..32 as a list such as 1,3,5-8, got nothing"},
      {in.string() + out + " --format mp3", "xmrender: --format: "},
      {in.string() + out + " --interpolation spline",
       "xmrender: --interpolation: spline not in {nearest,linear,cubic,sinc} (see --help)"},
      {in.string() + out + " --interpolation sinc --playback intro",
       "xmrender: --interpolation: the intro's player (--playback intro) always interpolates linearly"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), 2) << c.arguments;
    EXPECT_EQ(errors.find(c.expected), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;
  }
}

TEST_F(XmRender, WithoutAnOutputNameTheWavGoesBesideTheModule) {
  const fs::path in = writeModule(xmtest::simpleModule(), "tune.xm");
  ASSERT_EQ(run(in.string() + " --seconds 0.5"), 0) << errors;
  EXPECT_EQ(readWav(dir / "tune.wav").dataBytes, 22050u * 4);
  EXPECT_FALSE(fs::exists(dir / "-")) << "no file named after an option";
}

TEST_F(XmRender, NeverWritesOverAModuleWhateverNameReachesIt) {
  const fs::path in = writeModule(xmtest::simpleModule(), "v3.xm");
  const std::vector<uint8_t> before = xmtest::writeXm(xmtest::simpleModule());
  fs::create_symlink(in, dir / "alias.xm");
  fs::create_hard_link(in, dir / "v2hard.wav");
  const std::string cd = "cd " + dir.string() + " && ";
  const std::string aliases[] = {"./v3.xm", in.string(), "alias.xm", "v2hard.wav"};
  for (const std::string& alias : aliases) {
    // Relative names are the user's, from the module's folder.
    const fs::path err = dir / "stderr.txt";
    const int status = std::system((cd + tool.string() + " v3.xm -o " + alias + " 2>" + err.string()).c_str());
    std::ifstream errIn(err);
    const std::string said((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << alias;
    EXPECT_EQ(said, "xmrender: " + alias + ": this is the module v3.xm itself; not overwritten, nothing written\n");
    std::ifstream module(in, std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(module)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before) << "the module's bytes after -o " << alias;
  }
  // Several modules: the one whose output would be another module is refused, the rest are rendered.
  const fs::path other = writeModule(xmtest::simpleModule(), "other");
  fs::create_symlink(in, dir / "other.wav");
  EXPECT_EQ(run(other.string() + " " + in.string() + " --seconds 0.1"), 1);
  EXPECT_NE(errors.find("other.wav: this is the module " + in.string() + " itself"), std::string::npos) << errors;
  EXPECT_TRUE(fs::exists(dir / "v3.wav")) << "the other module is still rendered";
  std::ifstream module(in, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(module)), std::istreambuf_iterator<char>()), before);
}

TEST_F(XmRender, VersionAndErrorsWithTheirReasons) {
  EXPECT_EQ(run("--version"), 0);
  const fs::path in = writeModule(xmtest::simpleModule());
  fs::create_directories(dir / "folder.xm");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string arguments;
    std::string expected;
  } cases[] = {
      {(dir / "missing.xm").string(), (dir / "missing.xm").string() + ": No such file or directory"},
      {(dir / "folder.xm").string(), (dir / "folder.xm").string() + ": Is a directory"},
      {in.string() + " -o " + (dir / "nowhere" / "out.wav").string(),
       "cannot write " + (dir / "nowhere" / "out.wav").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), 1) << c.arguments;
    EXPECT_NE(errors.find(c.expected), std::string::npos) << errors;
  }
  // A read-only folder (root may write there all the same, so only when the system refuses).
  if (::access((dir / "locked").c_str(), W_OK) != 0) {
    EXPECT_EQ(run(in.string() + " -o " + (dir / "locked" / "out.wav").string()), 1);
    EXPECT_NE(errors.find("Permission denied"), std::string::npos) << errors;
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
}


// --- What the options do to the sound --------------------------------------------------------

// The 16-bit values after a WAV file's 44-byte header.
std::vector<int16_t> Samples16(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> values;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    values.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return values;
}

int Peak(const std::vector<int16_t>& values) {
  int peak = 0;
  for (const int16_t v : values) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

bool Have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0; }

TEST_F(XmRender, OptionsShapeTheSound) {
  // The fixture's looped note plays in channel 1 for the whole 4-row pattern; channel 2 is empty.
  const fs::path in = writeModule(xmtest::simpleModule());
  const auto render = [&](const std::string& options, const char* name) {
    EXPECT_EQ(run(in.string() + " --seconds 0.5 -o " + (dir / name).string() + " " + options), 0) << errors;
    return Samples16(dir / name);
  };
  const std::vector<int16_t> plain = render("", "plain.wav");
  ASSERT_EQ(plain.size(), 22050u * 2);
  ASSERT_GT(Peak(plain), 1000);
  EXPECT_EQ(Peak(render("--mute 1", "mute.wav")), 0) << "channel 1 muted: nothing sounds";
  EXPECT_EQ(Peak(render("--solo 2", "solo2.wav")), 0) << "only the empty channel left";
  EXPECT_EQ(render("--solo 1", "solo1.wav"), plain) << "the playing channel alone is the whole song";
  EXPECT_EQ(render("--mute 2", "mute2.wav"), plain) << "muting the empty channel changes nothing";
  // -6.0206 dB is half the amplitude, to within the rounding of each value.
  const std::vector<int16_t> half = render("--gain -6.0206", "half.wav");
  ASSERT_EQ(half.size(), plain.size());
  for (size_t i = 0; i < plain.size(); i += 97) EXPECT_NEAR(half[i], plain[i] / 2.0, 1.0) << i;
  // No separation: both sides the same, their average.
  const std::vector<int16_t> centre = render("--stereo-separation 0", "centre.wav");
  for (size_t i = 0; i < centre.size(); i += 2) {
    ASSERT_EQ(centre[i], centre[i + 1]) << i;
    ASSERT_NEAR(centre[i], (plain[i] + plain[i + 1]) / 2.0, 1.0) << i;
  }
  // Mono: one channel holding that average.
  ASSERT_EQ(run(in.string() + " --seconds 0.5 --mono -o " + (dir / "mono.wav").string()), 0) << errors;
  const Wav mono = readWav(dir / "mono.wav");
  EXPECT_EQ(mono.channels, 1);
  const std::vector<int16_t> monoValues = Samples16(dir / "mono.wav");
  ASSERT_EQ(monoValues.size(), 22050u);
  for (size_t i = 0; i < monoValues.size(); ++i) ASSERT_EQ(monoValues[i], centre[2 * i]) << i;
}

TEST_F(XmRender, PlaybackProfiles) {
  // Panning 0xFF: the trackers (the default) play it on the right, the intro's player on the left;
  // each is exactly what the player renders with that profile.
  xmtest::XmModule module = xmtest::simpleModule();
  module.patterns[0].notes[0] = {49, 1, 0x40, 8, 0xFF};
  const fs::path in = writeModule(module);
  const std::vector<uint8_t> bytes = xmtest::writeXm(module);
  for (const bool intro : {false, true}) {
    const fs::path out = dir / (intro ? "intro.wav" : "tracker.wav");
    ASSERT_EQ(run(in.string() + " --seconds 0.5 -o " + out.string() + (intro ? " --playback intro" : "")), 0) << errors;
    const std::vector<int16_t> got = Samples16(out);
    Song* song = loadSongFromMemory(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(song, nullptr);
    Player player;
    player.setProfile(intro ? introProfile : trackerProfile);
    ASSERT_TRUE(player.begin(song, 44100));
    std::vector<int16_t> expected(22050 * 2);
    player.render(expected.data(), 22050);
    player.end();
    releaseSong(song);
    EXPECT_EQ(got, expected) << (intro ? "intro" : "tracker");
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
      left = std::max(left, std::abs(static_cast<int>(got[i])));
      right = std::max(right, std::abs(static_cast<int>(got[i + 1])));
    }
    EXPECT_GT(intro ? left : right, 1000);
    EXPECT_LT(intro ? right : left, 100);
  }
  EXPECT_EQ(run(in.string() + " --playback loud"), 2);
}

TEST_F(XmRender, InterpolationIsWhatThePlayerRendersWithIt) {
  // Each --interpolation is exactly the tracker profile's render with that interpolation; linear is
  // the default, and the four differ from each other.
  const xmtest::XmModule module = xmtest::simpleModule();
  const fs::path in = writeModule(module);
  const std::vector<uint8_t> bytes = xmtest::writeXm(module);
  const struct {
    const char* name;
    Interpolation interpolation;
  } cases[] = {{"nearest", Interpolation::kNearest},
               {"linear", Interpolation::kLinear},
               {"cubic", Interpolation::kCubic},
               {"sinc", Interpolation::kSinc}};
  std::vector<std::vector<int16_t>> heard;
  for (const auto& c : cases) {
    const fs::path out = dir / (std::string(c.name) + ".wav");
    ASSERT_EQ(run(in.string() + " --seconds 0.5 --interpolation " + c.name + " -o " + out.string()), 0) << errors;
    Song* song = loadSongFromMemory(bytes.data(), bytes.size(), nullptr, loadOptionsFor(trackerProfile));
    ASSERT_NE(song, nullptr);
    Player player;
    player.setProfile(trackerProfile);
    player.mixer.interpolation = c.interpolation;
    ASSERT_TRUE(player.begin(song, 44100));
    std::vector<int16_t> expected(22050 * 2);
    player.render(expected.data(), 22050);
    player.end();
    releaseSong(song);
    heard.push_back(Samples16(out));
    EXPECT_EQ(heard.back(), expected) << c.name;
    for (size_t k = 0; k + 1 < heard.size(); ++k) EXPECT_NE(heard[k], heard.back()) << cases[k].name << " " << c.name;
  }
  ASSERT_EQ(run(in.string() + " --seconds 0.5 -o " + (dir / "default.wav").string()), 0) << errors;
  EXPECT_EQ(Samples16(dir / "default.wav"), heard[1]) << "linear is the default";
}

TEST_F(XmRender, FloatWavHoldsTheMixUnrounded) {
  const fs::path in = writeModule(xmtest::simpleModule());
  ASSERT_EQ(run(in.string() + " --seconds 0.25 -o " + (dir / "pcm.wav").string()), 0) << errors;
  ASSERT_EQ(run(in.string() + " --seconds 0.25 --float -o " + (dir / "float.wav").string()), 0) << errors;
  std::ifstream file(dir / "float.wav", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 58u);
  EXPECT_EQ(bytes[20], 3) << "format 3: IEEE float";
  EXPECT_EQ(bytes[34], 32) << "32 bits per value";
  EXPECT_EQ(std::string(bytes.begin() + 50, bytes.begin() + 54), "data");
  const std::vector<int16_t> pcm = Samples16(dir / "pcm.wav");
  const size_t values = (bytes.size() - 58) / 4;
  ASSERT_EQ(values, pcm.size());
  for (size_t i = 0; i < values; ++i) {
    float v;
    std::memcpy(&v, bytes.data() + 58 + 4 * i, 4);
    // 1.0 is 16-bit full scale; the 16-bit file is the same mix rounded.
    ASSERT_NEAR(v * 32768.0, pcm[i], 0.5 + 1e-3) << i;
  }
  if (Have("ffprobe")) {
    EXPECT_NE(Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + (dir / "float.wav").string())
                  .find("pcm_f32le"),
              std::string::npos);
  }
}

TEST_F(XmRender, FlacDecodesToTheSamePcmAsTheWav) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  xmtest::XmModule m = xmtest::simpleModule();
  m.orders = {0, 0, 0};
  const fs::path in = writeModule(m);
  ASSERT_EQ(run(in.string() + " -o " + (dir / "song.wav").string()), 0) << errors;
  ASSERT_EQ(run(in.string() + " -o " + (dir / "song.FLAC").string()), 0) << errors;
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 " +
                   (dir / "song.FLAC").string()),
            "flac,44100,2\n");
  const std::string wav = Output("ffmpeg -v error -i " + (dir / "song.wav").string() + " -f s16le -");
  const std::string flac = Output("ffmpeg -v error -i " + (dir / "song.FLAC").string() + " -f s16le -");
  EXPECT_EQ(wav.size(), 3u * 21168 * 4) << "three times the 4-row pattern";
  EXPECT_TRUE(wav == flac) << "FLAC is lossless: " << wav.size() << " vs " << flac.size() << " bytes";
}

TEST_F(XmRender, StandardOutputIsAStreamingWav) {
  if (!Have("ffprobe") || !Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path in = writeModule(xmtest::simpleModule());
  ASSERT_EQ(run(in.string() + " --seconds 1 -o " + (dir / "file.wav").string()), 0) << errors;
  // Through a pipe the header cannot be rewritten: it is written once, in its streaming form.
  const std::string probed = Output(tool.string() + " " + in.string() +
                                    " --seconds 1 -o - 2>/dev/null | ffprobe -v error -show_entries "
                                    "stream=codec_name,channels,sample_rate -of csv=p=0 -");
  EXPECT_EQ(probed, "pcm_s16le,44100,2\n");
  const std::string piped = Output(tool.string() + " " + in.string() +
                                   " --seconds 1 -o - 2>/dev/null | ffmpeg -v error -i - -f s16le -");
  const std::string file = Output("ffmpeg -v error -i " + (dir / "file.wav").string() + " -f s16le -");
  EXPECT_EQ(piped.size(), 44100u * 4);
  EXPECT_TRUE(piped == file) << "the same sound as the file";
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

TEST_F(XmRender, LoopsStartOrderAndInfo) {
  // Order 0 plays pattern 0 (4 rows), order 1 pattern 1 (2 rows); 6 ticks of 882 frames a row.
  xmtest::XmModule m = xmtest::simpleModule();
  m.name = "Info Tune";
  m.instruments[0].samples[0].name = "square wave";
  m.orders = {0, 1};
  xmtest::XmPattern two;
  two.rows = 2;
  two.notes.resize(4);
  m.patterns.push_back(two);
  const fs::path in = writeModule(m);
  const uint32_t row = 6 * 882 * 4;
  ASSERT_EQ(run(in.string() + " -o " + (dir / "once.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "once.wav").dataBytes, 6 * row);
  ASSERT_EQ(run(in.string() + " --loops 3 -o " + (dir / "three.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "three.wav").dataBytes, 18 * row);
  // From order 1 the song ends where it would from the start: at its jump back to order 0.
  ASSERT_EQ(run(in.string() + " --start-order 1 -o " + (dir / "from1.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "from1.wav").dataBytes, 2 * row);
  EXPECT_EQ(run(in.string() + " --start-order 2 -o " + (dir / "from2.wav").string()), 1);
  EXPECT_NE(errors.find("order positions 0..1"), std::string::npos) << errors;

  const fs::path out = dir / "info.txt";
  ASSERT_EQ(std::system((tool.string() + " --info " + in.string() + " >" + out.string()).c_str()), 0);
  std::ifstream text(out);
  const std::string info((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  for (const char* expected : {"Info Tune", "channels     2", "orders       2", "square", "square wave", "0:00.7 once"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << " in:\n" << info;
  }
  EXPECT_FALSE(fs::exists(dir / "in.wav")) << "--info renders nothing";
}

// --start: the file holds, to the bit, the rest of the render from the song's start, through a
// pattern delay (row 1 held for two more rows) and a jump (B from order 0 to order 2, past order 1);
// the song ends where it would, and --loops counts from its start.
TEST_F(XmRender, StartIsTheRestOfTheRenderFromTheStart) {
  xmtest::XmModule m = xmtest::simpleModule();
  m.orders = {0, 1, 2};
  m.patterns[0].notes[2 * 1 + 1] = {0, 0, 0, 0xE, 0xE2};
  m.patterns[0].notes[2 * 3 + 1] = {0, 0, 0, 0xB, 0x02};
  xmtest::XmPattern other;
  other.rows = 4;
  other.notes.resize(8);
  other.notes[0] = {61, 1, 0, 0, 0};
  m.patterns.push_back(other);
  m.patterns.push_back(other);
  const fs::path in = writeModule(m);
  // 6 rows of order 0 (4 and the delay's 2) and 4 of order 2, 6 ticks of 882 frames a row.
  const uint32_t rowBytes = 6 * 882 * 4;
  const auto pcm = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.substr(44);
  };
  ASSERT_EQ(run(in.string() + " -o " + (dir / "whole.wav").string()), 0) << errors;
  const std::string whole = pcm(dir / "whole.wav");
  ASSERT_EQ(whole.size(), 10u * rowBytes);
  struct Case {
    const char* start;
    uint32_t frame;  // where it is in the whole render
  } cases[] = {{"0.25", 11025}, {"0:00.5", 22050}, {"0:00.75", 33075}, {"1", 44100}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(in.string() + " --start " + c.start + " -o " + (dir / "part.wav").string()), 0) << errors;
    EXPECT_TRUE(pcm(dir / "part.wav") == whole.substr(size_t{c.frame} * 4)) << "--start " << c.start;
  }
  ASSERT_EQ(run(in.string() + " --start 1 --loops 2 -o " + (dir / "twice.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "twice.wav").dataBytes, 20u * rowBytes - 44100u * 4);
  ASSERT_EQ(run(in.string() + " --start 1 --seconds 0.1 -o " + (dir / "short.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "short.wav").dataBytes, 4410u * 4);

  EXPECT_EQ(run(in.string() + " --start 2 -o " + (dir / "late.wav").string()), 1);
  EXPECT_NE(errors.find(": --start 2: the song lasts 0:01.2 once through"), std::string::npos) << errors;
  for (const char* bad : {"1:60", "-1", "1:5", "1::00", "abc", "1e2"}) {
    EXPECT_EQ(run(in.string() + " --start " + bad + " -o " + (dir / "bad.wav").string()), 2) << bad;
    EXPECT_NE(errors.find(std::string("--start: expected a time as seconds or m:ss, got ") + bad), std::string::npos)
        << errors;
  }
  EXPECT_EQ(run(in.string() + " --start 1 --start-order 1 -o " + (dir / "both.wav").string()), 2);
}

TEST_F(XmRender, ProgressBarKeepsToANarrowTerminalAndEndsOnTheLastRowPlayed) {
  // The song jumps back to order 0 from row 1 of order 1 (B00): its last row is order 1 row 1.
  xmtest::XmModule m = xmtest::simpleModule();
  m.orders = {0, 1};
  xmtest::XmPattern back;
  back.rows = 4;
  back.notes.resize(8);
  back.notes[2] = {0, 0, 0, 0x0B, 0x00};
  m.patterns.push_back(back);
  const fs::path in = writeModule(m);
  int status = 0;
  const std::string output =
      xmtest::runInPseudoTerminal({tool.string(), in.string(), "-o", (dir / "out.wav").string()}, 40, 10, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Every bar drawn stays within 39 columns, so none wraps and scrolls.
  const std::vector<std::string> bars = xmtest::linesDrawnInPlace(output);
  for (const std::string& bar : bars) EXPECT_LE(bar.size(), 39u) << bar;
  ASSERT_GE(bars.size(), 1u) << output;
  const std::string& last = bars.back();
  EXPECT_NE(last.find("order 1 row 1"), std::string::npos) << "the last row played, not the one it loops to: " << last;
}

// An output's name says its format: .wav or .flac (in any case), or --format names it. Any other
// extension, or none, is refused before anything is written, rather than given a WAV file it does
// not describe; a device or a pipe is a stream, written as WAV.
TEST_F(XmRender, AnOutputIsWrittenInTheFormatItsNameSaysOrTheOneNamed) {
  const fs::path in = writeModule(xmtest::simpleModule(), "tune.xm");
  const std::string advice = "name a .wav or .flac file, or give --format wav or --format flac (see --help)\n";
  struct Refused {
    std::string arguments;
    std::string file;      // that must not be made
    std::string expected;  // the whole of standard error
  } refused[] = {
      {"-o " + (dir / "x.mp3").string(), (dir / "x.mp3").string(),
       "xmrender: " + (dir / "x.mp3").string() + ": .mp3 is not a format xmrender writes: " + advice},
      {"-o " + (dir / "noext").string(), (dir / "noext").string(),
       "xmrender: " + (dir / "noext").string() + ": no extension to tell the format by: " + advice},
      {"--format flac -o " + (dir / "x.wav").string(), (dir / "x.wav").string(),
       "xmrender: --format flac: " + (dir / "x.wav").string() +
           " names a WAV file: name it .flac, or leave --format out (see --help)\n"},
      {"--format wav -o " + (dir / "x.FLAC").string(), (dir / "x.FLAC").string(),
       "xmrender: --format wav: " + (dir / "x.FLAC").string() +
           " names a FLAC file: name it .wav, or leave --format out (see --help)\n"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(run(in.string() + " --seconds 0.1 " + r.arguments), 2) << r.arguments;
    EXPECT_EQ(errors, r.expected);
    EXPECT_FALSE(fs::exists(r.file)) << r.arguments;
  }
  // What the file begins with: "RIFF" for WAV, "fLaC" for FLAC.
  const auto magic = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, 4);
    return std::string(head, 4);
  };
  struct Written {
    std::string arguments;
    fs::path file;
    const char* magic;
  } written[] = {
      {"-o " + (dir / "upper.WAV").string(), dir / "upper.WAV", "RIFF"},
      {"-o " + (dir / "mixed.Flac").string(), dir / "mixed.Flac", "fLaC"},
      {"--format wav -o " + (dir / "named.mp3").string(), dir / "named.mp3", "RIFF"},
      {"--format flac -o " + (dir / "named.bin").string(), dir / "named.bin", "fLaC"},
      {"--format flac -o " + (dir / "both.flac").string(), dir / "both.flac", "fLaC"},
      {"--format flac", dir / "tune.flac", "fLaC"},  // beside the module, with the format's extension
  };
  for (const Written& w : written) {
    EXPECT_EQ(run(in.string() + " --seconds 0.1 " + w.arguments), 0) << w.arguments << ": " << errors;
    EXPECT_EQ(magic(w.file), w.magic) << w.arguments;
  }
  EXPECT_EQ(run(in.string() + " --seconds 0.1 -o /dev/null"), 0) << "a device is a stream: " << errors;
}

// The fixture's square wave peaks near -9 dB of full scale: at +24 dB most of each wave clips.
// The warning's figures are worked out here from the float render at the same gain (which is not
// clipped): the values whose rounding lies outside 16 bits, and the highest level.
TEST_F(XmRender, ClippingIsSaidAtTheEndWithTheGainThatAvoidsIt) {
  const fs::path in = writeModule(xmtest::simpleModule());
  const auto floats = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() > 58 ? (bytes.size() - 58) / 4 : 0);
    if (!values.empty()) std::memcpy(values.data(), bytes.data() + 58, values.size() * 4);
    return values;
  };
  for (const bool mono : {false, true}) {
    const std::string options = std::string(" --seconds 0.5 --gain 24") + (mono ? " --mono" : "");
    const fs::path loud = dir / (mono ? "loud_mono.wav" : "loud.wav");
    ASSERT_EQ(run(in.string() + options + " --float -o " + (dir / "float.wav").string()), 0) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "a float file is not clipped: " << errors;
    const std::vector<float> mix = floats(dir / "float.wav");
    ASSERT_EQ(mix.size(), (mono ? 1u : 2u) * 22050u);
    long long clipped = 0;
    double peak = 0.0;
    std::vector<int16_t> expected;
    for (const float v : mix) {
      const double scaled = std::nearbyint(static_cast<double>(v) * 32768.0);
      if (scaled > 32767.0 || scaled < -32768.0) ++clipped;
      peak = std::max(peak, std::fabs(static_cast<double>(v)));
      expected.push_back(static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0)));
    }
    ASSERT_EQ(run(in.string() + options + " -o " + loud.string()), 0) << errors;
    EXPECT_EQ(Samples16(loud), expected) << "the 16-bit file is the float mix rounded and clipped, to the bit";
    const double fits = std::floor((24.0 - 20.0 * std::log10(peak) - 0.01) * 10.0) / 10.0;
    char line[300];
    std::snprintf(line, sizeof line,
                  "xmrender: %s: warning: %lld of %zu samples clipped, peak %+.1f dB over full scale; --gain %.1f or "
                  "lower keeps it within 16 bits\n",
                  loud.string().c_str(), clipped, mix.size(), 20.0 * std::log10(peak), fits);
    const size_t lastLine = errors.rfind('\n', errors.size() - 2);
    ASSERT_NE(lastLine, std::string::npos) << errors;
    EXPECT_EQ(errors.substr(lastLine + 1), line) << "the last line says it";
    EXPECT_GT(clipped, static_cast<long long>(mix.size() / 2)) << "most of each wave clips";
    // The gain it names keeps the same render within 16 bits: no warning, nothing at the limits.
    char gain[32];
    std::snprintf(gain, sizeof gain, "%.1f", fits);
    const fs::path fitted = dir / "fitted.wav";
    ASSERT_EQ(run(in.string() + " --seconds 0.5 --gain " + gain + (mono ? " --mono" : "") + " -o " + fitted.string()), 0);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_LT(Peak(Samples16(fitted)), 32767) << "--gain " << gain;
  }
  ASSERT_EQ(run(in.string() + " --seconds 0.5 -o " + (dir / "plain.wav").string()), 0);
  EXPECT_EQ(errors.find("clipped"), std::string::npos) << "no clipping, no word of it: " << errors;
}

// What --help shows: each option's name line holds its name and value only (CLI11 would put
// "Excludes: --stereo-separation" there and push the description to a line of its own), --version
// comes last, and the example of a pipe to ffplay opens no window.
TEST_F(XmRender, HelpKeepsEachOptionToOneLineWithVersionLast) {
  const std::string help = Output(tool.string() + " --help");
  ASSERT_NE(help.find("--stereo-separation"), std::string::npos) << help;
  EXPECT_EQ(help.find("Excludes"), std::string::npos) << help;
  EXPECT_EQ(help.find("Needs"), std::string::npos) << help;
  EXPECT_NE(help.find("--mono                        One channel: both sides mixed; not with --stereo-separation"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("ffplay -nodisp -"), std::string::npos) << help;
  std::string lastOption;
  size_t from = 0;
  for (size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = help.substr(from, end - from);
    if (line.rfind("  -", 0) != 0) continue;
    lastOption = line;
    // Name and description on one line: two spaces or more between them.
    EXPECT_NE(line.find("  ", 2), std::string::npos) << "a name line without its description: " << line;
  }
  EXPECT_EQ(lastOption.rfind("  --version ", 0), 0u) << lastOption;
}

}  // namespace
