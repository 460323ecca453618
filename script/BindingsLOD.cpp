// Registration orders 393-398: DiscreteLOD and LODRangeInfo methods.
#include "core/Core.h"
#include "core/Iterator.h"
#include "scene/DiscreteLOD.h"
#include "scene/LODRangeInfo.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// Appends count new ranges (argument 0, default 1) with AppendCreated:
/// the first range that cannot be made or kept ends the work, no LOD holds
/// more than kMaxScriptCreatedElements ranges and the run's budget holds.
/// No redraw.
int CreateLODRangeInfo(Element* element, Arguments* arguments) {
  auto* lod = KindCastAs<DiscreteLOD>(element);
  if (!lod) return 0;
  Iterator* ranges = lod->GetRanges(IteratorType::Edit);
  if (!ranges) return 0;
  AppendCreated(ranges, Kind::LODRangeInfo, 0, ReadInteger(arguments->GetArgument(0), 1));
  lod->ReleaseRanges(&ranges);
  return 0;
}

/// The number of ranges; no result without a range list.
int GetLODRangeInfoCount(Element* element, Arguments*, Variant* result) {
  auto* lod = KindCastAs<DiscreteLOD>(element);
  Iterator* ranges = lod ? lod->GetRanges(IteratorType::Edit) : nullptr;
  if (!ranges) return 0;
  result->SetInteger(ranges->GetCount());
  lod->ReleaseRanges(&ranges);
  return 0;
}

int SetURL(Element* element, Arguments* arguments) {
  if (auto* range = KindCastAs<LODRangeInfo>(element)) range->SetURL(arguments->GetArgument(0)->GetString(nullptr));
  return 0;
}

int GetURL(Element* element, Arguments*, Variant* result) {
  if (auto* range = KindCastAs<LODRangeInfo>(element)) result->SetString(range->GetURL());
  return 0;
}

int SetMaxValue(Element* element, Arguments* arguments) {
  if (auto* range = KindCastAs<LODRangeInfo>(element)) range->SetMaxValue(arguments->GetArgument(0)->GetFloat(0.0f));
  return 0;
}

int GetMaxValue(Element* element, Arguments*, Variant* result) {
  if (auto* range = KindCastAs<LODRangeInfo>(element)) result->SetFloat(range->GetMaxValue());
  return 0;
}

}  // namespace

void RegisterLODMethods(ScriptEngine* engine) {
  constexpr int kLOD = Kind::DiscreteLOD;
  constexpr int kRange = Kind::LODRangeInfo;
  RegisterRows(engine, {
                           MethodRow("CreateLODRangeInfo", "n", kLOD, &CreateLODRangeInfo),
                           ResultRow("GetLODRangeInfoCount", "", kLOD, &GetLODRangeInfoCount),
                           MethodRow("SetURL", "s", kRange, &SetURL),
                           ResultRow("GetURL", "", kRange, &GetURL),
                           MethodRow("SetMaxValue", "f", kRange, &SetMaxValue),
                           ResultRow("GetMaxValue", "", kRange, &GetMaxValue),
                       });
}

}  // namespace MRV2
