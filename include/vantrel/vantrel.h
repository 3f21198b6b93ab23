/* vantrel.h: Vantrel's module player, for embedding: XM modules rendered to PCM.
 *
 *   char why[256];
 *   vantrel_player* p = vantrel_open_file("song.xm", 44100, why, sizeof why);
 *   if (p == NULL) { fprintf(stderr, "%s\n", why); return 1; }
 *   int16_t pcm[2 * 4096];
 *   size_t n;
 *   while ((n = vantrel_render_s16(p, pcm, 4096)) > 0) fwrite(pcm, 4, n, out);
 *   vantrel_free(p);
 *
 * Frames are stereo, left first, at the rate the player was opened with. By default a song is
 * rendered once through (up to the first row it comes back to) and rendering then returns fewer
 * frames than asked for, then 0; VANTREL_OPTION_LOOPS asks for more.
 *
 * Conventions:
 *  1. A vantrel_player is opaque: one song and everything needed to render it, from an open call to
 *     vantrel_free. Every call takes a NULL player and then does nothing, returning 0 (frames,
 *     channels, rate), -1, NULL or "" as its failure; vantrel_free(NULL) does nothing.
 *  2. Strings the library returns belong to it; never free them. Those of a player (names,
 *     warnings) live until vantrel_free, or until the module is read again for another profile
 *     (at the vantrel_restart or seek after VANTREL_OPTION_PROFILE is set); vantrel_version's for
 *     ever. Errors are copied into the caller's buffer.
 *  3. Threads: players share nothing, so different players may be used at once on different
 *     threads; one player is used by one thread at a time (the caller locks if several share it).
 *     The open calls, vantrel_probe, vantrel_version and vantrel_api_version may run on any
 *     thread at any time. The library starts no threads of its own.
 *  4. A call that returns int, for something that can be refused, returns 0 when done and -1 when
 *     refused: an unknown option, a value out of range, a channel, position, pattern, instrument
 *     or sample the module does not have. A refused call changes nothing. Counts and lengths use
 *     -1 for "none" or "not known" in the same way.
 *  5. Versions: the library is version A.B.C, one number for the whole project. A is the shared
 *     library's SONAME (libvantrel.so.A), raised only when a program built against an older header
 *     could no longer run; B is VANTREL_API_VERSION, raised whenever a call, option or field is
 *     added (each says in which version it came); C counts releases that change neither. So
 *     libvantrel.so.1.6.0 is API version 6 with SONAME libvantrel.so.1; vantrel_api_version says
 *     which API the library a program runs with was built with.
 */
#ifndef VANTREL_VANTREL_H
#define VANTREL_VANTREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VANTREL_API_VERSION 6

/* Only these functions are exported from the shared library. */
#if defined(_WIN32)
#define VANTREL_API
#elif defined(__GNUC__)
#define VANTREL_API __attribute__((visibility("default")))
#else
#define VANTREL_API
#endif

typedef struct vantrel_player vantrel_player;

/* Playback profiles: how closely effects, envelopes, panning and volumes follow the trackers. */
enum {
  VANTREL_PROFILE_TRACKER = 0, /* as the trackers play XM modules (the default) */
  VANTREL_PROFILE_INTRO = 1    /* the intro's own player, bit for bit */
};

/* Options for vantrel_set_option. */
enum {
  /* One of the VANTREL_PROFILE_ values; takes effect from the next vantrel_restart (or at once
     before the first frame is rendered). The module is read again the way the profile reads it:
     -1, with the profile left as it was, when the intro profile's reading refuses it. */
  VANTREL_OPTION_PROFILE = 1,
  /* Times the song is played through: 1 (the default) and up; 0 plays on for ever. */
  VANTREL_OPTION_LOOPS = 2,
  /* Gain on the mix in millibels (hundredths of a decibel), -10000 .. 2400; 0 (the default)
     leaves the output exactly as mixed. Takes effect from the next block rendered. */
  VANTREL_OPTION_GAIN_MILLIBEL = 3,
  /* Stereo separation in percent, 0 (mono: both sides the average) .. 200; 100 (the default)
     leaves the output exactly as mixed. Takes effect from the next block rendered. */
  VANTREL_OPTION_STEREO_SEPARATION = 4,
  /* How the tracker profile reads its samples between their frames: one of the
     VANTREL_INTERPOLATION_ values, VANTREL_INTERPOLATION_LINEAR by default. The intro profile
     keeps the intro's own mixer (linear, in double precision) whatever this says. Takes effect
     from the next block rendered. Added in version 5. */
  VANTREL_OPTION_INTERPOLATION = 5
};

