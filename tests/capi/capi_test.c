/* The embedding interface used from C, as an embedder would: a module built in memory, rendered
   as 16-bit and as float, its length, its position, several times through, seeking, its pattern
   data, channel volumes, and the failures. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantrel/vantrel.h"

static int failures = 0;

#define CHECK(condition, ...)                                          \
  do {                                                                 \
    if (!(condition)) {                                                \
      ++failures;                                                      \
      fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                                    \
      fputc('\n', stderr);                                             \
    }                                                                  \
  } while (0)

typedef struct {
  unsigned char bytes[1024];
  size_t size;
} Module;

static void put(Module* m, const void* data, size_t n) {
  memcpy(m->bytes + m->size, data, n);
  m->size += n;
}
static void u8(Module* m, unsigned v) {
  unsigned char b = (unsigned char)v;
  put(m, &b, 1);
}
static void u16(Module* m, unsigned v) {
  u8(m, v & 0xFF);
  u8(m, v >> 8);
}
static void u32(Module* m, unsigned long v) {
  u16(m, (unsigned)(v & 0xFFFF));
  u16(m, (unsigned)(v >> 16));
}
static void zeros(Module* m, size_t n) {
  memset(m->bytes + m->size, 0, n);
  m->size += n;
}

/* Two channels, one 4-row pattern with one note at row 0 (C-4, instrument 1), speed 6 at 125 BPM:
   a row every 5292 frames at 44.1 kHz. The instrument's one sample is a looped square wave. */
static void buildModule(Module* m) {
  int i;
  m->size = 0;
  put(m, "Extended Module: ", 17);
  put(m, "c test              ", 20);
  u8(m, 0x1A);
  put(m, "test writer         ", 20);
  u16(m, 0x0104);
  u32(m, 276);                /* header size */
  u16(m, 1);                  /* song length */
  u16(m, 0);                  /* restart position */
  u16(m, 2);                  /* channels */
  u16(m, 1);                  /* patterns */
  u16(m, 1);                  /* instruments */
  u16(m, 1);                  /* linear frequencies */
  u16(m, 6);                  /* speed */
  u16(m, 125);                /* BPM */
  zeros(m, 256);              /* order table: pattern 0 */
  u32(m, 9);                  /* pattern header length */
  u8(m, 0);                   /* packing */
  u16(m, 4);                  /* rows */
  u16(m, 10);                 /* packed size */
  u8(m, 0x83);                /* note and instrument follow */
  u8(m, 49);
  u8(m, 1);
  for (i = 0; i < 7; ++i) u8(m, 0x80);
  u32(m, 263);                /* instrument header size */
  zeros(m, 22 + 1);           /* name, type */
  u16(m, 1);                  /* samples */
  u32(m, 40);                 /* sample header size */
  zeros(m, 96 + 48 + 48 + 16 + 22); /* sample map, envelopes, settings, reserved */
  u32(m, 32);                 /* length */
  u32(m, 0);                  /* loop start */
  u32(m, 32);                 /* loop length */
  u8(m, 64);                  /* volume */
  u8(m, 0);                   /* finetune */
  u8(m, 1);                   /* forward loop, 8-bit */
  u8(m, 128);                 /* panning */
  u8(m, 0);                   /* relative note */
  zeros(m, 23);
  for (i = 0; i < 32; ++i) u8(m, i == 0 ? 64 : (i == 16 ? (unsigned)(-128 & 0xFF) : 0)); /* deltas: +64 x16, -64 x16 */
}

static size_t renderAll(vantrel_player* p, short* pcm, size_t capacity) {
  size_t total = 0;
  size_t got;
  while (total < capacity && (got = vantrel_render_s16(p, pcm + 2 * total, capacity - total > 1000 ? 1000 : capacity - total)) > 0) {
    total += got;
  }
  return total;
}

