/*
 * Holds a mesh frame's face segments in an ElementContainer and turns that list into a count and a
 * save index for the file. CrunchPass first registers the segments, then prunes and registers the
 * list; Write stores the two numbers that pass 2 left. Loading runs the other way: Read brings the
 * numbers back and Decrunch pass 3 uses them to fill the list that Init made.
 */
#include "scene/MeshFrameImp.h"

#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Stream.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int MeshFrameImp::Init() {
  mSegments = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mSegments) return 1;
  mSegments->AddRef();
  return 0;
}

int MeshFrameImp::Destroy() {
  ReleaseAndClear(mSegments);
  delete this;
  return 0;
}

void* MeshFrameImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

Iterator* MeshFrameImp::GetFaceSegments(int mode) { return mSegments ? mSegments->GetIterator(mode) : nullptr; }

int MeshFrameImp::ReleaseFaceSegments(Iterator** iterator) {
  if (mSegments && iterator && *iterator) mSegments->ReleaseIterator(iterator);
  return 0;
}

int MeshFrameImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    graph->RegisterContainerEntries(mSegments, 0);
    return 0;
  }
  if (pass != 2) return 0;
  {
    ScopedIterator it(mSegments, IteratorType::Edit);
    if (!it) return 1;
    it->First();
    while (!it->IsEnd()) {
      auto* segment = static_cast<Element*>(it->GetCurrent());
      Crunch* crunch = InterfaceOf<Crunch>(segment);
      // Next is not called after a removal: the loop counts on RemoveCurrent to make the following
      // entry current. A failed removal ends the loop, which could otherwise meet the same entry
      // forever.
      if (segment && crunch && crunch->GetSaveIndex() != -1)
        it->Next();
      else if (it->RemoveCurrent() != 0)
        break;
    }
    if (it->GetCount() == 0) return 1;
  }
  // The Edit iterator's scope has ended by now. RegisterSlot gets the address of mSegments, so the
  // index and count are read afterwards, from whatever list the slot then holds.
  graph->RegisterSlot(Kind::ElementContainer, &mSegments, 1);
  if (mSegments) {
    mSegmentListIndex = InterfaceOf<Crunch>(mSegments)->GetSaveIndex();
    ScopedIterator it(mSegments, IteratorType::Read);
    mSegmentCount = it ? static_cast<uint32_t>(it->GetCount()) : 0;
  } else {
    graph->ReportProgress("FaceSegmentItr is NULL - This should never happend\n");
  }
  return 0;
}

int MeshFrameImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass == 3 && graph)
    graph->ResolveReferenceList(mSegments, Kind::FaceSegment, mSegmentListIndex, static_cast<int>(mSegmentCount),
                                nullptr);
  return 0;
}

int MeshFrameImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<MeshFrameImp*>(other);
  if (!theirs) return -1;
  // Until pass 2 or Read has set them, the count is 0 and the index -1, so two such frames compare
  // equal whatever their lists hold.
  return mSegmentCount == theirs->mSegmentCount && mSegmentListIndex == theirs->mSegmentListIndex ? 0 : -1;
}

int MeshFrameImp::Read(Stream* stream, SceneGraph*) {
  int32_t fields[2];
  if (!stream || stream->Read(fields, kRecordSize) != kRecordSize) return 1;
  mSegmentCount = static_cast<uint32_t>(fields[0]);
  mSegmentListIndex = fields[1];
  return 0;
}

int MeshFrameImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fields[2] = {static_cast<int32_t>(mSegmentCount), mSegmentListIndex};
  stream->Write(fields, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
