#pragma once

// Vector widths of the font engine's kernels. SSE2 is the baseline of both builds; the AVX2 kernels
// (FontBlend_avx2.cpp, FontRaster_avx2.cpp) are compiled by function attribute only and taken when
// the processor has AVX2, so the i686 build still runs on an SSE2-only processor.

// The widest vectors a kernel may use: the processor's by default, narrower ones for tests.
enum class FontSimd { Scalar, Sse2, Avx2, Best };

// Whether the processor runs the AVX2 kernels (looked up once; false where they are not built).
bool FontHasAvx2();
