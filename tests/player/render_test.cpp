// The block render and its timing, the tempo, the output sizes, and whole modules rendered end to
// end from files built by the XM writer, pinned by checksums of their 16-bit output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "player/loader.h"
#include "player/player.h"
#include "player/song_end.h"
#include "tests/player/test_rows_song.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;

TEST(OutputSizes, FromTheRate) {
  struct Case {
    int32_t rate;
    int32_t blockFrames;
    int32_t ringFrames;
    int32_t rampLength;
    const char* why;
  } cases[] = {
      {44100, 884, 88400, 128, "882 rounded up to a multiple of 4; 100 blocks"},
      {22050, 444, 44400, 64, "441 rounded up to 444"},
      {8000, 160, 16000, 23, "exactly 160; ramp 128 × 8000 / 44100"},
  };
  Player player;
  for (const auto& c : cases) {
    ASSERT_TRUE(player.configureOutput(c.rate));
    EXPECT_EQ(player.blockFrames, c.blockFrames) << c.why;
    EXPECT_EQ(player.ringFrames, c.ringFrames) << c.why;
    EXPECT_EQ(player.blockCount(), 100) << c.why;
    EXPECT_EQ(player.mixer.rampUpLength, c.rampLength) << c.why;
    EXPECT_EQ(player.mixer.rampDownLength, c.rampLength) << c.why;
    EXPECT_EQ(player.outputRate, c.rate);
  }
  EXPECT_FALSE(player.configureOutput(100)) << "too low for a ramp of even one frame";
  EXPECT_EQ(player.outputRate, 8000) << "a refused rate changes nothing";
  EXPECT_FALSE(player.configureOutput(0));
}

TEST(Tempo, FramesPerTick) {
  Replayer replayer;
  replayer.outputRate = 44100;
  Song song{};
  song.replayer = &replayer;
  setTempo(&song, 125);
  EXPECT_EQ(song.samplesPerTick, 882) << "1000 / 50 × 44.1";
  EXPECT_EQ(song.bpm, 125);
  for (int bpm = 32; bpm <= 255; ++bpm) {
    setTempo(&song, bpm);
    EXPECT_EQ(song.samplesPerTick, static_cast<int32_t>(2.5 * 44100 / bpm)) << bpm << " BPM";
  }
  for (int bpm : {0, -5}) {
    setTempo(&song, bpm);
    EXPECT_EQ(song.samplesPerTick, 1) << "a broken BPM still moves the song on";
  }
}

// A tick handler that counts its calls and can change the tempo on the first.
int tickCalls = 0;
int32_t tempoOnFirstTick = 0;
void countingTick(Song* song) {
  if (tickCalls++ == 0 && tempoOnFirstTick != 0) setTempo(song, tempoOnFirstTick);
}

Voice* tickVoices = nullptr;  // the voices of the player under test, for handlers that set them

class BlockRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(player.configureOutput(44100));
    song = Song{};
    song.defaultBpm = 125;
    song.defaultSpeed = 6;
    song.tickHandler = countingTick;
    song.channelCount = 1;  // the channel whose voice the handlers below may start
    tickCalls = 0;
    tempoOnFirstTick = 0;
    tickVoices = player.mixer.voices;
    ASSERT_TRUE(player.resetPlayback(&song));
    ASSERT_TRUE(player.allocateRing());
    ASSERT_TRUE(player.allocateMixBuffer());
    player.writeBlock = 0;
  }
  Player player;
  Song song{};
};

TEST_F(BlockRender, FillingTheRingTicksOnExactFrames) {
  // 88400 frames with a tick every 882 from frame 0: ticks at 0 … 88200, 101 in all; the next
  // is due 682 frames into the following block.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(player.mixBuffer) % 16, 0u);
  player.fillRing();
  EXPECT_EQ(player.writeBlock, 0);
  EXPECT_EQ(tickCalls, 101);
  EXPECT_EQ(song.samplesToTick, 682);
}

TEST_F(BlockRender, TempoSetOnATickGovernsThatTick) {
  tempoOnFirstTick = 250;  // 441 frames per tick from the first tick on
  player.renderBlock();
  EXPECT_EQ(tickCalls, 3) << "ticks at 0, 441 and 882";
  EXPECT_EQ(song.samplesToTick, 441 * 3 - 884);
}

