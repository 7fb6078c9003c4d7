// The Lanczos3 reduction of covers. The image library's horizontal pass over
// 8-bit pictures is plain per-sample C and took most of a cover's time; this
// one gives the very same pixels (the same integer weights, positions and
// rounding) with the taps of each output pixel summed in vector registers.
#pragma once

#include <vips/vips8>

namespace artwork {

// The picture reduced by `scale` (above 0) on both axes with the Lanczos3
// kernel and no box pre-shrink: the pixels of the image library's
// resize(scale, kernel lanczos3, gap 0, vscale scale). 8-bit pictures that are
// reduced take the vector pass; anything else goes through the library's own.
vips::VImage lanczos3_resize(const vips::VImage& in, double scale);

// The horizontal pass alone over an 8-bit picture, as the library's reduceh
// with the Lanczos3 kernel and no gap gives it for `shrink` (above 1).
vips::VImage lanczos3_reduce_rows(const vips::VImage& in, double shrink);

}  // namespace artwork
