// Program-wide picture geometry, shared by the shell, the timeline and the effects.
#pragma once

#include <cstdint>

inline int32_t screenWidth = 640;
inline int32_t screenHeight = 480;
inline int32_t screenBitsPerPixel = 16;
inline int32_t logoY = 40;
inline int32_t logoWidth = 640;
inline int32_t logoHeight = 122;
