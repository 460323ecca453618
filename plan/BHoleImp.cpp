// Wall openings and their record.
#include "plan/BHoleImp.h"

#include <cmath>

#include "plan/PlanRecord.h"

namespace MRV2 {

int BHoleImp::Read(Stream* stream, SceneGraph*) {
  RecordReader in(stream);
  // Staged locally, so a bad fourth value cannot leave the first three members already
  // overwritten.
  float v[4];
  for (float& value : v)
    if (!in.F32(&value) || !std::isfinite(value)) return 1;
  mOffset = v[0];
  mWidth = v[1];
  mStart = v[2];
  mStop = v[3];
  return 0;
}

int BHoleImp::Write(Stream* stream, SceneGraph*) {
  RecordWriter out(stream);
  // Must keep Read's order: the floats carry no tags, so a swap would exchange fields unnoticed.
  out.F32(mOffset);
  out.F32(mWidth);
  out.F32(mStart);
  out.F32(mStop);
  return out.Ok() ? 0 : 1;
}

}  // namespace MRV2
