#include "player/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantrel {

bool sourceComplete(const ModuleSource& s) {
  return s.open != nullptr && s.close != nullptr && s.read != nullptr && s.seek != nullptr && s.tell != nullptr;
}

ModuleStream* streamOpen(const ModuleSource& source, const char* name) {
  if (!sourceComplete(source)) return nullptr;
  auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
  if (stream == nullptr) return nullptr;
  stream->source = source;
  stream->handle = source.open(name);
  if (stream->handle == nullptr) {
    const int why = errno;
    std::free(stream);
    errno = why;
    return nullptr;
  }
  return stream;
}

void streamClose(ModuleStream* stream) {
  if (stream == nullptr) return;
  stream->source.close(stream->handle);
  std::free(stream);
}

int32_t streamRead(void* destination, int32_t count, ModuleStream* stream) {
  if (stream == nullptr) return 0;
  return stream->source.read(destination, count, stream->handle);
}

void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin) {
  if (stream == nullptr) return;
  stream->source.seek(stream->handle, offset, static_cast<uint8_t>(origin));
}

int32_t streamTell(ModuleStream* stream) {
  if (stream == nullptr) return 0;
  return stream->source.tell(stream->handle);
}

int32_t cursorRead(ByteCursor* s, void* destination, int32_t count) {
  if (s == nullptr || count <= 0) return 0;
  // 64-bit sum: a count near 2^31 must not wrap past the end test.
  if (static_cast<int64_t>(s->position) + count >= s->size) count = s->size - s->position;
  if (count <= 0 || s->base == nullptr) return 0;
  std::memcpy(destination, s->base + s->position, static_cast<size_t>(count));
  s->position += count;
  return count;
}

void cursorSeek(ByteCursor* s, int32_t offset, uint8_t origin) {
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

// ---- File source ----

namespace {

struct FileStream {
  std::FILE* file;
  int32_t size;
  int32_t position;
};

}  // namespace

void* fileOpen(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    // Windows refuses to open a folder with "permission denied": it is named for what it is there
    // too.
    const int reason = errno;
    struct stat info {};
    errno = reason == EACCES && stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : reason;
    return nullptr;
  }
  // A folder opens on some systems; it reads as nothing and is better refused by name.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || size > INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    errno = size > INT32_MAX ? EFBIG : EIO;
    return nullptr;
  }
  auto* s = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
  if (s == nullptr) {
    std::fclose(file);
    errno = ENOMEM;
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
  ByteCursor cursor{s->size, s->position, nullptr};
  cursorSeek(&cursor, offset, origin);
  s->position = cursor.position;
}

int32_t fileTell(void* handle) {
  auto* s = static_cast<FileStream*>(handle);
  return s == nullptr ? 0 : s->position;
}

ModuleSource fileSource() { return ModuleSource{fileOpen, fileClose, fileRead, fileSeek, fileTell}; }

// ---- Memory streams ----

namespace {

void memoryClose(void* handle) { std::free(handle); }

int32_t memoryRead(void* destination, int32_t count, void* handle) {
  return cursorRead(static_cast<ByteCursor*>(handle), destination, count);
}

void memorySeek(void* handle, int32_t offset, uint8_t origin) {
  cursorSeek(static_cast<ByteCursor*>(handle), offset, origin);
}

int32_t memoryTell(void* handle) { return static_cast<ByteCursor*>(handle)->position; }

// Never called: a memory stream is made open.
void* memoryOpen(const char*) { return nullptr; }

}  // namespace

ModuleStream* memoryStreamOpen(const void* data, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto* cursor = static_cast<ByteCursor*>(std::calloc(1, sizeof(ByteCursor)));
  auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
  if (cursor == nullptr || stream == nullptr) {
    std::free(cursor);
    std::free(stream);
    return nullptr;
  }
  cursor->base = static_cast<const unsigned char*>(data);
  cursor->size = data != nullptr ? static_cast<int32_t>(size) : 0;
  stream->source = ModuleSource{memoryOpen, memoryClose, memoryRead, memorySeek, memoryTell};
  stream->handle = cursor;
  return stream;
}

}  // namespace vantrel
