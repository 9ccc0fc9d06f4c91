/*
 * Builds the adapter on the heap and passes sole ownership to the caller.
 */
#include "velto/video/VideoRendererLin.h"

namespace Velto {

std::unique_ptr<AppRendererAdapter> createRendererAdapter() {
  return std::make_unique<AppRendererAdapter>();
}

}  // namespace Velto
