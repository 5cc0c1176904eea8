#include "core/model/DeviceImage.h"

namespace dsptuner {

void DecodeLocationBlock(ParamModel&) {}

}  // namespace dsptuner
