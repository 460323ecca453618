/*
 * Holds one level's URL and distance limit and carries them through saving and loading. On saving,
 * CrunchPass turns the URL into a save index, which Write stores; on loading, Read brings the
 * index back and Decrunch exchanges it for the text. CrunchPass therefore has to run before Write,
 * and Read before Decrunch.
 */
#include "scene/LODRangeInfoImp.h"

#include <cstdint>
#include <cstring>

#include "core/Core.h"
#include "core/Stream.h"
#include "core/String.h"
#include "scene/ElementHelpers.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int LODRangeInfoImp::Destroy() {
  ReleaseAndClear(mUrl);
  delete this;
  return 0;
}

void* LODRangeInfoImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

const char* LODRangeInfoImp::GetURL() { return mUrl ? mUrl->GetText() : nullptr; }

int LODRangeInfoImp::SetURL(const char* url) { return AssignString(mCore, &mUrl, url); }

int LODRangeInfoImp::CrunchPass(SceneGraph* scene, int pass) {
  if (pass != 2) return 0;
  // Reset first, so that a level whose URL was cleared does not write the index of an earlier
  // save.
  mUrlSaveIndex = -1;
  if (SceneGraphImp* graph = SceneGraphImpOf(scene); graph && mUrl) {
    graph->RegisterSlot(Kind::String, &mUrl, 1);
    // Taken after RegisterSlot, which receives the slot's address and so could change which String
    // mUrl points to.
    mUrlSaveIndex = SaveIndexOf(mUrl);
  }
  return 0;
}

int LODRangeInfoImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  if (auto* url = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mUrlSaveIndex))) SetURL(url->GetText());
  return 0;
}

int LODRangeInfoImp::Read(Stream* stream, SceneGraph*) {
  // Goes through a local buffer so that a short read leaves both fields untouched.
  unsigned char record[kRecordSize];
  if (!stream || stream->Read(record, kRecordSize) != kRecordSize) return 1;
  std::memcpy(&mUrlSaveIndex, record, 4);
  std::memcpy(&mMaxValue, record + 4, 4);
  return 0;
}

int LODRangeInfoImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t index = mUrlSaveIndex;
  stream->Write(&index, 4);
  stream->Write(&mMaxValue, 4);
  return stream->GetError();
}

}  // namespace MRV2