TEST_F(BlockRender, TickInsideABlock) {
  // 300 frames are left to the tick: they are mixed with the old settings (a silent voice), then
  // the tick starts a full-volume DC voice for the rest of the block.
  static std::vector<int16_t> dc(200000, 16384);
  static Sample sample{};
  sample.data = dc.data() + 1;
  sample.length = 190000;
  sample.loopLength = 190000;
  sample.loopMode = kLoopNone;
  song.samplesToTick = 300;
  song.tickHandler = [](Song*) {
    Voice& v = tickVoices[0];
    v.sample = &sample;
    v.increment = 1;
    v.targetLeft = v.lastTargetLeft = v.currentLeft = 255;
    ++tickCalls;
  };
  player.renderBlock();
  EXPECT_EQ(tickCalls, 1);
  EXPECT_EQ(song.samplesToTick, 300 + 882 - 884);
  EXPECT_EQ(player.ring[2 * 299], 0) << "frame 299 is before the tick";
  EXPECT_EQ(player.ring[2 * 300], 16384) << "frame 300 is the tick's first";
  EXPECT_EQ(player.ring[2 * 883], 16384);
  EXPECT_EQ(player.writeBlock, 1);
}

// FNV-1a over the 16-bit output, little-endian.
uint64_t fnv1a(const std::vector<int16_t>& pcm) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int16_t v : pcm) {
    const auto u = static_cast<uint16_t>(v);
    for (uint8_t byte : {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)}) {
      h ^= byte;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

std::vector<int32_t> sinePcm(int frames, int amplitude) {
  std::vector<int32_t> pcm(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    pcm[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::lround(amplitude * std::sin(2 * 3.141592653589793 * i / frames)));
  }
  return pcm;
}

// A module that exercises most of the replayer: two instruments with envelopes, auto-vibrato,
// a ping-pong loop, 16-bit and 8-bit data, and a row of every continuous effect.
xmtest::XmModule effectsModule() {
  xmtest::XmModule m;
  m.channels = 4;
  m.speed = 4;
  m.bpm = 140;
  m.orders = {0, 1};
  m.restartPosition = 1;

  xmtest::XmInstrument lead;
  xmtest::XmSample tone;
  tone.pcm = sinePcm(64, 30000);
  tone.sixteenBit = true;
  tone.loopType = 2;
  tone.loopStart = 16;
  tone.loopLength = 48;
  tone.finetune = -20;
  lead.samples.push_back(tone);
  lead.volumeEnvelope = {{{0, 64}, {8, 40}, {20, 48}, {40, 0}}, -1, 2, 1, 2, 0x07};
  lead.panningEnvelope = {{{0, 32}, {10, 60}, {20, 4}}, -1, 0, 0, 0, 0x01};
  lead.vibratoType = 0;
  lead.vibratoSweep = 8;
  lead.vibratoDepth = 6;
  lead.vibratoRate = 20;
  lead.fadeout = 0x200;
  m.instruments.push_back(lead);

  xmtest::XmInstrument hit;
  xmtest::XmSample noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.pcm.push_back(static_cast<int32_t>((seed >> 16) % 200) - 100 - i / 40);
  }
  noise.relativeNote = 12;
  noise.panning = 60;
  hit.samples.push_back(noise);
  hit.fadeout = 0x400;
  m.instruments.push_back(hit);
  for (auto& in : m.instruments) {
    for (uint8_t& k : in.sampleMap) k = 0;
  }

  auto cell = [](uint8_t note, uint8_t ins, uint8_t vol, uint8_t fx, uint8_t p) {
    return xmtest::XmNote{note, ins, vol, fx, p};
  };
  xmtest::XmPattern a;
  a.rows = 16;
  a.notes.resize(16 * 4);
  a.notes[0 * 4 + 0] = cell(49, 1, 0, 0, 0x47);      // arpeggio
  a.notes[0 * 4 + 1] = cell(37, 2, 0x30, 0x1B, 0x82);  // retrig (R)
  a.notes[0 * 4 + 2] = cell(61, 1, 0xC4, 4, 0x46);   // vibrato, panning column
  a.notes[2 * 4 + 0] = cell(0, 0, 0x65, 1, 0x08);    // portamento up, volume column slide
  a.notes[3 * 4 + 2] = cell(0, 0, 0, 7, 0x58);       // tremolo
  a.notes[4 * 4 + 0] = cell(56, 0, 0, 3, 0x10);      // tone portamento
  a.notes[4 * 4 + 3] = cell(44, 2, 0, 9, 0x04);      // sample offset
  a.notes[6 * 4 + 1] = cell(40, 2, 0, 0x1D, 0x21);   // tremor
  a.notes[8 * 4 + 0] = cell(97, 0, 0, 0, 0);         // key-off: sustain released, fade
  a.notes[8 * 4 + 2] = cell(0, 0, 0, 10, 0x03);      // volume slide down
  a.notes[9 * 4 + 3] = cell(50, 1, 0, 0x19, 0xF0);   // panning slide
  a.notes[10 * 4 + 1] = cell(0, 0, 0, 0x11, 0x02);   // global volume slide
  a.notes[12 * 4 + 0] = cell(52, 1, 0, 2, 0x04);     // portamento down
  a.notes[12 * 4 + 2] = cell(0, 0, 0, 0x0F, 0x90);   // tempo 144
  a.notes[14 * 4 + 3] = cell(0, 0, 0, 0x15, 0x10);   // envelope position
  m.patterns.push_back(a);

  xmtest::XmPattern b;
  b.rows = 8;
  b.notes.resize(8 * 4);
  b.notes[0] = cell(49, 1, 0, 0x10, 0x40);            // global volume back up
  b.notes[1] = cell(61, 2, 0, 6, 0x02);               // vibrato + volume slide
  b.notes[4 * 4 + 2] = cell(0, 0, 0, 0x0D, 0x02);     // break to row 2
  m.patterns.push_back(b);
  return m;
}

