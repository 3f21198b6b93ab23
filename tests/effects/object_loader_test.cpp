// The object text tokenizer and loader: number reading with its quirks, the shipped object, and
// rejection of text that would make the loader read or write out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/object.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::vector<int32_t> ReadInts(const std::string& text, int n) {
  DefinitionReader reader;
  EXPECT_EQ(reader.OpenMemory(Bytes(text), static_cast<int32_t>(text.size())), 1);
  std::vector<int32_t> values;
  for (int i = 0; i < n; ++i) values.push_back(reader.ReadInt());
  return values;
}

TEST(ResourceReader, ReadIsCutAtTheEndOfTheData) {
  const std::string text = "abcde";
  ResourceReader reader;
  ASSERT_EQ(reader.OpenMemory(Bytes(text), 5), 1);
  char buffer[8] = {};
  EXPECT_EQ(reader.Read(buffer, 3), 3);
  EXPECT_EQ(reader.AtEnd(), 0);
  EXPECT_EQ(reader.Read(buffer, 3), 2);  // only "de" is left
  EXPECT_EQ(std::string(buffer, 2), "de");
  EXPECT_EQ(reader.AtEnd(), 1);
  EXPECT_EQ(reader.Read(buffer, 3), 0);
  EXPECT_EQ(reader.OpenMemory(nullptr, -1), 0);
}

TEST(ResourceReader, OpensTheLinkedObjectText) {
  ResourceReader reader;
  EXPECT_EQ(reader.Open("OBJ_DAT", "DAT"), 1);
  EXPECT_EQ(reader.stream->size, 1819);  // the shipped text's length
  EXPECT_EQ(reader.stream->position, 0);
  EXPECT_EQ(reader.Open("NO_SUCH", "DAT"), 0);
}

TEST(DefinitionReader, NextCharSkipsWhitespaceAndComments) {
  const std::string text = " \t\r\n\v\f* comment, 12 -\r\nx*y";
  DefinitionReader reader;
  reader.OpenMemory(Bytes(text), static_cast<int32_t>(text.size()));
  EXPECT_EQ(reader.NextChar(), 'x');
  EXPECT_EQ(reader.NextChar(), 0);  // a comment without a line feed runs to the end
  EXPECT_EQ(reader.NextChar(), 0);
}

TEST(DefinitionReader, ReadIntCases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"vertex row", "-10,10,-10,", {-10, 10, -10, 0}},
      {"blank between digits joins them", "1 0,", {10, 0}},
      {"comment between digits joins them", "1* one\r\n0,", {10, 0}},
      {"line break and blanks", "12 34,5,", {1234, 5}},
      {"letter reads as an empty number", "a5,", {0, 5}},
      {"minus without digits", "-x7,", {0, 7}},
      {"minus then blank", "- 5,", {-5}},
      {"no separator at the end", "42", {42, 0}},
      {"empty text", "", {0, 0}},
      {"wraps in 32 bits", "2147483648,4294967297,", {INT32_MIN, 1}},
      {"byte with the top bit set is a separator", "3\xE9" "4,", {3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadInts(c.text, static_cast<int>(c.expected.size())), c.expected) << c.name;
  }
}

// The shipped object: a cube of half-size 10 with a pyramid on every face.
struct ShippedPolygon {
  int a, b, c, colour;
};
const ShippedPolygon kShippedPolygons[24] = {
    {7, 6, 12, 229}, {12, 6, 2, 200}, {3, 12, 2, 229}, {7, 12, 3, 200}, {6, 5, 10, 200}, {10, 5, 1, 229},
    {2, 10, 1, 200}, {6, 10, 2, 229}, {5, 4, 13, 229}, {13, 4, 0, 200}, {1, 13, 0, 229}, {5, 13, 1, 200},
    {4, 7, 11, 200}, {11, 7, 3, 229}, {0, 11, 3, 200}, {4, 11, 0, 229}, {4, 5, 8, 200}, {8, 5, 6, 229},
    {7, 8, 6, 200}, {4, 8, 7, 229}, {3, 2, 9, 200}, {9, 2, 1, 229}, {0, 9, 1, 200}, {3, 9, 0, 229},
};

