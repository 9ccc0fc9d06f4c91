#ifndef VELTO_VDODATA_H
#define VELTO_VDODATA_H

#include <cstdint>
#include <string>

#include "velto/Settable.h"
#include "velto_settings.h"

namespace Velto {

// Settings of Dvc_SetVideoParams. Only fields the host set are applied; the
// stored values of unset fields are never read.
struct VdoData {
  Settable<std::string> noCameraImgPath;  // image shown when no camera is available
  Settable<int32_t> bitrate{600};         // kbit/s
  Settable<int32_t> width{640};           // pixels
  Settable<int32_t> height{480};          // pixels
  Settable<int32_t> framerate{15};        // frames per second
  Settable<int32_t> rotation{0};          // degrees
};

}  // namespace Velto

#endif
