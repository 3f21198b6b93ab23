#include "resources/resources.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "resources/table.h"

namespace resources {
namespace {

const Entry* Find(EntryKind kind, int number) {
  for (int i = 0; i < kEntryCount; ++i) {
    if (kEntries[i].kind == kind && kEntries[i].number == number) return &kEntries[i];
  }
  return nullptr;
}

bool Fill(const Entry* entry, Resource* out) {
  if (entry == nullptr || out == nullptr) return false;
  out->data = entry->data;
  out->size = entry->size;
  return true;
}

}  // namespace

bool FindNamed(const char* name, const char* type, Resource* out) {
  if (name == nullptr || type == nullptr) return false;
  for (int i = 0; i < kEntryCount; ++i) {
    const Entry& e = kEntries[i];
    // Resource names and types are matched without regard to case, as resource compilers do.
    if (e.kind == EntryKind::Named && strcasecmp(e.name, name) == 0 && strcasecmp(e.type, type) == 0) {
      return Fill(&e, out);
    }
  }
  return false;
}

bool FindBitmap(int number, Resource* out) { return Fill(Find(EntryKind::Bitmap, number), out); }

bool FindBitmap(const char* name, Resource* out) {
  if (name == nullptr || name[0] != '#' || name[1] == '\0') return false;
  char* end = nullptr;
  const long number = std::strtol(name + 1, &end, 10);
  if (*end != '\0' || number <= 0 || number > 65535) return false;
  return FindBitmap(static_cast<int>(number), out);
}

int LoadString(int number, char* buffer, int bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  buffer[0] = '\0';
  const Entry* entry = Find(EntryKind::String, number);
  if (entry == nullptr) return 0;
  int length = entry->size;
  if (length > bufferSize - 1) length = bufferSize - 1;
  std::memcpy(buffer, entry->data, static_cast<std::size_t>(length));
  buffer[length] = '\0';
  return length;
}

}  // namespace resources
