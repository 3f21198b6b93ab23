#include "player/builtin/resource_source.h"

#include <cstdlib>

#include "resources/resources.h"

namespace vantrel {

namespace {

// The linked bytes are read with the same cursor rules as any other source.
template <typename Operation>
auto withCursor(ResourceStream* s, Operation operation) {
  ByteCursor cursor{s->size, s->position, s->base};
  const auto result = operation(&cursor);
  s->position = cursor.position;
  return result;
}

}  // namespace

void* resourceOpen(const char* name) {
  (void)name;  // there is only one module: the linked one
  resources::Resource r;
  if (!resources::FindNamed("TRACK", "XM", &r)) r = resources::Resource{};
  auto* s = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
  if (s == nullptr) return nullptr;
  s->base = r.data;
  s->size = r.data != nullptr && r.size > 0 ? r.size : 0;
  return s;
}

void resourceClose(void* handle) { std::free(handle); }

int32_t resourceRead(void* destination, int32_t count, void* handle) {
  auto* s = static_cast<ResourceStream*>(handle);
  if (s == nullptr) return 0;
  return withCursor(s, [&](ByteCursor* c) { return cursorRead(c, destination, count); });
}

void resourceSeek(void* handle, int32_t offset, uint8_t origin) {
  auto* s = static_cast<ResourceStream*>(handle);
  if (s == nullptr) return;
  withCursor(s, [&](ByteCursor* c) {
    cursorSeek(c, offset, origin);
    return 0;
  });
}

int32_t resourceTell(void* handle) {
  auto* s = static_cast<ResourceStream*>(handle);
  return s == nullptr ? 0 : s->position;
}

ModuleSource resourceSource() {
  return ModuleSource{resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell};
}

}  // namespace vantrel
