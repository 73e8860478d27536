// Our PNG files read by libpng, and libpng's files read by us.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "graphics/DIBmp.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {

std::vector<uint8_t> WriteWithLibPng(png_image& Image, const void* Pixels, const void* Colormap = nullptr) {
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size needed; the second call writes the file and sets
  // size to the bytes used, to which the vector is then cut.
  EXPECT_TRUE(png_image_write_to_memory(&Image, nullptr, &size, 0, Pixels, 0, Colormap));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&Image, out.data(), &size, 0, Pixels, 0, Colormap));
  out.resize(size);
  return out;
}

void LoadPng(TDIB& B, const std::vector<uint8_t>& File) {
  TMemoryStream s(File.data(), int64_t(File.size()));
  B.LoadFromPNG(s);
}

// An interlaced 8-bit RGB file through libpng's full interface.
std::vector<uint8_t> WriteInterlaced(int W, int H, const std::vector<uint8_t>& Rgb) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over its output in pieces; the callback appends them to out, reached through the
  // io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp P, png_bytep Data, size_t N) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(P));
        v->insert(v->end(), Data, Data + N);
      },
      nullptr);
  png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 4724 dots per metre * 0.0254 = 119.99, which the reader has to round to 120.
  png_set_pHYs(png, info, 4724, 4724, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  std::vector<png_bytep> rows(H);
  // libpng takes non-const row pointers but does not change the pixels when writing.
  for (int y = 0; y < H; ++y) rows[y] = const_cast<png_bytep>(Rgb.data() + size_t(y) * W * 3);
  // png_write_image runs the Adam7 passes itself, so the whole image is handed over once.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

TEST(DIBLibPng, OurFilesDecodeInLibPng) {
  for (bool fastest : {false, true}) {
    TDIB b;
    b.SetPixelsPerInch(120);  // while empty, so nothing is resampled
    // 37 pixels of 3 bytes make 111, not a multiple of 4, so mixing up padded bitmap rows with
    // packed PNG rows would show.
    b.SetSize(37, 11, 32);
    FillPattern32(b);
    TMemoryStream s;
    b.SaveToPNG(s, fastest);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, s.Bytes().data(), s.Bytes().size()));
    EXPECT_EQ(img.width, 37u);
    EXPECT_EQ(img.height, 11u);
    // The pattern's fourth byte varies, yet the file is expected to have no alpha channel.
    EXPECT_EQ(img.format, PNG_FORMAT_RGB);
    // Asking for BGR makes libpng deliver the bytes in the bitmap's own order.
    img.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows, which the index y * 37 + x below relies on.
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x) {
        const uint8_t* p = px.data() + (size_t(y) * 37 + x) * 3;
        ASSERT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), Pixel32(b, x, y) & 0xFFFFFF) << x << "," << y;
      }
  }
}

TEST(DIBLibPng, LibPngFilesReadByUs) {
  const int w = 9, h = 5;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  // The bytes wrap at 256, so colour and alpha vary from pixel to pixel.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + 11);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;

  img.format = PNG_FORMAT_RGBA;
  TDIB a;
  // Premultiplying would scale the colours by alpha, and they could no longer be compared with the
  // source bytes.
  a.PremultiplyOnLoad = false;
  LoadPng(a, WriteWithLibPng(img, rgba.data()));
  ASSERT_EQ(a.BitCount(), 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
      // Red and blue swap places: the first pixel's bytes 11, 48, 85, 122 are expected as
      // 0x7A0B3055.
      ASSERT_EQ(Pixel32(a, x, y), uint32_t(p[2] | p[1] << 8 | p[0] << 16 | p[3] << 24));
    }

  img.format = PNG_FORMAT_RGB;
  TDIB b;
  LoadPng(b, WriteWithLibPng(img, rgba.data()));  // the first w*h*3 bytes as RGB
  ASSERT_EQ(b.BitCount(), 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 3;
      ASSERT_EQ(Pixel24(b, x, y), uint32_t(p[2] | p[1] << 8 | p[0] << 16));
    }

  img.format = PNG_FORMAT_GRAY;
  TDIB g;
  LoadPng(g, WriteWithLibPng(img, rgba.data()));
  // Grey uses one byte per pixel, so (3, 2) is byte 2 * 9 + 3 = 21. Its value is 21 * 37 + 11 =
  // 788, or 0x14 after wrapping, and all three channels repeat it: 0x141414.
  EXPECT_EQ(Pixel24(g, 3, 2), uint32_t(rgba[2 * w + 3]) * 0x010101u);

  // A colour-mapped file: libpng writes PLTE (and tRNS, which we drop).
  std::vector<uint8_t> indices(size_t(w) * h);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 4);
  const uint8_t map[4 * 4] = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 0};
  img.format = PNG_FORMAT_RGBA_COLORMAP;
  img.colormap_entries = 4;
  TDIB m;
  LoadPng(m, WriteWithLibPng(img, indices.data(), map));
  ASSERT_EQ(m.BitCount(), 24);
  EXPECT_EQ(Pixel24(m, 0, 0), 0x0A141Eu);
  // Entry 1 has alpha 128, but its colour 40, 50, 60 must arrive unscaled.
  EXPECT_EQ(Pixel24(m, 1, 0), 0x28323Cu);
  // img is used again below for a file without a colour map.
  img.colormap_entries = 0;

  // 16-bit channels keep their high bytes.
  std::vector<uint16_t> deep(size_t(w) * h * 4);
  for (size_t i = 0; i < deep.size(); ++i) deep[i] = uint16_t(i * 4099);
  // Linear input is written with 16 bits per channel because WriteWithLibPng passes 0 for the
  // 8-bit conversion. libpng treats such colours as premultiplied and divides them by alpha, so
  // only format and width are compared here.
  img.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
  TDIB d;
  LoadPng(d, WriteWithLibPng(img, deep.data()));
  ASSERT_EQ(d.BitCount(), 24);  // 16-bit RGBA loses its transparency
  EXPECT_EQ(d.Width(), w);

  // Interlaced, with pHYs of 120 dots per inch.
  std::vector<uint8_t> rgb(size_t(13) * 7 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 5 + 1);
  TDIB il;
  // Neither 13 nor 7 is a multiple of 8, so the 8 x 8 interlace pattern is cut off at the right
  // and bottom edges.
  LoadPng(il, WriteInterlaced(13, 7, rgb));
  ASSERT_EQ(il.Width(), 13);
  EXPECT_EQ(il.PixelsPerInch(), 120);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // The source rows are packed, 39 bytes each, without the padding of bitmap rows.
      const uint8_t* p = rgb.data() + (size_t(y) * 13 + x) * 3;
      ASSERT_EQ(Pixel24(il, x, y), uint32_t(p[2] | p[1] << 8 | p[0] << 16)) << x << "," << y;
    }
}
