/*
 * Provides byte streams over memory and files through common Read, Write and Seek calls. The base
 * class builds exact transfers, skipping, sizing and copying on these calls, which may move fewer
 * bytes than asked. The growing memory stream keeps its bytes in a vector and must refresh the
 * base's pointer and size after resizing it, because the storage may move. File streams pass their
 * work to C stdio; one that failed to open transfers nothing and reports size 0.
 */
#include "util/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

// --- TStream ---

bool TStream::ReadExact(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // Repeats after short reads. On false, some bytes may already be in Buffer and the position has
  // moved past them. A negative Count gives false, zero gives true.
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
    int32_t got = Read(p, chunk);
    if (got <= 0) return false;
    p += got;
    Count -= got;
  }
  return Count == 0;
}

bool TStream::WriteExact(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
    int32_t put = Write(p, chunk);
    if (put <= 0) return false;
    p += put;
    Count -= put;
  }
  return Count == 0;
}

// Reads instead of seeking, because a seek can pass the end without failing while a read shows
// that the bytes exist.
bool TStream::Skip(int64_t Count) {
  uint8_t scratch[4096];
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, sizeof scratch));
    if (!ReadExact(scratch, chunk)) return false;
    Count -= chunk;
  }
  return true;
}

// Finds the end by moving there and back, so the stream must be seekable and the position changes
// for a moment.
int64_t TStream::Size() {
  int64_t here = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

int64_t TStream::Remaining() {
  int64_t left = Size() - Position();
  return left > 0 ? left : 0;
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Zero or less means everything from the source's current position to its end.
  if (Count <= 0) Count = Source.Remaining();
  uint8_t buf[16384];
  int64_t done = 0;
  while (done < Count) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count - done, sizeof buf));
    int32_t got = Source.Read(buf, chunk);
    if (got <= 0) break;
    // After a failed write the source has already moved past this chunk, though the result leaves
    // it out.
    if (!WriteExact(buf, got)) break;
    done += got;
  }
  return done;
}

// --- TCustomMemoryStream ---

void TCustomMemoryStream::SetPointer(void* Memory, int64_t Size) {
  // The memory is not copied, so it must stay valid while the stream uses it. The position is left
  // as it was.
  FMemory = static_cast<uint8_t*>(Memory);
  FSize = Size > 0 ? Size : 0;
}

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min<int64_t>(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
  // Overflow-safe: a target outside 0..max leaves the position alone.
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) return FPosition;
  // The target may lie beyond the end; Read then returns 0.
  FPosition = base + Offset;
  return FPosition;
}

// --- TMemoryStream ---

TMemoryStream::TMemoryStream(const void* Data, int64_t Size) {
  if (Data && Size > 0) FBytes.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
  Sync();
}

void TMemoryStream::Sync() { SetPointer(FBytes.data(), static_cast<int64_t>(FBytes.size())); }

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t end = FPosition + Count;
  // Growing fills any gap with zeros: 2 bytes written at position 10 of a 4-byte stream make 12
  // bytes, with 4 to 9 zero.
  if (end > static_cast<int64_t>(FBytes.size())) FBytes.resize(static_cast<size_t>(end));
  std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  Sync();
  return Count;
}

void TMemoryStream::SetSize(int64_t Value) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(Value, 0)));
  Sync();
  // Without this a write after shrinking would start past the end and leave a gap.
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FBytes.clear();
  // clear alone keeps the allocated memory; this asks for its release.
  FBytes.shrink_to_fit();
  FPosition = 0;
  Sync();
}

// --- TFileStream ---

TFileStream::TFileStream(const String& FileName, TFileMode Mode) {
  // w+b creates the file or empties an existing one, while r+b and rb need it to exist.
  const char* mode = Mode == fmCreate ? "w+b" : Mode == fmOpenReadWrite ? "r+b" : "rb";
  FFile = OpenFileUtf16(FileName, mode);
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  if (!FFile || Count <= 0) return 0;
  return static_cast<int32_t>(std::fread(Buffer, 1, static_cast<size_t>(Count), FFile));
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  if (!FFile || Count <= 0) return 0;
  return static_cast<int32_t>(std::fwrite(Buffer, 1, static_cast<size_t>(Count), FFile));
}

#if defined(_WIN32)
// The 64-bit calls are needed because long has 32 bits on Windows, too few for files over 2 GB.
#define QV_FSEEK _fseeki64
#define QV_FTELL _ftelli64
#else
#define QV_FSEEK fseeko
#define QV_FTELL ftello
#endif

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FFile) return 0;
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  int64_t here = QV_FTELL(FFile);
  // A pure position query skips the seek, which would write out buffered data. A failed seek
  // returns to the old position, so the result tells where the stream really is.
  if (Offset != 0 || Origin != soCurrent) {
    if (QV_FSEEK(FFile, Offset, whence) != 0) QV_FSEEK(FFile, here, SEEK_SET);
  }
  return QV_FTELL(FFile);
}

int64_t TFileStream::Size() {
  if (!FFile) return 0;
  return TStream::Size();
}

#if !defined(_WIN32)
std::FILE* OpenFileUtf16(const String& FileName, const char* Mode) {
  return std::fopen(Utf16ToUtf8(FileName).c_str(), Mode);
}
#endif
