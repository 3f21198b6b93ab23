// Where module bytes come from. The player never opens files or resources itself: the loader reads
// through a ModuleStream, which calls the five callbacks of the installed ModuleSource. The program
// installs the resource-backed source (the linked "TRACK"/"XM" module, whatever the name asked for);
// command-line tools install the file source, tests and fuzzers the memory source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

using ModuleOpen = void* (*)(const char* name);                       // null: failure
using ModuleClose = void (*)(void* handle);
using ModuleRead = int32_t (*)(void* destination, int32_t count, void* handle);  // bytes copied
using ModuleSeek = void (*)(void* handle, int32_t offset, uint8_t origin);  // 0 start, 1 current, 2 end
using ModuleTell = int32_t (*)(void* handle);

// The installed callbacks: either all five are set or none is.
struct ModuleSource {
  ModuleOpen open;
  ModuleClose close;
  ModuleRead read;
  ModuleSeek seek;
  ModuleTell tell;
};

extern ModuleSource moduleSource;

// Installs the five callbacks; if any one is null, all five slots are emptied instead.
void setModuleSource(ModuleOpen open, ModuleClose close, ModuleRead read, ModuleSeek seek, ModuleTell tell);

// True when all five slots are filled.
bool moduleSourceComplete();

// One open module, as the loader sees it.
struct ModuleStream {
  void* handle;
};

ModuleStream* streamOpen(const char* name);  // null when the source is empty or its open fails
void streamClose(ModuleStream* stream);      // a null stream is ignored
int32_t streamRead(void* destination, int32_t count, ModuleStream* stream);  // 0 for a null stream
void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin);
int32_t streamTell(ModuleStream* stream);    // 0 for a null stream

// The resource-backed source: serves the linked module ("TRACK", type "XM") whatever the name.
// Open never fails; a missing resource gives an empty stream. The handle is a ResourceStream.
void* resourceOpen(const char* name);
void resourceClose(void* handle);
int32_t resourceRead(void* destination, int32_t count, void* handle);
void resourceSeek(void* handle, int32_t offset, uint8_t origin);
int32_t resourceTell(void* handle);

// A source over files: open takes a path and opens it read-only; open fails (null) when the file
// cannot be opened or is 2 GiB or larger. Reads, seeks and tells behave as the resource source's.
void* fileOpen(const char* path);
void fileClose(void* handle);
int32_t fileRead(void* destination, int32_t count, void* handle);
void fileSeek(void* handle, int32_t offset, uint8_t origin);
int32_t fileTell(void* handle);

// A source over one block of memory (not copied; it must outlive every stream opened on it).
// setMemoryModule picks the block; memoryOpen ignores the name and serves that block, failing
// (null) when no block is set or it is 2 GiB or larger.
void setMemoryModule(const void* data, size_t size);
void* memoryOpen(const char* name);
void memoryClose(void* handle);
int32_t memoryRead(void* destination, int32_t count, void* handle);
void memorySeek(void* handle, int32_t offset, uint8_t origin);
int32_t memoryTell(void* handle);

// Shorthands that install one of the three sources.
void useResourceSource();
void useFileSource();
void useMemorySource(const void* data, size_t size);
