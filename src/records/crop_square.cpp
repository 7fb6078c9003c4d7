/*
 * Names the three members that form the square's decoding schema.
 */
#include "records/crop_square.h"

#include "json/described.h"

namespace records {

RECORD_FIELDS(CropSquare, x, y, size)

}  // namespace records