/* Values of VANTREL_OPTION_INTERPOLATION. */
enum {
  VANTREL_INTERPOLATION_NEAREST = 0, /* the frame nearest the position: the samples' raw, stepped sound */
  VANTREL_INTERPOLATION_LINEAR = 1,  /* a straight line between the two frames around it (the default) */
  VANTREL_INTERPOLATION_CUBIC = 2,   /* a cubic curve (Catmull-Rom) through the four frames around it */
  VANTREL_INTERPOLATION_SINC = 3     /* a windowed sinc over 16 frames or more, band-limited: high notes
                                        do not alias; the cleanest and the most costly */
};

/* What vantrel_count counts. */
enum {
  VANTREL_COUNT_ORDERS = 1,      /* order positions played */
  VANTREL_COUNT_PATTERNS = 2,
  VANTREL_COUNT_INSTRUMENTS = 3,
  VANTREL_COUNT_SAMPLES = 4      /* all instruments' samples together */
};

/* Where the song is, as of the last frame rendered (see vantrel_get_position). */
typedef struct vantrel_position {
  int order;       /* order position, from 0 */
  int pattern;     /* pattern playing */
  int row;         /* row, from 0 */
  int rows;        /* rows in that pattern */
  int speed;       /* ticks per row */
  int bpm;         /* beats per minute */
  int64_t frame;   /* frames rendered so far (since opening or vantrel_restart) */
  double seconds;  /* where that stands in the song as played from its start; added in version 5 */
} vantrel_position;

/* One cell of a pattern as the module holds it. */
typedef struct vantrel_cell {
  uint8_t note;        /* 0 none, 1..96 C-0..B-7, 97 key-off */
  uint8_t instrument;  /* 0 none, 1..128 */
  uint8_t volume;      /* the volume column's byte */
  uint8_t effect;      /* effect type (0..35: 0..9, A..Z) */
  uint8_t parameter;
} vantrel_cell;

/* Opens a module held in memory (the bytes are copied) or a file, for rendering at `rate` frames per
   second (8000 .. 384000) with the tracker profile. NULL on failure, with the reason written to
   `error` (at most error_size bytes, terminated; error may be NULL). */
VANTREL_API vantrel_player* vantrel_open_memory(const void* data, size_t size, int rate, char* error, size_t error_size);
VANTREL_API vantrel_player* vantrel_open_file(const char* path, int rate, char* error, size_t error_size);

/* The same for a profile (one of the VANTREL_PROFILE_ values), which also decides how the module is
   read. The tracker profile reads modules as the trackers do: the layouts FastTracker 2 wrote
   before version 1.04, instruments of up to 32 samples, damaged sample counts and sizes, a file cut
   short as far as it goes (vantrel_load_warnings says what was taken). The intro profile reads as
   the intro does and fails on all of these, with the reason. A file that is not an XM module, or
   whose header is cut short, fails with either. */
VANTREL_API vantrel_player* vantrel_open_memory_as(const void* data, size_t size, int rate, int profile, char* error,
                                                   size_t error_size);
VANTREL_API vantrel_player* vantrel_open_file_as(const char* path, int rate, int profile, char* error,
                                                 size_t error_size);

/* What reading the module took differently from the intro's reading (an older layout, more than 16
   samples to an instrument, a damaged count, a file cut short), in words on one line; "" when
   nothing. Lives as long as the player, or until the profile is changed. */
VANTREL_API const char* vantrel_load_warnings(const vantrel_player* player);

/* Renders up to `frames` stereo frames into `out` (2 × frames values) as 16-bit PCM or as floats
   (1.0 is 16-bit full scale; not clipped). Returns the frames written: `frames`, or fewer once the
   song has been played as often as asked for. */
