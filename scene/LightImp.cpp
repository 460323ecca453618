/*
 * Ties a list of frames, a carrying node and an optional name together as one light. Init has to
 * succeed before there is a frame list; Destroy gives up all three links. For saving, CrunchPass
 * replaces the pointers with save indices that Write stores; for loading, Read restores the
 * indices and Decrunch pass 3 turns them back into links.
 */
#include "scene/LightImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/String.h"
#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

LightImp::LightImp(Core* core) : ElementBase(core) {}

int LightImp::Init() {
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  // The light holds its own reference to the list, which Destroy releases.
  mFrames->AddRef();
  return 0;
}

int LightImp::Destroy() {
  ReleaseAndClear(mFrames);
  // Goes through SetNode so that the node's attached elements no longer list the light when it is
  // deleted.
  SetNode(nullptr);
  SetName(nullptr);
  delete this;
  return 0;
}

void* LightImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      // The caller then gets the node's interface, so a SetName through it acts on the node and
      // not on the light.
      if (mNode && !mName) return GetInterfaceOf(mNode, InterfaceId::Name);
      return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

int LightImp::SetNode(Node* node) {
  MoveToNode(this, &mNode, node);
  return 0;
}

Iterator* LightImp::GetFrames(int mode) { return mFrames ? mFrames->GetIterator(mode) : nullptr; }

int LightImp::ReleaseFrames(Iterator** iterator) {
  if (mFrames && iterator && *iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

const char* LightImp::GetName() { return mName ? mName->GetText() : nullptr; }

int LightImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int LightImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    graph->RegisterContainerEntries(mFrames, 1);
  } else if (pass == 2) {
    // The node is not registered here, only asked for its index, so that index must be in place by
    // pass 2.
    mNodeSaveIndex = mNode ? SaveIndexOf(mNode) : -1;
    graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
    // The pointer is tested and its index read only after RegisterSlot, which is given the slot's
    // address and could change it. The name below follows the same order.
    mFrameListIndex = mFrames ? SaveIndexOf(mFrames) : -1;
    mFrameCount = static_cast<uint32_t>(EntryCount(mFrames));
    mNameSaveIndex = -1;
    if (mName) {
      graph->RegisterSlot(Kind::String, &mName, 1);
      mNameSaveIndex = mName ? SaveIndexOf(mName) : -1;
    }
  }
  return 0;
}

int LightImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // SetNode also enters the light in the node's attached elements, which assigning mNode would
  // not. A lookup that gives no Node detaches the light, whereas a missing name leaves the current
  // one.
  SetNode(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeSaveIndex)));
  graph->ResolveReferenceList(mFrames, Kind::LightFrame, mFrameListIndex, RecordCount(mFrameCount), nullptr);
  if (auto* name = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameSaveIndex))) SetName(name->GetText());
  return 0;
}

int LightImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  int32_t fixed[4];
  if (stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  // The order must match Write: {5, -1, 2, 9} means node 5, no name, and two frames in list 9.
  mNodeSaveIndex = fixed[0];
  mNameSaveIndex = fixed[1];
  mFrameCount = static_cast<uint32_t>(fixed[2]);
  mFrameListIndex = fixed[3];
  // The groups are skipped to bring the stream to the end of the record. The first incomplete
  // group stops the skipping, but the fixed fields already stored stay.
  bool complete = SkipRecordGroup(stream, RecordGroup::kU16);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int LightImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[4] = {mNodeSaveIndex, mNameSaveIndex, static_cast<int32_t>(mFrameCount), mFrameListIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter(stream).EmptyGroups();
  return stream->GetError();
}

}  // namespace MRV2
