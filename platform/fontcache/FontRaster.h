#pragma once
#include <cstdint>
#include <vector>

// Exact area coverage of a filled path, the signed-area accumulation method
// (each line adds, per pixel of each row it crosses, the area it covers to
// the pixel's right; a running sum along the row then gives coverage).
// Non-zero winding in effect: |sum| is capped at 1, so overlapping contours
// of one direction merge and opposite ones cut holes. Coordinates are pixels,
// y down, and must lie in [0, Width] x [0, Height]; anything outside is
// clamped (which keeps every row's sum closed).
class FontRaster {
public:
  void Reset(int32_t Width, int32_t Height);
  void Line(float X0, float Y0, float X1, float Y1);
  void Quad(float X0, float Y0, float Cx, float Cy, float X1, float Y1);
  // Coverage 0..1 per pixel, Width x Height, row by row.
  void Resolve(std::vector<float>& Coverage) const;
  // Coverage as bytes (round(255 x coverage)) through Tone, Width x Height, into Out.
  void ResolveBytes(uint8_t* Out, const uint8_t* Tone) const;
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

private:
  std::vector<float> FAcc;  // (Width + 2) x Height
  int32_t FWidth = 0, FHeight = 0;
};
