#include "records/crop_square.h"

namespace records {

const json::RecordDesc& CropSquare::schema() {
  static const auto d = json::record<CropSquare>("CropSquare", {
                                                                   json::required("x", &CropSquare::x),
                                                                   json::required("y", &CropSquare::y),
                                                                   json::required("size", &CropSquare::size),
                                                               });
  return d;
}

}  // namespace records
