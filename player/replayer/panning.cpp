// Panning: set panning (8, volume column Cx) and the slides (P, volume column Dx and Ex). 128 is
// the centre; which side 255 is, the voice update decides.
#include <cstdint>

#include "player/replayer/effects.h"

namespace vantrel {

void setPanning(Channel& channel, int panning) {
  channel.panning = panning;
  channel.updateFlags |= panningChanged;
}

void rememberPanningSlide(Channel& channel, int parameter) {
  if (parameter != 0) {
    channel.panningSlide = static_cast<uint8_t>(parameter);
    channel.updateFlags |= panningChanged;
  }
}

void panningSlide(Channel& channel) {
  const int up = highNibble(channel.panningSlide);
  const int down = lowNibble(channel.panningSlide);
  if (up != 0) {
    channel.panning += up;
    if (channel.panning > 255) channel.panning = 255;
  } else if (down != 0) {
    channel.panning -= down;
    if (channel.panning < 0) channel.panning = 0;
  }
  channel.updateFlags |= panningChanged;
}

void columnPanningSlide(Channel& channel, const PlaybackProfile& profile, int delta) {
  channel.panning += delta;
  if (profile.volumeColumnPanningSlidesClamp) {
    if (channel.panning < 0) channel.panning = 0;
    if (channel.panning > 255) channel.panning = 255;
  }
  channel.updateFlags |= panningChanged;
}

void columnPanningSlideOnRow(Channel& channel, const PlaybackProfile& profile, int delta) {
  if (profile.volumeColumnSlidesOnTickZero) columnPanningSlide(channel, profile, delta);
}

}  // namespace vantrel
