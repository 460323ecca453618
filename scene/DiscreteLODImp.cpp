#include "scene/DiscreteLODImp.h"

#include <cstdint>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Stream.h"
#include "core/String.h"
#include "scene/ElementHelpers.h"
#include "scene/LODRangeInfo.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int DiscreteLODImp::Init() {
  mRanges = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mRanges) return 1;
  mRanges->AddRef();
  return 0;
}

int DiscreteLODImp::Destroy() {
  UnloadResource();
  MoveToNode(this, &mNode, nullptr);
  SetLevelRoot(nullptr);
  ReleaseAndClear(mName);
  ReleaseAndClear(mResourcePath);
  ReleaseAndClear(mRanges);
  delete this;
  return 0;
}

void* DiscreteLODImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::LevelOfDetail: return static_cast<LevelOfDetail*>(this);
    case InterfaceId::ResourceIO: return static_cast<ResourceIO*>(this);
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      if (!mName && mNode) return GetInterfaceOf(mNode, InterfaceId::Name);
      return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

int DiscreteLODImp::SetNode(Node* node) {
  // Leaving the old node's list drops that list's reference: hold one of
  // our own meanwhile.
  if (!mNode) {
    MoveToNode(this, &mNode, node);
    return 0;
  }
  AddRef();
  MoveToNode(this, &mNode, node);
  Release();
  return 0;
}

int DiscreteLODImp::SetLevelRoot(Node* node) {
  AssignCounted(mLevelRoot, node);
  return 0;
}

Iterator* DiscreteLODImp::GetRanges(int mode) { return mRanges ? mRanges->GetIterator(mode) : nullptr; }

int DiscreteLODImp::ReleaseRanges(Iterator** iterator) {
  if (mRanges && iterator && *iterator) mRanges->ReleaseIterator(iterator);
  return 0;
}

int DiscreteLODImp::SelectLevel(Camera*) { return 1; }

const char* DiscreteLODImp::GetResourcePath() { return mResourcePath ? mResourcePath->GetText() : nullptr; }

int DiscreteLODImp::SetResourcePath(const char* path) { return AssignString(mCore, &mResourcePath, path); }

int DiscreteLODImp::LoadResource() { return 1; }

int DiscreteLODImp::DropLevel(SceneGraph* scene) {
  mCurrentRange = nullptr;
  if (!mLevelRoot) return 0;
  if (!scene) return 1;
  Ref<Node> root(mLevelRoot);
  root->SetParent(nullptr);
  scene->RemoveNodeTree(root.get());
  SetLevelRoot(nullptr);
  return 0;
}

int DiscreteLODImp::UnloadResource() {
  return DropLevel(mCore ? KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph)) : nullptr);
}

const char* DiscreteLODImp::GetName() {
  if (mName) return mName->GetText();
  auto* nodeName = InterfaceOf<Name>(mNode);
  return nodeName ? nodeName->GetName() : nullptr;
}

int DiscreteLODImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int DiscreteLODImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  switch (pass) {
    case 5: {
      int dropLevels = 0;
      if (scene) scene->GetIntegerOption(SceneGraphImp::kDropLevelsOfDetail, &dropLevels);
      // The level is content fetched on demand: it never becomes part of
      // the saved scene, whether this object stays or not.
      DropLevel(scene);
      if (dropLevels <= 0) return 0;
      SetNode(nullptr);
      SetLevelRoot(nullptr);
      return 1;
    }
    case 1:
      if (graph) graph->RegisterContainerEntries(mRanges, 0);
      return 0;
    case 2:
      mNodeSaveIndex = SaveIndexOf(mNode);
      mNameSaveIndex = -1;
      if (graph && mName) {
        graph->RegisterSlot(Kind::String, &mName, 1);
        mNameSaveIndex = SaveIndexOf(mName);
      }
      if (graph) graph->RegisterSlot(Kind::ElementContainer, &mRanges, 1);
      mRangeListIndex = mRanges ? SaveIndexOf(mRanges) : -1;
      mRangeCount = EntryCount(mRanges);
      return mRanges ? 0 : 1;
    default: return 8;
  }
}

int DiscreteLODImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  graph->ResolveReferenceList(mRanges, Kind::LODRangeInfo, mRangeListIndex, mRangeCount, this);
  if (auto* name = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameSaveIndex))) SetName(name->GetText());
  if (mNodeSaveIndex != -1) SetNode(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeSaveIndex)));
  return 0;
}

int DiscreteLODImp::Read(Stream* stream, SceneGraph*) {
  int32_t fixed[4];
  if (!stream || stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mNameSaveIndex = fixed[0];
  mNodeSaveIndex = fixed[1];
  mRangeCount = RecordCount(static_cast<uint32_t>(fixed[2]));
  mRangeListIndex = fixed[3];
  bool whole = SkipRecordGroup(stream, RecordGroup::kU16);
  whole = whole && SkipRecordGroup(stream, RecordGroup::kU32);
  whole = whole && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return whole ? 0 : 1;
}

int DiscreteLODImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[4] = {mNameSaveIndex, mNodeSaveIndex, mRangeCount, mRangeListIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter(stream).EmptyGroups();
  return stream->GetError();
}

}  // namespace MRV2
