/* A tiny embedder, built against an installed tree: renders a module once through at 44.1 kHz and
   writes its 16-bit stereo frames (little-endian, no header) to a file. */
#include <stdint.h>
#include <stdio.h>

#include <vantrel/vantrel.h>

int main(int argc, char** argv) {
  char why[256];
  int16_t pcm[2 * 4096];
  size_t n;
  FILE* out;
  vantrel_player* player;
  if (argc != 3) {
    fprintf(stderr, "usage: render_raw MODULE.xm OUT.raw\n");
    return 2;
  }
  player = vantrel_open_file(argv[1], 44100, why, sizeof why);
  if (player == NULL) {
    fprintf(stderr, "render_raw: %s: %s\n", argv[1], why);
    return 1;
  }
  out = fopen(argv[2], "wb");
  if (out == NULL) {
    vantrel_free(player);
    return 1;
  }
  while ((n = vantrel_render_s16(player, pcm, 4096)) > 0) {
    size_t i;
    for (i = 0; i < 2 * n; ++i) {
      const uint16_t v = (uint16_t)pcm[i];
      fputc(v & 0xFF, out);
      fputc(v >> 8, out);
    }
  }
  vantrel_free(player);
  return fclose(out) == 0 ? 0 : 1;
}
