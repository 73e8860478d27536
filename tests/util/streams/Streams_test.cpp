/*
 * Exercises the memory and file streams through their public calls: short reads at the end,
 * refused and past-the-end seeks, overwriting writes, copying, and files whose names need Unicode.
 * Each test builds its own streams; the file test writes a file, reopens it for reading and then
 * removes it.
 */
#include "util/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Streams, MemoryReadsReturnCountsAndStopAtTheEnd) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  TMemoryStream s(data, 5);
  uint8_t buf[8] = {};
  EXPECT_EQ(s.Read(buf, 3), 3);
  // Three of the five bytes are gone, so 4 and 5 land in buf[0] and buf[1] and the count is 2.
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(buf[1], 5);
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Remaining(), 0);
  s.SetPosition(1);
  EXPECT_FALSE(s.ReadExact(buf, 5));
  s.SetPosition(0);
  EXPECT_TRUE(s.ReadExact(buf, 5));
  EXPECT_EQ(s.Seek(-1, soBeginning), 5);  // refused: the position stays
  EXPECT_EQ(s.Seek(INT64_MAX, soEnd), 5);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);  // past the end is allowed, reads give nothing
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_FALSE(s.Skip(1));
}

TEST(Streams, MemoryWritesGrowAndOverwrite) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcd", 4), 4);
  s.SetPosition(2);
  // Three bytes at position 2 replace c and d and append one, so the size becomes 2 + 3 = 5.
  EXPECT_EQ(s.Write("XYZ", 3), 3);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "abXYZ");
  // The position was 5 after the write; shrinking pulls it back to the new end.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  TMemoryStream t;
  s.SetPosition(0);
  EXPECT_EQ(t.CopyFrom(s, 0), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

TEST(Streams, FilesWithUnicodeNames) {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  String name = dir.u16string() + u"/qv_streams_\u00fc\u65e5\u672c.bin";
  {
    TFileStream f(name, fmCreate);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("hello", 5), 5);
  }
  {
    TFileStream f(name, fmOpenRead);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Size(), 5);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.Read(buf, 8), 0);
    EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading
  }
  std::filesystem::remove(std::filesystem::path(std::u16string(name)));
  TFileStream missing(name + u".none", fmOpenRead);
  EXPECT_FALSE(missing.IsOpen());
  char c;
  EXPECT_EQ(missing.Read(&c, 1), 0);
  EXPECT_EQ(missing.Size(), 0);
}
