// Module sources: the stream wrapper and the cursor rules shared by the file and memory sources.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/source.h"

using namespace vantrel;

namespace {

const std::vector<uint8_t> kBytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Counts calls so a test can see whether the source was asked at all.
int sourceCalls = 0;
void* countingOpen(const char*) { ++sourceCalls; return &sourceCalls; }
void countingClose(void*) { ++sourceCalls; }
int32_t countingRead(void*, int32_t, void*) { ++sourceCalls; return 7; }
void countingSeek(void*, int32_t, uint8_t) { ++sourceCalls; }
int32_t countingTell(void*) { ++sourceCalls; return 3; }

const ModuleSource counting{countingOpen, countingClose, countingRead, countingSeek, countingTell};

TEST(ModuleSource, IncompleteSourceOpensNothing) {
  EXPECT_TRUE(sourceComplete(counting));
  ModuleSource missingRead = counting;
  missingRead.read = nullptr;
  EXPECT_FALSE(sourceComplete(missingRead));
  sourceCalls = 0;
  EXPECT_EQ(streamOpen(missingRead, "x"), nullptr);
  EXPECT_EQ(sourceCalls, 0) << "nothing is called on an incomplete source";
}

TEST(ModuleSource, NullStreamYieldsZeroWithoutCallingTheSource) {
  sourceCalls = 0;
  char buffer[4];
  EXPECT_EQ(streamRead(buffer, 4, nullptr), 0);
  EXPECT_EQ(streamTell(nullptr), 0);
  streamSeek(nullptr, 1, 0);
  streamClose(nullptr);
  EXPECT_EQ(sourceCalls, 0);
  // A real stream passes the source's answers through unchanged.
  ModuleStream* s = streamOpen(counting, "x");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(streamRead(buffer, 4, s), 7);
  EXPECT_EQ(streamTell(s), 3);
  streamClose(s);
  EXPECT_EQ(sourceCalls, 4);
}

void* nullOpen(const char*) { return nullptr; }

TEST(ModuleSource, FailedOpenGivesNoStream) {
  ModuleSource failing = counting;
  failing.open = nullOpen;
  EXPECT_EQ(streamOpen(failing, "x"), nullptr);
}

// The cursor rules, checked on the memory source (the resource and file sources share them).
class MemoryCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = memoryStreamOpen(kBytes.data(), kBytes.size());
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override { streamClose(stream); }
  ModuleStream* stream = nullptr;
};

TEST_F(MemoryCursor, ReadPastTheEndIsShortened) {
  // 10 bytes asked at size - 4: 4 copied, position at the end; the next read copies nothing.
  char buffer[10] = {};
  streamSeek(stream, 6, 0);
  EXPECT_EQ(streamRead(buffer, 10, stream), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(streamTell(stream), 10);
  EXPECT_EQ(streamRead(buffer, 10, stream), 0);
  EXPECT_EQ(streamRead(buffer, -5, stream), 0);  // a negative count copies nothing
}

TEST_F(MemoryCursor, SeeksStayWithinTheData) {
  struct Case {
    int32_t start, offset, origin, expected;
  };
  const Case cases[] = {
      {0, 4, 0, 4},     // from the start
      {4, 3, 1, 7},     // from the current position
      {4, 30, 1, 10},   // past the end: stops at the end
      {2, -7, 2, 10},   // origin 2 goes to the end whatever the offset
      {5, 1, 3, 5},     // unknown origin: no move
      {5, 1, 256, 1},   // only the low 8 bits of the origin count: 256 is origin 0
      {5, -9, 1, 0},    // before the start: stops at 0 (no read from before the data)
      {5, -1, 0, 0},
  };
  for (const Case& c : cases) {
    streamSeek(stream, c.start, 0);
    streamSeek(stream, c.offset, c.origin);
    EXPECT_EQ(streamTell(stream), c.expected) << "start " << c.start << " offset " << c.offset << " origin " << c.origin;
  }
  char b = 0;
  streamSeek(stream, -3, 0);
  EXPECT_EQ(streamRead(&b, 1, stream), 1);
  EXPECT_EQ(b, '0');
}

TEST(ModuleSourceFile, ReadsAFileWithTheSameCursorRules) {
  const std::string path = ::testing::TempDir() + "vantrel_source_test.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(kBytes.data(), 1, kBytes.size(), f);
  std::fclose(f);

  errno = 0;
  EXPECT_EQ(streamOpen(fileSource(), (path + ".missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT) << "the system's reason is kept for the message";
  EXPECT_EQ(streamOpen(fileSource(), ::testing::TempDir().c_str()), nullptr) << "a folder is no module";
  EXPECT_EQ(errno, EISDIR);
  ModuleStream* s = streamOpen(fileSource(), path.c_str());
  ASSERT_NE(s, nullptr);
  char buffer[8] = {};
  streamSeek(s, 0, 2);
  EXPECT_EQ(streamTell(s), 10);
  streamSeek(s, -4, 1);
  EXPECT_EQ(streamRead(buffer, 8, s), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  streamSeek(s, -20, 1);
  EXPECT_EQ(streamTell(s), 0);
  streamClose(s);
  std::remove(path.c_str());
}

TEST(ModuleSourceMemory, EmptyBlocksReadNothing) {
  // No block and a zero-length block are both modules of no bytes: they open and read nothing.
  for (const void* data : {static_cast<const void*>(nullptr), static_cast<const void*>(kBytes.data())}) {
    ModuleStream* s = memoryStreamOpen(data, 0);
    ASSERT_NE(s, nullptr);
    char b;
    EXPECT_EQ(streamRead(&b, 1, s), 0);
    streamClose(s);
  }
}

}  // namespace
