// The 3D object model and the reader of its text definition.
//
// The object is described in a small linked text resource: signed decimal integers, each followed
// by a separator character, with "*" comments to the end of the line. The loader turns it into an
// ObjectSet of objects made of vertices and polygons; the transform code moves and projects the
// vertices, and the polygon filler draws the polygons into a locked 16-bit surface.
#pragma once

#include <cstdint>
#include <memory>

#include "display/rect.h"
#include "effects/transform.h"
#include "resources/resources.h"

// Opens a named linked resource and reads it through a ResourceStream.
class ResourceReader {
 public:
  ResourceReader();
  virtual ~ResourceReader();
  ResourceReader(const ResourceReader&) = delete;
  ResourceReader& operator=(const ResourceReader&) = delete;

  // 1 when the resource exists (the stream then covers its bytes from the start), else 0.
  int Open(const char* name, const char* type);
  // Reads from caller-owned memory instead of a linked resource; the bytes must outlive the reader.
  // 0 for a negative size or missing data.
  int OpenMemory(const unsigned char* data, int32_t size);
  // Copies up to `length` bytes to `destination`; the number copied, 0 at the end of the data.
  int32_t Read(void* destination, int32_t length);
  // 1 when every byte has been read.
  int AtEnd() const;

  std::unique_ptr<ResourceStream> stream;
  resources::Resource resourceInfo;   // the resource found by Open
  const unsigned char* resourceData;  // its bytes
};

// The tokenizer of the object text.
class DefinitionReader {
 public:
  DefinitionReader();
  ~DefinitionReader();
  DefinitionReader(const DefinitionReader&) = delete;
  DefinitionReader& operator=(const DefinitionReader&) = delete;

  // Reads from the named linked resource from now on. 1 on success, 0 when it cannot be opened
  // (the reader then reads as empty).
  int OpenResource(const char* name, const char* type);
  // Reads from caller-owned memory from now on (tests, fuzzing). 1 on success, 0 otherwise.
  int OpenMemory(const unsigned char* data, int32_t size);

  // The next character that is neither whitespace nor inside a "*" comment (as an unsigned byte
  // value), or 0 at the end of the data.
  int NextChar();
  // The next number: an optional "-" and decimal digits. Whitespace and comments between digits do
  // not end it; the first other character does and is consumed. Reads 0 at the end of the data or
  // when there are no digits. Wraps around in 32 bits.
  int32_t ReadInt();
  // Bytes not yet read (0 when no source is open).
  int32_t Remaining() const;

  int32_t fileHandle;  // never opened; closed at exit if it ever is
  std::unique_ptr<ResourceReader> reader;
};

struct Vertex {
  struct Coordinates {
    double x;
    double y;
    double z;
    double w;
  };
  Coordinates transformed{0.0, 0.0, 0.0, 1.0};
  Coordinates model{0.0, 0.0, 0.0, 1.0};
  double screenX = 0.0;
  double screenY = 0.0;
};

struct Polygon {
  // 1 when the first three corners do not run clockwise on screen with a doubled area of at
  // least one pixel (the polygon faces away and is skipped), else 0. A polygon of fewer than three
  // corners has no facing and counts as facing away.
  int IsBackFacing() const;
  // Fills the polygon with its colour into a 16-bit target of width × height pixels whose rows are
  // exactly 2 × width bytes apart, writing the colour byte-wise. Never writes outside the target.
  // With `touched`, widens it to take in every pixel the fill wrote to.
  void Fill(void* pixels, int32_t width, int32_t height, Rect* touched = nullptr) const;

  std::unique_ptr<Vertex*[]> vertices;  // corners, in file order, into the owning object's vertices
  int32_t count = 0;
  uint8_t colour = 0;
};

class Object3D {
 public:
  // Reads one object from the global definitionReader. 0 on success, -1 on failure (the object is
  // then left empty).
  int Load();
  // Fills every polygon that is to be shown (all of them, or only those facing the viewer when
  // back-face removal is on), in file order. With `touched`, as Polygon::Fill.
  void Draw(void* pixels, int32_t width, int32_t height, Rect* touched = nullptr) const;

  void Scale(float s) { transform.Scale(s); }
  void Translate(float tx, float ty, float tz) { transform.Translate(tx, ty, tz); }
  void Rotate(int32_t ax, int32_t ay, int32_t az) { transform.Rotate(ax, ay, az); }
  // Runs every vertex through the accumulated transform, then resets it to identity.
  void TransformVertices();
  void ResetTransform() { transform.Identity(); }
  // Perspective projection of every vertex with a viewer distance of 256.
  void Project(float focal, int32_t centreX, int32_t centreY);

  std::unique_ptr<Vertex[]> vertices;
  int32_t vertexCount = 0;
  std::unique_ptr<Polygon[]> polygons;
  int32_t polygonCount = 0;
  Transform transform;
  int32_t backfaceRemoval = 0;

 private:
  void Clear();
};

class ObjectSet {
 public:
  // Loads every object of the named linked text resource. 0 on success, -1 on failure; a failed
  // load leaves the set empty.
  int Load(const char* name, const char* type);
  // The same from caller-owned text in memory (tests, fuzzing).
  int LoadMemory(const unsigned char* data, int32_t size);
  // Draws each object in order into the locked target. With `touched`, widens it to take in every
  // pixel written to, so that the target's lock can be given back with just that area.
  void Draw(void* pixels, int32_t width, int32_t height, Rect* touched = nullptr) const;

  int32_t count = 0;
  std::unique_ptr<Object3D[]> objects;

 private:
  int LoadObjects();
};

extern DefinitionReader definitionReader;
extern ObjectSet objectSet;
