// The generated table of linked resources (see cmake/EmbedResourcesScript.cmake).
#pragma once

namespace resources {

enum class EntryKind { Named, Bitmap, String };

struct Entry {
  EntryKind kind;
  int number;
  const char* name;
  const char* type;
  const unsigned char* data;
  int size;
};

extern const Entry kEntries[];
extern const int kEntryCount;

}  // namespace resources
