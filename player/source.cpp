#include "player/source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ModuleSource moduleSource{};

void setModuleSource(ModuleOpen open, ModuleClose close, ModuleRead read, ModuleSeek seek, ModuleTell tell) {
  if (open == nullptr || close == nullptr || read == nullptr || seek == nullptr || tell == nullptr) {
    moduleSource = ModuleSource{};
    return;
  }
  moduleSource = ModuleSource{open, close, read, seek, tell};
}

bool moduleSourceComplete() {
  return moduleSource.open != nullptr && moduleSource.close != nullptr && moduleSource.read != nullptr &&
         moduleSource.seek != nullptr && moduleSource.tell != nullptr;
}

ModuleStream* streamOpen(const char* name) {
  if (!moduleSourceComplete()) return nullptr;
  auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
  if (stream == nullptr) return nullptr;
  stream->handle = moduleSource.open(name);
  if (stream->handle == nullptr) {
    std::free(stream);
    return nullptr;
  }
  return stream;
}

void streamClose(ModuleStream* stream) {
  if (stream == nullptr) return;
  if (moduleSource.close != nullptr) moduleSource.close(stream->handle);
  std::free(stream);
}

int32_t streamRead(void* destination, int32_t count, ModuleStream* stream) {
  if (stream == nullptr || moduleSource.read == nullptr) return 0;
  return moduleSource.read(destination, count, stream->handle);
}

void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin) {
  if (stream == nullptr || moduleSource.seek == nullptr) return;
  moduleSource.seek(stream->handle, offset, static_cast<uint8_t>(origin));
}

int32_t streamTell(ModuleStream* stream) {
  if (stream == nullptr || moduleSource.tell == nullptr) return 0;
  return moduleSource.tell(stream->handle);
}

namespace {

// The cursor rules shared by every source: reads stop at the end, seeks stay within 0..size.

int32_t cursorRead(ResourceStream* s, void* destination, int32_t count) {
  if (s == nullptr || count <= 0) return 0;
  // 64-bit sum: a count near 2^31 must not wrap past the end test.
  if (static_cast<int64_t>(s->position) + count >= s->size) count = s->size - s->position;
  if (count <= 0 || s->base == nullptr) return 0;
  std::memcpy(destination, s->base + s->position, static_cast<size_t>(count));
  s->position += count;
  return count;
}

void cursorSeek(ResourceStream* s, int32_t offset, uint8_t origin) {
  if (s == nullptr) return;
  int64_t position = s->position;
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = s->size; break;
    default: break;
  }
  // A negative position would let the next read copy bytes from before the data.
  if (position < 0) position = 0;
  if (position > s->size) position = s->size;
  s->position = static_cast<int32_t>(position);
}

int32_t cursorTell(const ResourceStream* s) { return s == nullptr ? 0 : s->position; }

ResourceStream* newCursor(const unsigned char* base, int32_t size) {
  auto* s = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
  if (s == nullptr) return nullptr;
  s->base = base;
  s->size = base != nullptr ? size : 0;
  return s;
}

}  // namespace

// ---- Resource-backed source ----

void* resourceOpen(const char* name) {
  (void)name;  // there is only one module: the linked one
  resources::Resource r;
  if (!resources::FindNamed("TRACK", "XM", &r)) r = resources::Resource{};
  return newCursor(r.data, r.size > 0 ? r.size : 0);
}

void resourceClose(void* handle) { std::free(handle); }

int32_t resourceRead(void* destination, int32_t count, void* handle) {
  return cursorRead(static_cast<ResourceStream*>(handle), destination, count);
}

void resourceSeek(void* handle, int32_t offset, uint8_t origin) {
  cursorSeek(static_cast<ResourceStream*>(handle), offset, origin);
}

int32_t resourceTell(void* handle) { return cursorTell(static_cast<ResourceStream*>(handle)); }

// ---- File source ----

namespace {

struct FileStream {
  std::FILE* file;
  int32_t size;
  int32_t position;
};

}  // namespace

void* fileOpen(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || size > INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  auto* s = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
  if (s == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  s->file = file;
  s->size = static_cast<int32_t>(size);
  return s;
}

void fileClose(void* handle) {
  auto* s = static_cast<FileStream*>(handle);
  if (s == nullptr) return;
  std::fclose(s->file);
  std::free(s);
}

int32_t fileRead(void* destination, int32_t count, void* handle) {
  auto* s = static_cast<FileStream*>(handle);
  if (s == nullptr || count <= 0) return 0;
  if (static_cast<int64_t>(s->position) + count >= s->size) count = s->size - s->position;
  if (count <= 0) return 0;
  if (std::fseek(s->file, s->position, SEEK_SET) != 0) return 0;
  const size_t got = std::fread(destination, 1, static_cast<size_t>(count), s->file);
  s->position += static_cast<int32_t>(got);
  return static_cast<int32_t>(got);
}

void fileSeek(void* handle, int32_t offset, uint8_t origin) {
  auto* s = static_cast<FileStream*>(handle);
  if (s == nullptr) return;
  // Same cursor rules as the other sources; the file itself is positioned on each read.
  ResourceStream cursor{s->size, s->position, nullptr};
  cursorSeek(&cursor, offset, origin);
  s->position = cursor.position;
}

int32_t fileTell(void* handle) {
  auto* s = static_cast<FileStream*>(handle);
  return s == nullptr ? 0 : s->position;
}

// ---- Memory source ----

namespace {

const unsigned char* memoryData = nullptr;
size_t memorySize = 0;

}  // namespace

void setMemoryModule(const void* data, size_t size) {
  memoryData = static_cast<const unsigned char*>(data);
  memorySize = data != nullptr ? size : 0;
}

void* memoryOpen(const char* name) {
  (void)name;
  if (memoryData == nullptr || memorySize > static_cast<size_t>(INT32_MAX)) return nullptr;
  return newCursor(memoryData, static_cast<int32_t>(memorySize));
}

void memoryClose(void* handle) { std::free(handle); }

int32_t memoryRead(void* destination, int32_t count, void* handle) {
  return cursorRead(static_cast<ResourceStream*>(handle), destination, count);
}

void memorySeek(void* handle, int32_t offset, uint8_t origin) {
  cursorSeek(static_cast<ResourceStream*>(handle), offset, origin);
}

int32_t memoryTell(void* handle) { return cursorTell(static_cast<ResourceStream*>(handle)); }

void useResourceSource() { setModuleSource(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell); }

void useFileSource() { setModuleSource(fileOpen, fileClose, fileRead, fileSeek, fileTell); }

void useMemorySource(const void* data, size_t size) {
  setMemoryModule(data, size);
  setModuleSource(memoryOpen, memoryClose, memoryRead, memorySeek, memoryTell);
}
