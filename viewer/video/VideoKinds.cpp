/*
 * Enters a creator function for each kind, so elements can be made by kind number alone.
 */
#include "viewer/video/VideoKinds.h"

#include "viewer/video/BitmapDX7Imp.h"
#include "viewer/video/VideoDriverImp.h"

namespace MRV2 {

void RegisterVideoKinds(CreatorTable& table) {
  table.Set(Kind::VideoDriver, &MakeElement<VideoDriverImp>);
  table.Set(Kind::BitmapDX7, &MakeElement<BitmapDX7Imp>);
}

}  // namespace MRV2