TEST(ObjectSetLoad, ShippedObject) {
  ObjectSet set;
  ASSERT_EQ(set.Load("OBJ_DAT", "DAT"), 0);
  ASSERT_EQ(set.count, 1);
  const Object3D& object = set.objects[0];
  EXPECT_EQ(object.vertexCount, 14);
  EXPECT_EQ(object.polygonCount, 24);
  EXPECT_EQ(object.backfaceRemoval, 1);
  // Vertex 8 is the apex of the pyramid below: model (0, −20, 0) with w set to 1 by the loader.
  EXPECT_EQ(object.vertices[8].model.x, 0.0);
  EXPECT_EQ(object.vertices[8].model.y, -20.0);
  EXPECT_EQ(object.vertices[8].model.z, 0.0);
  EXPECT_EQ(object.vertices[8].model.w, 1.0);
  EXPECT_EQ(object.vertices[0].model.x, -10.0);
  EXPECT_EQ(object.vertices[8].transformed.w, 1.0);
  for (int p = 0; p < 24; ++p) {
    const Polygon& polygon = object.polygons[p];
    const ShippedPolygon& want = kShippedPolygons[p];
    ASSERT_EQ(polygon.count, 3) << "polygon " << p;
    EXPECT_EQ(polygon.vertices[0], &object.vertices[want.a]) << "polygon " << p;
    EXPECT_EQ(polygon.vertices[1], &object.vertices[want.b]) << "polygon " << p;
    EXPECT_EQ(polygon.vertices[2], &object.vertices[want.c]) << "polygon " << p;
    EXPECT_EQ(polygon.colour, want.colour) << "polygon " << p;
  }
}

int LoadText(ObjectSet& set, const std::string& text) {
  return set.LoadMemory(Bytes(text), static_cast<int32_t>(text.size()));
}

TEST(ObjectSetLoad, EmptyTextIsASetWithoutObjects) {
  ObjectSet set;
  EXPECT_EQ(LoadText(set, ""), 0);
  EXPECT_EQ(set.count, 0);
}

TEST(ObjectSetLoad, ColourKeepsItsLowEightBitsAndTrailingTextIsIgnored) {
  ObjectSet set;
  // One triangle of colour 300, back-face removal off, then text the grammar never reaches.
  ASSERT_EQ(LoadText(set, "1, 3, 0,0,0, 1,0,0, 0,1,0, 1, 3, 0,1,2, 300, 0, 99,junk"), 0);
  EXPECT_EQ(set.objects[0].polygons[0].colour, 44);  // 300 = 256 + 44
  EXPECT_EQ(set.objects[0].backfaceRemoval, 0);
}

TEST(ObjectSetLoad, TwoObjectsInOrder) {
  ObjectSet set;
  ASSERT_EQ(LoadText(set, "2, 1,5,6,7, 0, 0,  2,1,1,1,2,2,2, 1, 2,1,0,9, 0,"), 0);
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.objects[0].vertexCount, 1);
  EXPECT_EQ(set.objects[0].vertices[0].model.z, 7.0);
  EXPECT_EQ(set.objects[1].polygons[0].vertices[0], &set.objects[1].vertices[1]);
  EXPECT_EQ(set.objects[1].polygons[0].colour, 9);
}

TEST(ObjectSetLoad, RejectsTextOutsideTheModel) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"negative object count", "-1,"},
      {"negative vertex count", "1,-3,"},
      {"negative polygon count", "1,1,0,0,0,-1,"},
      {"negative corner count", "1,3,0,0,0,1,0,0,0,1,0,1,-1,"},
      {"vertex index past the end", "1,3,0,0,0,1,0,0,0,1,0,1,3,0,1,3,5,0,"},
      {"negative vertex index", "1,3,0,0,0,1,0,0,0,1,0,1,3,0,-1,2,5,0,"},
      {"more corners than vertices", "1,3,0,0,0,1,0,0,0,1,0,1,4,0,1,2,0,5,0,"},
      {"two corners with back-face removal on", "1,3,0,0,0,1,0,0,0,1,0,1,2,0,1,5,1,"},
      {"vertex count beyond the text", "1,2000000000,"},
      {"object count beyond the text", "2000000000,"},
      {"polygon count beyond the text", "1,1,0,0,0,99999,"},
  };
  for (const Case& c : cases) {
    ObjectSet set;
    ASSERT_EQ(LoadText(set, "1,1,0,0,0,0,0,"), 0);  // a set that was loaded before
    EXPECT_EQ(LoadText(set, c.text), -1) << c.name;
    // A failed load leaves the set empty, never half read.
    EXPECT_EQ(set.count, 0) << c.name;
    EXPECT_EQ(set.objects, nullptr) << c.name;
  }
}

TEST(ObjectSetLoad, FewCornersAreFineWithoutBackFaceRemoval) {
  ObjectSet set;
  EXPECT_EQ(LoadText(set, "1,3,0,0,0,1,0,0,0,1,0,2, 2,0,1,5, 1,2,6, 0,"), 0);
  EXPECT_EQ(set.objects[0].polygons[1].count, 1);
}

TEST(ObjectSetLoad, MissingResourceLeavesTheSetEmpty) {
  ObjectSet set;
  EXPECT_EQ(set.Load("NO_SUCH", "DAT"), -1);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.objects, nullptr);
}

}  // namespace
