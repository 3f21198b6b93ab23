// The module source of a program that carries its music inside itself: it serves the linked module
// ("TRACK", type "XM") whatever the name asked for. Open never fails; a missing resource gives an
// empty stream. The handle is a ResourceStream over the linked bytes.
#pragma once

#include <cstdint>

#include "player/source.h"

namespace vantrel {

void* resourceOpen(const char* name);
void resourceClose(void* handle);
int32_t resourceRead(void* destination, int32_t count, void* handle);
void resourceSeek(void* handle, int32_t offset, uint8_t origin);
int32_t resourceTell(void* handle);

// The five together.
ModuleSource resourceSource();

}  // namespace vantrel
