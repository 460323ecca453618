/*
 * Keeps a viewport's frames in one ElementContainer that Init makes, beside a counted node and a
 * name. A save needs CrunchPass 1, then 2, before Write, because Write only puts out the count and
 * list index that pass 2 stored. A load reads those two numbers back, and Decrunch pass 3 uses
 * them to refill the list.
 */
#include "scene/ViewportImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/String.h"
#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int ViewportImp::Init() {
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  mFrames->AddRef();
  return 0;
}

int ViewportImp::Destroy() {
  // The defaulted destructor releases none of these, so they have to go before the delete.
  ReleaseAndClear(mFrames);
  ReleaseAndClear(mNode);
  ReleaseAndClear(mName);
  delete this;
  return 0;
}

void* ViewportImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name: return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

int ViewportImp::SetNode(Node* node) {
  AssignCounted(mNode, node);
  return 0;
}

// The iterator belongs to the list and goes back through ReleaseFrames; without a list there is
// none to give.
Iterator* ViewportImp::GetFrames(int mode) { return mFrames ? mFrames->GetIterator(mode) : nullptr; }

int ViewportImp::ReleaseFrames(Iterator** iterator) {
  if (mFrames && iterator && *iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

const char* ViewportImp::GetName() { return mName ? mName->GetText() : nullptr; }

int ViewportImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int ViewportImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    graph->RegisterContainerEntries(mFrames, 0);
  } else if (pass == 2) {
    // The call gets the address of mFrames, so index and count are taken afterwards, from whatever
    // list the slot then holds.
    graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
    mFrameListIndex = mFrames ? SaveIndexOf(mFrames) : -1;
    mFrameCount = static_cast<uint32_t>(EntryCount(mFrames));
  }
  return 0;
}

int ViewportImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  graph->ResolveReferenceList(mFrames, Kind::ViewportFrame, mFrameListIndex, RecordCount(mFrameCount), nullptr);
  return 0;
}

int ViewportImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  int32_t fixed[2];
  if (stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mFrameCount = static_cast<uint32_t>(fixed[0]);
  mFrameListIndex = fixed[1];
  // The groups are skipped in stored order, and the first failure stops the rest. The count and
  // index are already stored by then, even when the result is 1.
  bool complete = SkipRecordGroup(stream, RecordGroup::kU16);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int ViewportImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[2] = {static_cast<int32_t>(mFrameCount), mFrameListIndex};
  stream->Write(fixed, kFixedRecordSize);
  // Read expects the three groups after the fixed part, so they are written even though they hold
  // nothing.
  RecordGroupWriter(stream).EmptyGroups();
  return stream->GetError();
}

}  // namespace MRV2
