// CropSquare: the square of a source picture (pixels) to keep before a cover is
// resized to 1000 x 1000. The cropper limits it to the picture; the record
// itself accepts any values of its width.
#pragma once

#include "json/decode.h"

#include <cstdint>

namespace records {

struct CropSquare {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t size = 0;

  static const json::RecordDesc& schema();
  bool operator==(const CropSquare&) const = default;
};

}  // namespace records
