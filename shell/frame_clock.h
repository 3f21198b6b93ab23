// Virtual time for headless runs: 16 ms per rendered frame (the loop's frame period), from 0. The
// frame loop advances it; a silent device's position follows it, so the music keeps step with the
// frames however fast they are rendered.
#pragma once

#include <cstdint>

constexpr uint32_t kFrameClockStep = 16;
extern uint32_t frameClock;
uint32_t FrameClockMilliseconds();