int main(void) {
  enum { capacity = 100000 };
  static short pcm[2 * capacity];
  static float floats[2 * capacity];
  Module m;
  char why[128];
  vantrel_player* p;
  vantrel_position at;
  size_t frames, i;
  int peak = 0, worst = 0;

  buildModule(&m);
  p = vantrel_open_memory(m.bytes, m.size, 44100, why, sizeof why);
  CHECK(p != NULL, "open: %s", why);
  if (p == NULL) return 1;
  CHECK(strcmp(vantrel_title(p), "c test") == 0, "title \"%s\"", vantrel_title(p));
  CHECK(vantrel_channels(p) == 2, "%d channels", vantrel_channels(p));
  CHECK(vantrel_rate(p) == 44100, "rate %d", vantrel_rate(p));
  CHECK(vantrel_song_frames(p) == 4 * 5292, "song frames %lld", (long long)vantrel_song_frames(p));

  /* Once through by default: the render stops where row 0 comes round again. */
  frames = renderAll(p, pcm, capacity);
  CHECK(frames == 4 * 5292, "rendered %zu frames", frames);
  for (i = 0; i < 2 * frames; ++i) peak = abs(pcm[i]) > peak ? abs(pcm[i]) : peak;
  CHECK(peak > 1000, "peak %d", peak);
  CHECK(vantrel_render_s16(p, pcm, 10) == 0, "nothing after the end");

  /* Float output is the same music, on the scale of 1.0 = 16-bit full scale. */
  vantrel_restart(p);
  CHECK(vantrel_render_float(p, floats, frames) == frames, "float render");
  for (i = 0; i < 2 * frames; ++i) {
    const int diff = abs((int)lrintf(floats[i] * 32768.0f) - pcm[i]);
    worst = diff > worst ? diff : worst;
  }
  CHECK(worst <= 1, "float and 16-bit differ by %d", worst);

  /* Where the song is: row 1 of order 0 after 10 000 frames. */
  vantrel_restart(p);
  CHECK(vantrel_render_s16(p, pcm, 10000) == 10000, "part render");
  vantrel_get_position(p, &at);
  CHECK(at.order == 0 && at.pattern == 0 && at.row == 1 && at.rows == 4, "at order %d pattern %d row %d/%d",
        at.order, at.pattern, at.row, at.rows);
  CHECK(at.speed == 6 && at.bpm == 125 && at.frame == 10000, "speed %d bpm %d frame %lld", at.speed, at.bpm,
        (long long)at.frame);

  /* Twice through, then for ever. */
  CHECK(vantrel_set_option(p, VANTREL_OPTION_LOOPS, 2) == 0, "loops 2");
  vantrel_restart(p);
  CHECK(renderAll(p, pcm, capacity) == 2 * 4 * 5292, "twice through");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_LOOPS, 0) == 0, "loops 0");
  vantrel_restart(p);
  CHECK(renderAll(p, pcm, capacity) == capacity, "plays on");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_LOOPS, -1) == -1, "negative loops refused");
  CHECK(vantrel_set_option(p, 999, 1) == -1, "unknown option refused");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_PROFILE, 7) == -1, "unknown profile refused");

  /* The module's information: its one instrument and sample, and the sizes. */
  CHECK(vantrel_count(p, VANTREL_COUNT_ORDERS) == 1, "orders %d", vantrel_count(p, VANTREL_COUNT_ORDERS));
  CHECK(vantrel_count(p, VANTREL_COUNT_INSTRUMENTS) == vantrel_count(p, VANTREL_COUNT_SAMPLES), "one sample each");
  CHECK(vantrel_count(p, 99) == -1, "unknown count refused");
  CHECK(vantrel_instrument_name(p, 0) != NULL && vantrel_instrument_samples(p, 0) >= 1, "instrument 0");
  CHECK(vantrel_sample_name(p, 0, 0) != NULL, "sample 0 of instrument 0");
  CHECK(vantrel_instrument_name(p, 1000) == NULL && vantrel_sample_name(p, 0, 99) == NULL, "missing ones are NULL");
  CHECK(vantrel_tracker(p) != NULL && strlen(vantrel_version()) > 0, "tracker and version");

  /* Mutes: both channels muted is silence, and the song still runs its length; unmuted again, the
     sound is as before. Gain and separation at their defaults leave the output bit for bit. */
  CHECK(vantrel_set_option(p, VANTREL_OPTION_LOOPS, 1) == 0, "loops 1");
  vantrel_restart(p);
  frames = renderAll(p, pcm, capacity);
  CHECK(vantrel_set_channel_mute(p, 0, 1) == 0 && vantrel_set_channel_mute(p, 1, 1) == 0, "mute");
  CHECK(vantrel_set_channel_mute(p, 2, 1) == -1, "no third channel");
  vantrel_restart(p);
  CHECK(renderAll(p, pcm, capacity) == frames, "muted length");
  peak = 0;
  for (i = 0; i < 2 * frames; ++i) peak = abs(pcm[i]) > peak ? abs(pcm[i]) : peak;
  CHECK(peak == 0, "muted peak %d", peak);
  vantrel_set_channel_mute(p, 0, 0);
  vantrel_set_channel_mute(p, 1, 0);
  CHECK(vantrel_set_option(p, VANTREL_OPTION_GAIN_MILLIBEL, 3000) == -1, "30 dB refused");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_STEREO_SEPARATION, 201) == -1, "201 percent refused");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_GAIN_MILLIBEL, 0) == 0, "0 dB");
  CHECK(vantrel_set_option(p, VANTREL_OPTION_STEREO_SEPARATION, 100) == 0, "100 percent");
  vantrel_restart(p);
  CHECK(renderAll(p, pcm, capacity) == frames, "unmuted length");
  peak = 0;
  for (i = 0; i < 2 * frames; ++i) peak = abs(pcm[i]) > peak ? abs(pcm[i]) : peak;
  CHECK(peak > 1000, "unmuted peak %d", peak);

  /* Channel levels: nothing before a block has been rendered with metering on; then the channel
     with the note is heard and the silent one is not, and metering leaves the output as it was. */
  {
    float levels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    short* metered = (short*)malloc(sizeof(short) * 2 * 4096);
    vantrel_restart(p);
    CHECK(vantrel_channel_levels(p, levels, 4) == 0, "levels before rendering");
    CHECK(metered != NULL && vantrel_render_s16(p, metered, 4096) == 4096, "metered render");
    CHECK(vantrel_channel_levels(p, levels, 4) == 2, "levels for the two channels");
    CHECK(levels[0] > 0.1f && levels[1] == 0.0f, "levels %f %f", levels[0], levels[1]);
    CHECK(vantrel_channel_levels(p, levels, 1) == 1 && vantrel_channel_levels(p, NULL, 4) == 0, "levels capped");
    CHECK(metered != NULL && memcmp(metered, pcm, sizeof(short) * 2 * 4096) == 0, "metering changed the output");
    free(metered);
  }

  /* Interpolation: four values and no others. Linear is the default, the output as it was; each of
     the others changes the tracker profile's output. The intro profile's does not change. */
  {
    static const int others[3] = {VANTREL_INTERPOLATION_NEAREST, VANTREL_INTERPOLATION_CUBIC,
                                  VANTREL_INTERPOLATION_SINC};
    short* heard = (short*)malloc(sizeof(short) * 2 * 4096);
    short* intro = (short*)malloc(sizeof(short) * 2 * 4096);
    vantrel_player* q;
    int k;
    CHECK(vantrel_set_option(p, VANTREL_OPTION_INTERPOLATION, 4) == -1 &&
              vantrel_set_option(p, VANTREL_OPTION_INTERPOLATION, -1) == -1,
          "interpolation out of range taken");
    CHECK(heard != NULL && intro != NULL, "memory");
    if (heard != NULL && intro != NULL) {
      CHECK(vantrel_set_option(p, VANTREL_OPTION_INTERPOLATION, VANTREL_INTERPOLATION_LINEAR) == 0, "linear");
      vantrel_restart(p);
      CHECK(vantrel_render_s16(p, heard, 4096) == 4096 && memcmp(heard, pcm, sizeof(short) * 2 * 4096) == 0,
            "linear is not the output as it was");
      for (k = 0; k < 3; ++k) {
        CHECK(vantrel_set_option(p, VANTREL_OPTION_INTERPOLATION, others[k]) == 0, "interpolation %d", others[k]);
        vantrel_restart(p);
        CHECK(vantrel_render_s16(p, heard, 4096) == 4096 && memcmp(heard, pcm, sizeof(short) * 2 * 4096) != 0,
              "interpolation %d sounds the same as linear", others[k]);
      }
      vantrel_set_option(p, VANTREL_OPTION_INTERPOLATION, VANTREL_INTERPOLATION_LINEAR);
      q = vantrel_open_memory_as(m.bytes, m.size, 44100, VANTREL_PROFILE_INTRO, why, sizeof why);
      CHECK(q != NULL, "intro: %s", why);
      if (q != NULL) {
        CHECK(vantrel_render_s16(q, intro, 4096) == 4096, "intro render");
        CHECK(vantrel_set_option(q, VANTREL_OPTION_INTERPOLATION, VANTREL_INTERPOLATION_SINC) == 0, "intro: sinc");
        vantrel_restart(q);
        CHECK(vantrel_render_s16(q, heard, 4096) == 4096 && memcmp(heard, intro, sizeof(short) * 2 * 4096) == 0,
              "the intro profile's output changed with the interpolation");
        vantrel_free(q);
      }
    }
    free(heard);
    free(intro);
  }

  /* Seeking: the one order position is fine, a second one does not exist. */
  CHECK(vantrel_seek_order(p, 0) == 0 && vantrel_seek_order(p, 1) == -1, "seek");

  /* Where the song is straight after opening, a restart and a seek, before anything is rendered:
     row 0 of order 0 at speed 6 and 125 BPM, no time gone; after a seek 1.5 rows in, row 1 and
     5292 x 1.5 = 7938 frames in time. */
  vantrel_restart(p);
  vantrel_get_position(p, &at);
  CHECK(at.order == 0 && at.pattern == 0 && at.row == 0 && at.rows == 4 && at.speed == 6 && at.bpm == 125 &&
            at.frame == 0 && at.seconds == 0.0,
        "after a restart: order %d pattern %d row %d/%d speed %d bpm %d frame %lld seconds %f", at.order, at.pattern,
        at.row, at.rows, at.speed, at.bpm, (long long)at.frame, at.seconds);
  CHECK(vantrel_seek_seconds(p, 7938.0 / 44100.0) == 0, "seek by time");
  vantrel_get_position(p, &at);
  CHECK(at.row == 1 && fabs(at.seconds - 7938.0 / 44100.0) < 1e-9, "after a seek by time: row %d at %f", at.row,
        at.seconds);
  /* What follows is the render from the start, from there on. */
  {
    short* tail = (short*)malloc(sizeof(short) * 2 * 1000);
    CHECK(tail != NULL && vantrel_render_s16(p, tail, 1000) == 1000, "render after the seek");
    vantrel_restart(p);
    frames = renderAll(p, pcm, capacity);
    CHECK(frames > 7938 + 1000 && tail != NULL && memcmp(tail, pcm + 2 * 7938, sizeof(short) * 2 * 1000) == 0,
          "the seek lands where rendering from the start is");
    free(tail);
  }
  CHECK(vantrel_seek_seconds(p, 4 * 5292 / 44100.0 + 0.001) == -1 && vantrel_seek_seconds(p, -1.0) == -1,
        "past the end, or before the start");

  /* A program built before version 5 calls the function by its old name with its smaller struct:
     only the fields up to `frame` are written. */
  {
    struct {
      int fields[6];
      int64_t frame;
      unsigned char after[8];
    } old;
    memset(&old, 0xAB, sizeof old);
    (vantrel_get_position)(p, (vantrel_position*)(void*)&old);
    vantrel_get_position(p, &at);
    CHECK(old.fields[0] == at.order && old.fields[2] == at.row && old.fields[5] == at.bpm && old.frame == at.frame,
          "the old call's fields: row %d, frame %lld", old.fields[2], (long long)old.frame);
    CHECK(old.after[0] == 0xAB && old.after[7] == 0xAB, "the old call wrote past its struct");
  }

  /* The pattern data as the module holds it: the note at row 0 of channel 0, nothing beside it. */
  {
    vantrel_cell cell;
    CHECK(vantrel_order_pattern(p, 0) == 0 && vantrel_order_pattern(p, 1) == -1, "order 0 plays pattern 0");
    CHECK(vantrel_pattern_rows(p, 0) == 4 && vantrel_pattern_rows(p, 1) == -1, "pattern 0 has 4 rows");
    CHECK(vantrel_get_cell(p, 0, 0, 0, &cell) == 0 && cell.note == 49 && cell.instrument == 1 && cell.volume == 0 &&
              cell.effect == 0 && cell.parameter == 0,
          "C-4 with instrument 1: note %d instrument %d", cell.note, cell.instrument);
    CHECK(vantrel_get_cell(p, 0, 0, 1, &cell) == 0 && cell.note == 0 && cell.instrument == 0, "channel 1 is empty");
    CHECK(vantrel_get_cell(p, 0, 4, 0, &cell) == -1 && vantrel_get_cell(p, 0, 0, 2, &cell) == -1 &&
              vantrel_get_cell(p, 1, 0, 0, &cell) == -1 && vantrel_get_cell(p, 0, 0, 0, NULL) == -1,
          "outside the song");
  }

  /* A channel's volume: the silent channel 1 at 0 changes nothing; channel 0 at 0 silences the song
     past the ramp at its start; back at 1.0 the output is as it was. */
  CHECK(vantrel_set_channel_volume(p, 0, 0.0f) == 0 && vantrel_set_channel_volume(p, 1, 0.0f) == 0, "volume 0");
  CHECK(vantrel_set_channel_volume(p, 2, 0.5f) == -1 && vantrel_set_channel_volume(p, 0, 1.5f) == -1,
        "no third channel, no volume above 1");
  vantrel_restart(p);
  frames = renderAll(p, pcm, capacity);
  peak = 0;
  for (i = 2 * 256; i < 2 * frames; ++i) peak = abs(pcm[i]) > peak ? abs(pcm[i]) : peak;
  CHECK(peak == 0, "channel volumes 0: peak %d", peak);
  vantrel_set_channel_volume(p, 0, 1.0f);
  vantrel_set_channel_volume(p, 1, 1.0f);
  vantrel_free(p);

  /* Failures come back with their reason. */
  CHECK(vantrel_open_memory("not a module", 12, 44100, why, sizeof why) == NULL, "junk opened");
  CHECK(strcmp(why, "not an XM module") == 0, "junk: %s", why);
  CHECK(vantrel_open_memory(m.bytes, m.size, 100, why, sizeof why) == NULL, "rate 100 opened");
  CHECK(strstr(why, "100 Hz") != NULL, "rate: %s", why);
  CHECK(vantrel_open_file("/nonexistent/song.xm", 44100, why, sizeof why) == NULL, "missing file opened");
  CHECK(strcmp(why, "No such file or directory") == 0, "missing file: %s", why);
  CHECK(vantrel_open_memory(m.bytes, 40, 44100, NULL, 0) == NULL, "a cut header opens, or the NULL error buffer hurt");
  CHECK(vantrel_open_memory_as(m.bytes, 40, 44100, VANTREL_PROFILE_TRACKER, why, sizeof why) == NULL &&
            strstr(why, "file ends inside its header") != NULL,
        "a cut header fails for the trackers too: %s", why);
  CHECK(vantrel_open_memory_as(m.bytes, m.size, 44100, 5, why, sizeof why) == NULL, "unknown profile opened");
  vantrel_free(NULL);

  /* How a module is read follows the profile. A whole module reads the same either way, without a
     word; the same module cut two bytes into its pattern data plays its first note for the trackers
     (who say what they recovered) and fails for the intro. */
  p = vantrel_open_memory_as(m.bytes, m.size, 44100, VANTREL_PROFILE_INTRO, why, sizeof why);
  CHECK(p != NULL && strcmp(vantrel_load_warnings(p), "") == 0, "a whole module for the intro: %s", why);
  vantrel_free(p);
  m.size = 336 + 9 + 3; /* header, pattern header, the first note's three bytes */
  CHECK(vantrel_open_memory_as(m.bytes, m.size, 44100, VANTREL_PROFILE_INTRO, why, sizeof why) == NULL,
        "the intro's reading took a cut module");
  CHECK(strcmp(why, "file ends inside pattern 0") == 0, "cut module for the intro: %s", why);
  p = vantrel_open_memory(m.bytes, m.size, 44100, why, sizeof why);
  CHECK(p != NULL, "a cut module for the trackers: %s", why);
  if (p != NULL) {
    CHECK(strstr(vantrel_load_warnings(p), "file ends inside pattern 0 at row 0 of 4") != NULL, "warnings \"%s\"",
          vantrel_load_warnings(p));
    CHECK(strchr(vantrel_load_warnings(p), '\n') == NULL, "one line");
    CHECK(vantrel_song_frames(p) == 4 * 5292, "the pattern keeps its rows: %lld", (long long)vantrel_song_frames(p));
    CHECK(vantrel_set_option(p, VANTREL_OPTION_PROFILE, VANTREL_PROFILE_INTRO) == -1,
          "the intro profile took a module its reading refuses");
    CHECK(vantrel_set_option(p, VANTREL_OPTION_PROFILE, VANTREL_PROFILE_TRACKER) == 0, "tracker profile again");
    CHECK(strstr(vantrel_load_warnings(p), "file ends inside pattern 0") != NULL, "warnings after re-reading");
    vantrel_free(p);
  }
  CHECK(strcmp(vantrel_load_warnings(NULL), "") == 0, "no player, no warnings");

  /* Added in version 6: the API version as built, the probe (the whole module for either reading;
     cut before its patterns, the trackers' reading only), the clip count. */
  CHECK(vantrel_api_version() == VANTREL_API_VERSION, "API version %d, header %d", vantrel_api_version(),
        VANTREL_API_VERSION);
  buildModule(&m);
  CHECK(vantrel_probe(m.bytes, m.size) == VANTREL_PROBE_XM, "probe of the module: %d", vantrel_probe(m.bytes, m.size));
  CHECK(vantrel_probe(m.bytes, VANTREL_PROBE_SIZE) == VANTREL_PROBE_XM, "probe of its first bytes");
  CHECK(vantrel_probe(m.bytes, 200) == VANTREL_PROBE_XM_TRACKER, "probe of a file cut before its patterns");
  CHECK(vantrel_probe("not a module", 12) == VANTREL_PROBE_NOT_XM, "probe of junk");
  CHECK(vantrel_probe(NULL, 0) == VANTREL_PROBE_NOT_XM, "probe of nothing");
  CHECK(vantrel_clipped_values(NULL, NULL) == -1, "clip count without a player");

  if (failures == 0) printf("capi: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