VANTREL_API size_t vantrel_render_s16(vantrel_player* player, int16_t* out, size_t frames);
VANTREL_API size_t vantrel_render_float(vantrel_player* player, float* out, size_t frames);

/* Starts the song again from its beginning. */
VANTREL_API void vantrel_restart(vantrel_player* player);

/* Sets an option; 0 on success, -1 for an unknown option or a value out of range. */
VANTREL_API int vantrel_set_option(vantrel_player* player, int option, int value);

/* Where the song is: the row of the last frame rendered, with the speed and tempo it plays at
   (straight after opening, vantrel_restart or a seek: the row the next frame starts in, as it will
   play), and `seconds`, where that frame ends in the song as played from its start: the time at
   which the song, played from its start, first plays that point. So the time goes back when the
   song comes round (to that of the row it comes back to), vantrel_seek_seconds(s) sets it to s,
   and vantrel_seek_order(n) to the time the song first reaches position n (0 for a position it
   never reaches from its start, where the time then starts). `size` is the size of the struct the
   caller has (sizeof(vantrel_position)); only that much is written, so programs built against an
   older header get the fields they know. The macro passes the size; the function of that name
   without the macro (called by programs built before version 5, or through its address) writes
   the fields up to `frame` only. Added in version 5: vantrel_get_position_size and `seconds`. */
VANTREL_API void vantrel_get_position_size(const vantrel_player* player, vantrel_position* position, size_t size);
VANTREL_API void(vantrel_get_position)(const vantrel_player* player, vantrel_position* position);
#define vantrel_get_position(player, position) \
  vantrel_get_position_size((player), (position), sizeof(vantrel_position))

/* Frames the song lasts once through at the player's rate (up to the first row it comes back to),
   from its start or from the order position last sought, or -1 when it plays on for more than an
   hour without coming back. Worked out without mixing; does not disturb rendering. */
VANTREL_API int64_t vantrel_song_frames(vantrel_player* player);

/* Mutes (muted != 0) or unmutes a channel, from 0. A muted channel plays on unheard, so unmuting
   brings it back where it would be. 0 on success, -1 for a channel the module does not have. */
VANTREL_API int vantrel_set_channel_mute(vantrel_player* player, int channel, int muted);

/* How loud each channel was over the last block rendered (20 ms or less, up to a block ahead of the
   frames handed out): its peak, both sides added, 1.0 for a full-scale sample at full volume. Writes
   at most `count` values to `levels` and returns how many it wrote. The first call turns metering on
   (it costs a little per frame, and does not change the output); until a block has been rendered
   after it, there is nothing to report (0). Added in version 4. */
VANTREL_API int vantrel_channel_levels(vantrel_player* player, float* levels, int count);

/* Moves playback to row 0 of an order position (from 0), at once (since version 5; before, from
   the next block rendered); the channels play on as they are. The song then counts as played
   through where it would have been coming from its start (at its jump back), and
   vantrel_song_frames measures from here. 0 on success, -1 for a position outside the song. */
VANTREL_API int vantrel_seek_order(vantrel_player* player, int order);

/* Moves playback to `seconds` into the song as played from its start (through its jumps, pattern
   loops and delays), with every channel and voice where it would be there: what is rendered from
   here is, to the bit, what rendering from the start would give from this point on (profile,
   mutes and channel volumes as they are now; a profile chosen since the last restart takes effect
   here, as it would on vantrel_restart). Playback then goes on as from the start: through as many
   times as VANTREL_OPTION_LOOPS asks, counted from the start. Returns 0, or -1 (changing nothing)
   for a negative time or one past the song's end once through (vantrel_song_frames from its
   start; seeking to the end itself, with the song asked for once, leaves nothing to render), or
   past an hour for a song that does not come round within one. The player keeps its state every
   few seconds of the song it renders or passes over, so a seek goes on from the nearest one
   before it: a seek within what was played costs little; a first seek far ahead costs a
   tenth to a quarter of rendering that far. Added in version 5. */
VANTREL_API int vantrel_seek_seconds(vantrel_player* player, double seconds);

/* The pattern data, as the module holds it: the pattern an order position (from 0) plays, the rows
   of a pattern (from 0; a pattern an order names but the file does not hold plays 64 empty rows),
   and one cell of a pattern (row and channel from 0), written to *cell. -1 for an order position,
   pattern, row or channel outside the song (or a NULL cell); vantrel_get_cell returns 0 otherwise.
   Added in version 5. */