class ModuleRender : public ::testing::Test {
 protected:
  void TearDown() override {
    player.end();
    releaseSong(song);
  }

  Song* load(const xmtest::XmModule& module) {
    bytes = xmtest::writeXm(module);
    std::string why;
    song = loadSongFromMemory(bytes.data(), bytes.size(), &why);
    EXPECT_NE(song, nullptr) << why;
    return song;
  }

  std::vector<int16_t> render(const xmtest::XmModule& module, double seconds,
                              int32_t rate = 44100) {
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * rate) * 2);
    if (load(module) == nullptr) return pcm;
    EXPECT_TRUE(player.begin(song, rate));
    player.render(pcm.data(), static_cast<int64_t>(pcm.size() / 2));
    player.end();
    releaseSong(song);
    song = nullptr;
    return pcm;
  }

  std::vector<uint8_t> bytes;
  Song* song = nullptr;
  Player player;
};

TEST_F(ModuleRender, Checksums) {
  // Any change in what the player outputs for these modules changes these sums. When a change is
  // intended, listen to the fixture (xmrender) and then update the figure.
  xmtest::XmModule amiga = effectsModule();
  amiga.flags = 0;
  struct Case {
    const char* name;
    xmtest::XmModule module;
    double seconds;
    int32_t rate;
    uint64_t sum;
  } cases[] = {
      {"simple", xmtest::simpleModule(), 1.0, 44100, 7343934878730776365ull},
      {"effects, linear", effectsModule(), 6.0, 44100, 12406132655022841996ull},
      {"effects, Amiga", amiga, 6.0, 44100, 8718412433414115919ull},
      {"effects at 22050 Hz", effectsModule(), 3.0, 22050, 18104181543601344161ull},
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = render(c.module, c.seconds, c.rate);
    int16_t peak = 0;
    for (int16_t v : pcm) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
    EXPECT_GT(peak, 1000) << c.name << ": audible";
    EXPECT_EQ(fnv1a(pcm), c.sum) << c.name;
  }
}

