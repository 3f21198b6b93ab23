// Where module bytes come from. The loader never opens files or resources itself: it reads through
// a ModuleStream, which calls the five callbacks of the ModuleSource it was opened with. The player
// brings a source over files and streams over memory; a program may bring its own (the intro
// serves its linked module through one).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel {

using ModuleOpen = void* (*)(const char* name);                       // null: failure
using ModuleClose = void (*)(void* handle);
using ModuleRead = int32_t (*)(void* destination, int32_t count, void* handle);  // bytes copied
using ModuleSeek = void (*)(void* handle, int32_t offset, uint8_t origin);  // 0 start, 1 current, 2 end
using ModuleTell = int32_t (*)(void* handle);

// The five callbacks of one source.
struct ModuleSource {
  ModuleOpen open;
  ModuleClose close;
  ModuleRead read;
  ModuleSeek seek;
  ModuleTell tell;
};

// True when all five callbacks are set.
bool sourceComplete(const ModuleSource& source);

// One open module, as the loader sees it: the source's callbacks and the handle its open gave.
struct ModuleStream {
  ModuleSource source;
  void* handle;
};

ModuleStream* streamOpen(const ModuleSource& source, const char* name);  // null when the source is
                                                                          // incomplete or its open fails
void streamClose(ModuleStream* stream);      // a null stream is ignored
int32_t streamRead(void* destination, int32_t count, ModuleStream* stream);  // 0 for a null stream
void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin);
int32_t streamTell(ModuleStream* stream);    // 0 for a null stream

// A read cursor over a block of bytes, with the rules every source keeps: a read that would pass
// the end is shortened, a seek stays within 0..size (origin 0 from the start, 1 from the current
// position, 2 to the end whatever the offset; any other origin does not move).
struct ByteCursor {
  int32_t size;
  int32_t position;
  const unsigned char* base;
};
int32_t cursorRead(ByteCursor* cursor, void* destination, int32_t count);
void cursorSeek(ByteCursor* cursor, int32_t offset, uint8_t origin);

// A source over files: open takes a path and opens it read-only; open fails (null, with errno
// saying why) when the file cannot be opened, is not a regular file, or is 2 GiB or larger.
void* fileOpen(const char* path);
void fileClose(void* handle);
int32_t fileRead(void* destination, int32_t count, void* handle);
void fileSeek(void* handle, int32_t offset, uint8_t origin);
int32_t fileTell(void* handle);
ModuleSource fileSource();

// A stream over one block of memory (not copied; it must outlive the stream). Null when the block
// is 2 GiB or larger or memory runs out.
ModuleStream* memoryStreamOpen(const void* data, size_t size);

}  // namespace vantrel