VANTREL_API int vantrel_order_pattern(const vantrel_player* player, int order);
VANTREL_API int vantrel_pattern_rows(const vantrel_player* player, int pattern);
VANTREL_API int vantrel_get_cell(const vantrel_player* player, int pattern, int row, int channel, vantrel_cell* cell);

/* A listener's volume for a channel (from 0): 0.0 (silent) .. 1.0 (as the song plays it, the
   default), applied to the channel's notes over the usual short ramp, from the next block
   rendered; it stays as set across restarts and seeks. 0 on success, -1 for a channel the module
   does not have or a volume outside 0.0 .. 1.0. Added in version 5. */
VANTREL_API int vantrel_set_channel_volume(vantrel_player* player, int channel, float volume);

/* The module's name and the tracker that saved it (from its header; control characters replaced),
   and its channel count. */
VANTREL_API const char* vantrel_title(const vantrel_player* player);
VANTREL_API const char* vantrel_tracker(const vantrel_player* player);
VANTREL_API int vantrel_channels(const vantrel_player* player);

/* One of the VANTREL_COUNT_ values; -1 for anything else. */
VANTREL_API int vantrel_count(const vantrel_player* player, int what);

/* An instrument's name and sample count, and a sample's name (instruments and samples from 0);
   NULL and -1 for ones the module does not have. The texts live as long as the player. */
VANTREL_API const char* vantrel_instrument_name(const vantrel_player* player, int instrument);
VANTREL_API int vantrel_instrument_samples(const vantrel_player* player, int instrument);
VANTREL_API const char* vantrel_sample_name(const vantrel_player* player, int instrument, int sample);

/* The library's version, "A.B.C" (see the conventions above), e.g. "1.6.0". */
VANTREL_API const char* vantrel_version(void);

/* The API version the library was built with: VANTREL_API_VERSION of its header. A program built
   against a newer header than the library it runs with finds it lower than its own
   VANTREL_API_VERSION, and must not call what came later. Added in version 6. */
VANTREL_API int vantrel_api_version(void);

/* What vantrel_probe finds. */
enum {
  VANTREL_PROBE_NOT_XM = 0,     /* not an XM module the player reads: another format, more than
                                   32 channels, or its header or order table cut short */
  VANTREL_PROBE_XM = 1,         /* an XM module both profiles read, as far as its first bytes tell */
  VANTREL_PROBE_XM_TRACKER = 2  /* an XM module only the tracker profile reads: a layout FastTracker 2
                                   wrote before version 1.04, or a file cut short before its patterns */
};

/* Bytes vantrel_probe reads at most: the header with its order table. */
#define VANTREL_PROBE_SIZE 336

/* Tells from a module's first bytes, without loading it, whether the player reads it and which
   reading it needs: one of the VANTREL_PROBE_ values. Give it the first VANTREL_PROBE_SIZE bytes,
   or the whole file when it is shorter (fewer are taken for the whole file). What lies further on
   shows only when the module is opened: a module the probe passes may still fail to load (a
   damaged instrument), or need the tracker profile's reading (vantrel_load_warnings says why).
   data may be NULL when size is 0. Added in version 6. */
VANTREL_API int vantrel_probe(const void* data, size_t size);

/* Values vantrel_render_s16 had to clip to the 16-bit range since the player was opened (a frame's
   left and right count as two), and in *peak (when peak is not NULL) the highest level among all
   the values it handed out, before clipping: 1.0 is full scale, so above 1.0 when anything was
   clipped. VANTREL_OPTION_GAIN_MILLIBEL lowers both. Floats (vantrel_render_float) are not
   clipped and not counted. -1 (and a peak of 0) for a NULL player. Added in version 6. */
VANTREL_API int64_t vantrel_clipped_values(const vantrel_player* player, double* peak);

/* The rate the player renders at. */
VANTREL_API int vantrel_rate(const vantrel_player* player);

VANTREL_API void vantrel_free(vantrel_player* player);

#ifdef __cplusplus
}
#endif

#endif
