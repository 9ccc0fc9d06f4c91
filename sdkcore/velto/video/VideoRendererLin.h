#ifndef VELTO_VIDEO_VIDEORENDERERLIN_H
#define VELTO_VIDEO_VIDEORENDERERLIN_H

#include <memory>

#include "velto/video/AppRendererAdapter.h"

namespace Velto {

// A new adapter without a host renderer; the registry owns it.
std::unique_ptr<AppRendererAdapter> createRendererAdapter();

}  // namespace Velto

#endif
