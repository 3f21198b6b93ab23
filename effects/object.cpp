// The object text reader and loader.
#include "effects/object.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <new>

DefinitionReader definitionReader;
ObjectSet objectSet;

// ---------------------------------------------------------------------------------------------
// ResourceReader

ResourceReader::ResourceReader()
    : stream(std::make_unique<ResourceStream>(ResourceStream{0, 0, nullptr})),
      resourceInfo{},
      resourceData(nullptr) {}

ResourceReader::~ResourceReader() = default;

int ResourceReader::Open(const char* name, const char* type) {
  resources::Resource found;
  if (!resources::FindNamed(name, type, &found)) return 0;
  if (found.size < 0 || (found.data == nullptr && found.size > 0)) return 0;
  resourceInfo = found;
  resourceData = found.data;
  stream->base = found.data;
  stream->size = found.size;
  stream->position = 0;
  return 1;
}

int ResourceReader::OpenMemory(const unsigned char* data, int32_t size) {
  if (size < 0 || (data == nullptr && size > 0)) return 0;
  resourceInfo = resources::Resource{data, size};
  resourceData = data;
  stream->base = data;
  stream->size = size;
  stream->position = 0;
  return 1;
}

int32_t ResourceReader::Read(void* destination, int32_t length) {
  if (length <= 0 || stream->position >= stream->size) return 0;
  const int32_t left = stream->size - stream->position;
  if (length > left) length = left;
  std::memcpy(destination, stream->base + stream->position, static_cast<std::size_t>(length));
  stream->position += length;
  return length;
}

int ResourceReader::AtEnd() const { return stream->position == stream->size ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// DefinitionReader

DefinitionReader::DefinitionReader() : fileHandle(-1) {}

DefinitionReader::~DefinitionReader() {
  if (fileHandle != -1) close(fileHandle);
}

int DefinitionReader::OpenResource(const char* name, const char* type) {
  reader = std::make_unique<ResourceReader>();
  return reader->Open(name, type);
}

int DefinitionReader::OpenMemory(const unsigned char* data, int32_t size) {
  reader = std::make_unique<ResourceReader>();
  return reader->OpenMemory(data, size);
}

int32_t DefinitionReader::Remaining() const {
  if (reader == nullptr) return 0;
  return reader->stream->size - reader->stream->position;
}

int DefinitionReader::NextChar() {
  if (reader == nullptr) return 0;
  for (;;) {
    if (reader->AtEnd()) return 0;
    unsigned char c = 0;
    if (reader->Read(&c, 1) == 0) return 0;
    if (std::isspace(c)) continue;
    if (c != '*') return c;
    // A comment runs through the next line feed.
    while (reader->Read(&c, 1) == 1 && c != '\n') {
    }
  }
}

int32_t DefinitionReader::ReadInt() {
  uint32_t sign = 1;
  int c = NextChar();
  if (c == '-') {
    sign = static_cast<uint32_t>(-1);
    c = NextChar();
  }
  // Unsigned arithmetic: an over-long number wraps around in 32 bits instead of overflowing.
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10u + static_cast<uint32_t>(c - '0');
    c = NextChar();
  }
  return static_cast<int32_t>(value * sign);
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// A count read from the text is believable only if it is not negative and the rest of the text
// could describe that many items: every item read from the text takes at least one byte. This
// keeps hostile text from asking for giant allocations.
bool PlausibleCount(int32_t count) { return count >= 0 && count <= definitionReader.Remaining(); }

}  // namespace

void Object3D::Clear() {
  polygons.reset();
  polygonCount = 0;
  vertices.reset();
  vertexCount = 0;
}

int Object3D::Load() {
  Clear();
  const int32_t vertexTotal = definitionReader.ReadInt();
  if (!PlausibleCount(vertexTotal)) return -1;
  std::unique_ptr<Vertex[]> newVertices(new (std::nothrow) Vertex[static_cast<std::size_t>(vertexTotal)]);
  if (newVertices == nullptr) return -1;
  for (int32_t i = 0; i < vertexTotal; ++i) {
    Vertex& v = newVertices[static_cast<std::size_t>(i)];
    v.model.x = definitionReader.ReadInt();
    v.model.y = definitionReader.ReadInt();
    v.model.z = definitionReader.ReadInt();
    v.model.w = 1.0;
  }

  const int32_t polygonTotal = definitionReader.ReadInt();
  if (!PlausibleCount(polygonTotal)) return -1;
  std::unique_ptr<Polygon[]> newPolygons(new (std::nothrow) Polygon[static_cast<std::size_t>(polygonTotal)]);
  if (newPolygons == nullptr) return -1;
  for (int32_t p = 0; p < polygonTotal; ++p) {
    Polygon& polygon = newPolygons[static_cast<std::size_t>(p)];
    const int32_t corners = definitionReader.ReadInt();
    // A polygon cannot have more corners than its object has vertices.
    if (corners < 0 || corners > vertexTotal) return -1;
    // Room for exactly the corners read: with the count bounded by the vertex count this holds
    // every corner the polygon can have.
    polygon.vertices.reset(new (std::nothrow) Vertex*[static_cast<std::size_t>(corners)]);
    if (polygon.vertices == nullptr) return -1;
    polygon.count = corners;
    for (int32_t k = 0; k < corners; ++k) {
      const int32_t index = definitionReader.ReadInt();
      if (index < 0 || index >= vertexTotal) return -1;
      polygon.vertices[static_cast<std::size_t>(k)] = &newVertices[static_cast<std::size_t>(index)];
    }
    polygon.colour = static_cast<uint8_t>(definitionReader.ReadInt() & 0xFF);
  }

  const int32_t removal = definitionReader.ReadInt();
  // The back-face test looks at three corners, so every polygon needs them when it is on.
  if (removal != 0) {
    for (int32_t p = 0; p < polygonTotal; ++p) {
      if (newPolygons[static_cast<std::size_t>(p)].count < 3) return -1;
    }
  }

  vertices = std::move(newVertices);
  vertexCount = vertexTotal;
  polygons = std::move(newPolygons);
  polygonCount = polygonTotal;
  backfaceRemoval = removal;
  return 0;
}

int ObjectSet::Load(const char* name, const char* type) {
  if (!definitionReader.OpenResource(name, type)) return -1;
  return LoadObjects();
}

int ObjectSet::LoadMemory(const unsigned char* data, int32_t size) {
  if (!definitionReader.OpenMemory(data, size)) return -1;
  return LoadObjects();
}

int ObjectSet::LoadObjects() {
  objects.reset();
  count = 0;
  const int32_t total = definitionReader.ReadInt();
  if (!PlausibleCount(total)) return -1;
  std::unique_ptr<Object3D[]> loaded(new (std::nothrow) Object3D[static_cast<std::size_t>(total)]);
  if (loaded == nullptr) return -1;
  for (int32_t i = 0; i < total; ++i) {
    // Either the whole set or nothing: a half-read object is never left for the frame to draw.
    if (loaded[static_cast<std::size_t>(i)].Load() != 0) return -1;
  }
  objects = std::move(loaded);
  count = total;
  return 0;
}
