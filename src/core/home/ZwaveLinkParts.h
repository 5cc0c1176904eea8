#pragma once

// What the Z-Wave link's own source files share and nobody else needs.

#include "core/home/ZwaveImage.h"

namespace dsptuner {

// The home-automation memory's record index of a scene: the node records come first.
constexpr int SceneRecordIndex(int scene) {
    return kNodeTableSize + scene;
}

}  // namespace dsptuner
