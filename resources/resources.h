// Linked resources: every picture, text and the music are built into the executable and found
// here by number or by name. Nothing is read from disk at run time, and the bytes stay valid
// (read-only) for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace resources {

struct Resource {
  const unsigned char* data = nullptr;
  int size = 0;
};

}  // namespace resources

// A read cursor over a block of linked (read-only) bytes: the object text and the music module
// are both read through one of these.
struct ResourceStream {
  int32_t size;
  int32_t position;
  const unsigned char* base;
};

namespace resources {

// A named data resource, e.g. ("OBJ_DAT", "DAT") or ("TRACK", "XM"). False when absent.
bool FindNamed(const char* name, const char* type, Resource* out);

// An 8-bit palette BMP file image by bitmap number (101 … 106). False when absent.
bool FindBitmap(int number, Resource* out);

// A bitmap by text name: "#101" style numbers are accepted, other text names are not linked.
bool FindBitmap(const char* name, Resource* out);

// Copies string `number` of the string table into buffer (at most bufferSize - 1 characters,
// always terminated) and returns its length; 0 when absent or when there is no room.
int LoadString(int number, char* buffer, int bufferSize);

}  // namespace resources
