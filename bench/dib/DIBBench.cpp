// PNG reading and writing side by side with libpng, on the same files, and
// the bitmap's own allocation-free paths (sharing, the scratch pool).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "graphics/DIBmp.h"

namespace {

constexpr int W = 512, H = 512;

// Builds tightly packed rows with no padding, which is why the libpng calls below can pass a row
// stride of 0. Each channel is its own ramp with a small x^y ripple on top, wrapped to a byte: at
// x=5, y=3, c=1 the value is 10 + 9 + 6 = 25.
std::vector<uint8_t> Pattern(int Channels) {
  std::vector<uint8_t> px(size_t(W) * H * Channels);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < Channels; ++c)
        px[(size_t(y) * W + x) * Channels + c] = uint8_t((x * (c + 1) + y * 3 + ((x ^ y) & 15)) & 255);
  return px;
}

std::vector<uint8_t> LibPngWrite(const std::vector<uint8_t>& Px, png_uint_32 Format) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = W;
  img.height = H;
  img.format = Format;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes no data and only reports the size needed. The second call
  // fills the buffer and sets size to the bytes written, to which out is then trimmed.
  png_image_write_to_memory(&img, nullptr, &size, 0, Px.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&img, out.data(), &size, 0, Px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Encoded once on the first call and kept until exit, so both readers decode the same bytes and
// neither times the encoding.
const std::vector<uint8_t>& RgbaFile() {
  static std::vector<uint8_t> f = LibPngWrite(Pattern(4), PNG_FORMAT_RGBA);
  return f;
}

void BM_PngRead_Ours(benchmark::State& S) {
  const auto& f = RgbaFile();
  for (auto _ : S) {
    TMemoryStream s(f.data(), int64_t(f.size()));
    TDIB b;
    b.LoadFromPNG(s);
    benchmark::DoNotOptimize(b.Bits());
  }
  S.SetBytesProcessed(int64_t(S.iterations()) * W * H * 4);
}

void BM_PngRead_LibPng(benchmark::State& S) {
  const auto& f = RgbaFile();
  std::vector<uint8_t> px(size_t(W) * H * 4);
  for (auto _ : S) {
    // The control structure has to be zeroed and given its version again before each read.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, f.data(), f.size());
    // Must stand between the two calls: begin_read sets format from the file's header, and
    // finish_read converts to whatever format holds by then.
    img.format = PNG_FORMAT_BGRA;  // the same work as ours minus premultiplying
    png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
    benchmark::DoNotOptimize(px.data());
  }
  S.SetBytesProcessed(int64_t(S.iterations()) * W * H * 4);
}

void BM_PngWrite_Ours(benchmark::State& S) {
  TDIB b(W, H, 24, true);
  std::vector<uint8_t> px = Pattern(3);
  // Copies row by row through ScanLine, so the bitmap's own row order and spacing do not matter.
  for (int y = 0; y < H; ++y) std::memcpy(b.ScanLine(y), px.data() + size_t(y) * W * 3, size_t(W) * 3);
  size_t size = 0;
  for (auto _ : S) {
    TMemoryStream s;
    b.SaveToPNG(s, S.range(0) != 0);
    size = size_t(s.Size());
  }
  S.counters["bytes_out"] = double(size);
  S.SetBytesProcessed(int64_t(S.iterations()) * W * H * 3);
}

void BM_PngWrite_LibPng(benchmark::State& S) {
  std::vector<uint8_t> px = Pattern(3);
  size_t size = 0;
  for (auto _ : S) size = LibPngWrite(px, PNG_FORMAT_BGR).size();
  S.counters["bytes_out"] = double(size);
  S.SetBytesProcessed(int64_t(S.iterations()) * W * H * 3);
}

// The save runs once, before the timing; the loop measures loading alone.
void BM_BmpRoundTrip32(benchmark::State& S) {
  TDIB b(W, H, 32, true);
  TMemoryStream file;
  b.SaveToStream(file);
  for (auto _ : S) {
    // Without the rewind each load after the first would start where the last one stopped.
    file.SetPosition(0);
    TDIB c;
    c.LoadFromStream(file);
    benchmark::DoNotOptimize(c.Bits());
  }
  S.SetBytesProcessed(int64_t(S.iterations()) * W * H * 4);
}

void BM_AssignShares(benchmark::State& S) {
  TDIB a(W, H, 32, true);
  TDIB b;
  for (auto _ : S) {
    // Alternating with nullptr keeps each assignment from merely repeating the one before it.
    b.AssignDIB(&a);
    b.AssignDIB(nullptr);
  }
}

void BM_TempDIBWarm(benchmark::State& S) {
  // Takes and returns a 512 x 512 bitmap before timing, larger than the 256 x 170 one that the
  // loop asks for. Each get is paired with a release, so one is out at a time.
  ReleaseTempDIB(GetTempDIB(W, H, false));
  for (auto _ : S) {
    TDIB* t = GetTempDIB(W / 2, H / 3, false);
    benchmark::DoNotOptimize(t);
    ReleaseTempDIB(t);
  }
}

}  // namespace

BENCHMARK(BM_PngRead_Ours);
BENCHMARK(BM_PngRead_LibPng);
BENCHMARK(BM_PngWrite_Ours)->Arg(0)->Arg(1);
BENCHMARK(BM_PngWrite_LibPng);
BENCHMARK(BM_BmpRoundTrip32);
BENCHMARK(BM_AssignShares);
BENCHMARK(BM_TempDIBWarm);
BENCHMARK_MAIN();
