// A picture for the cover benchmarks: smooth colour with some detail, so the
// resampler and the encoder have real work, as with a photo or a generated
// cover. libvips must be started.
#pragma once

#include <vips/vips8>

namespace bench {

inline vips::VImage test_picture(int width, int height) {
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy[0], y = xy[1];
  vips::VImage r = (x / 24.0).sin() * 60 + 128;
  vips::VImage g = (y / 17.0).cos() * 60 + 128;
  vips::VImage b = ((x + y) / 31.0).sin() * 60 + 128;
  // The static join of all three: `r.bandjoin({g, b})` would name the static
  // form with g and b alone and give a two-band grey picture.
  return vips::VImage::bandjoin(std::vector<vips::VImage>{r, g, b})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace bench