TEST_F(ModuleRender, VolumeSlideOnAShortLoopFallsSilent) {
  // A 16-frame looped square wave at C-7 (about 4.5 output frames per loop, so every ramp is cut
  // into runs of a few frames at the loop edge), volume 64, sliding down 5 a row for 14 rows:
  // silent from row 13 on. A ramp whose small step rounded back to where it started on each short
  // run used to leave the voice at about -24 dB for good.
  xmtest::XmModule m;
  m.channels = 1;
  xmtest::XmInstrument in;
  xmtest::XmSample square;
  for (int i = 0; i < 16; ++i) square.pcm.push_back(i < 8 ? 100 : -100);
  square.loopType = 1;
  square.loopStart = 0;
  square.loopLength = 16;
  in.samples.push_back(square);
  m.instruments.push_back(in);
  xmtest::XmPattern p;
  p.rows = 32;
  p.notes.resize(32);
  p.notes[0] = {85, 1, 0x50, 0x0A, 0x01};
  for (int row = 1; row < 14; ++row) p.notes[static_cast<size_t>(row)] = {0, 0, 0, 0x0A, 0x01};
  m.patterns.push_back(p);
  const std::vector<int16_t> pcm = render(m, 3.5);
  constexpr size_t rowFrames = 6 * 882;
  int early = 0;
  for (size_t i = 0; i < rowFrames * 2; ++i) early = std::max(early, std::abs(static_cast<int>(pcm[i])));
  EXPECT_GT(early, 5000) << "the note sounds";
  int late = 0;
  for (size_t i = 14 * rowFrames * 2; i < pcm.size(); ++i) late = std::max(late, std::abs(static_cast<int>(pcm[i])));
  EXPECT_EQ(late, 0) << "volume 0 is silence";
}

TEST_F(ModuleRender, ChunkingDoesNotChangeTheOutput) {
  // The offline render hands out blocks of 884 frames; odd request sizes must join seamlessly.
  const std::vector<int16_t> whole = render(effectsModule(), 1.0);
  ASSERT_NE(load(effectsModule()), nullptr);
  ASSERT_TRUE(player.begin(song, 44100));
  std::vector<int16_t> pieces(whole.size());
  int64_t done = 0;
  for (int64_t n = 1; done < static_cast<int64_t>(whole.size() / 2); n = n * 3 + 1) {
    const int64_t take = std::min<int64_t>(n, static_cast<int64_t>(whole.size() / 2) - done);
    player.render(pieces.data() + done * 2, take);
    done += take;
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(player.framesRendered(), 44100);
}

TEST_F(ModuleRender, SameNotesOnAnyChannelRenderTheSame) {
  // The channel a part is on must not matter: channel 0 or channel 3, same panning.
  auto module = [](int channel) {
    xmtest::XmModule m = effectsModule();
    for (auto& p : m.patterns) {
      for (size_t i = 0; i < p.notes.size(); ++i) {
        if (i % 4 != 0) p.notes[i] = {};
      }
      if (channel != 0) {
        for (size_t i = 0; i < p.notes.size(); i += 4) std::swap(p.notes[i], p.notes[i + 3]);
      }
    }
    return m;
  };
  const std::vector<int16_t> first = render(module(0), 3.0);
  const std::vector<int16_t> last = render(module(3), 3.0);
  EXPECT_EQ(first, last);

  // Doubling the part on channels 0 and 1 doubles the output (up to rounding of each half).
  xmtest::XmModule twice = module(0);
  for (auto& p : twice.patterns) {
    for (size_t i = 0; i < p.notes.size(); i += 4) p.notes[i + 1] = p.notes[i];
  }
  const std::vector<int16_t> doubled = render(twice, 3.0);
  int worst = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    worst = std::max(worst, std::abs(doubled[i] - 2 * first[i]));
  }
  EXPECT_LE(worst, 1);
}

TEST_F(ModuleRender, OnceThroughStopsAtTheFirstRepeatedRow) {
  // simpleModule: one 4-row pattern at speed 6 and 125 BPM, so row 0 comes back after
  // 4 × 6 × 882 = 21168 frames.
  ASSERT_NE(load(xmtest::simpleModule()), nullptr);
  SongEndWatcher watcher;
  ASSERT_TRUE(player.begin(song, 44100));
  player.setObserver(&watcher);
  std::vector<int16_t> pcm(30000 * 2);
  player.render(pcm.data(), 20000);  // blocks up to frame 20331: row 0 has not come back yet
  EXPECT_EQ(watcher.endFrame(1), -1);
  player.render(pcm.data(), 10000);
  EXPECT_EQ(watcher.endFrame(1), 21168);
  EXPECT_EQ(songFramesOnceThrough(song, 44100, 1 << 30), 21168) << "worked out without mixing";
  EXPECT_EQ(songFramesOnceThrough(song, 44100, 20000), -1) << "not within the limit";
}

}  // namespace
