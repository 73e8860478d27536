#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "util/Strings.h"

// Byte streams for files, memory blocks and the bitmap codecs. Reads return
// how many bytes they delivered and never go past the end; writes return how
// many bytes were taken. Positions and sizes are 64-bit.

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // --- Transfer ---
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // The new position; a seek before the start is refused (the position stays).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  // True only when exactly Count bytes could be read (or written).
  [[nodiscard]] bool ReadExact(void* Buffer, int64_t Count);
  [[nodiscard]] bool WriteExact(const void* Buffer, int64_t Count);
  // Reads and drops Count bytes; false when the stream ends first.
  [[nodiscard]] bool Skip(int64_t Count);

  // --- Position and size ---
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
  virtual int64_t Size();
  // Bytes between the position and the end (0 when past it).
  int64_t Remaining();
  // Copies Count bytes (all that is left when Count is 0) from Source; the count copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a block of memory it does not own (SetPointer); writes are refused.
class TCustomMemoryStream : public TStream {
public:
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  void* Memory() const { return FMemory; }

protected:
  void SetPointer(void* Memory, int64_t Size);
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable stream in memory that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  TMemoryStream(const void* Data, int64_t Size);
  int32_t Write(const void* Buffer, int32_t Count) override;
  void SetSize(int64_t Value);
  void Clear();
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
  void Sync();
  std::vector<uint8_t> FBytes;
};

// A file stream; names are UTF-16 (wide-character calls on Windows, UTF-8
// paths elsewhere). A file that cannot be opened leaves IsOpen() false, and
// every read or write then transfers nothing.
enum TFileMode : uint8_t { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
public:
  TFileStream(const String& FileName, TFileMode Mode);
  ~TFileStream() override;
  bool IsOpen() const { return FFile != nullptr; }
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

private:
  std::FILE* FFile = nullptr;
};

// Opens FileName with an fopen mode; nullptr when it cannot be opened.
std::FILE* OpenFileUtf16(const String& FileName, const char* Mode);
