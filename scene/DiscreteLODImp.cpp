#include "scene/DiscreteLODImp.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/FilePath.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/Stream.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/ElementHelpers.h"
#include "scene/LODRangeInfo.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"
#include "scene/Camera.h"
#include "scene/ContentNesting.h"
#include "scene/MergedContent.h"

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

namespace {

SceneGraph* CurrentScene(Core* core) {
  return core ? KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)) : nullptr;
}

void SetNodeLocked(Node* node, bool locked) {
  if (auto* animatable = InterfaceOf<Animatable>(node)) animatable->SetLocked(locked ? 1 : 0);
}

}  // namespace

int DiscreteLODImp::SelectLevel(Camera* camera) {
  if (!mNode) return 0;
  auto* animatable = InterfaceOf<Animatable>(mNode);
  if (animatable && !animatable->GetEnabled()) return UnloadResource();
  if (animatable && animatable->GetLocked()) return 0;  // a level is on its way

  float distance = 0;
  Node* eye = camera ? camera->GetNode() : nullptr;
  if (eye) {
    const float* a = mNode->GetWorldMatrixData();
    const float* b = eye->GetWorldMatrixData();
    const float dx = a[12] - b[12], dy = a[13] - b[13], dz = a[14] - b[14];
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  LODRangeInfo* best = nullptr;
  if (Iterator* ranges = mRanges ? mRanges->GetIterator(IteratorType::Read) : nullptr) {
    for (ranges->First(); !ranges->IsEnd(); ranges->Next()) {
      auto* range = KindCastAs<LODRangeInfo>(static_cast<Element*>(ranges->GetCurrent()));
      if (range && range->GetMaxValue() > distance && (!best || range->GetMaxValue() < best->GetMaxValue()))
        best = range;
    }
    mRanges->ReleaseIterator(&ranges);
  }
  if (!best) return UnloadResource();
  if (best == mCurrentRange) return 0;
  mCurrentRange = best;

  SceneGraph* scene = CurrentScene(mCore);
  if (!scene) return 0;
  const char* url = best->GetURL();
  if (!url || !*url) return UnloadResource();
  if (SceneGraph* loaded = scene->FindSubScene(url)) {
    // A level that would hold the node's own file fails; the range is kept,
    // so it is not tried again while the camera stays in it.
    const char* file = loaded->GetFileName();
    if (!MayNestContent(scene, mNode, file, loaded)) return 1;
    // So does one past the page's total of merged content.
    Node* root = nullptr;
    if (MergeContentCopy(scene, loaded, MergedContentIn(scene, mLevelRoot), &root) != 0) return 1;
    mArrivingFile = file;
    AttachLevelRoot(this, root);
    if (root) NameMergedRoot(root, url);
    return 0;
  }
  ResourceRequestHandler handler = nullptr;
  intptr_t userData = 0;
  scene->GetBitmapRequestHandler(&handler, &userData);
  if (!handler || !userData) return 0;
  // No further selection until the level arrived (or failed).
  SetNodeLocked(mNode, true);
  const int result = handler(userData, this, url);
  if (result != 0) SetNodeLocked(mNode, false);  // refused: nothing is coming
  return result;
}

void DiscreteLODImp::NameMergedRoot(Node* root, const char* url) {
  SceneGraph* scene = CurrentScene(mCore);
  Ref<FilePath> file(KindCastAs<FilePath>(mCore->Create(Kind::FilePath, 0)));
  Ref<String> name(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  auto* util = KindCastAs<SceneGraphUtil>(mCore->GetInstance(Kind::SceneGraphUtil));
  if (!scene || !file || !name) return;
  file->SetPath(url);
  const std::string base = file->GetBaseName() ? file->GetBaseName() : "";
  name->Set(("(" + base + ")").c_str());
  if (util) util->MakeUniqueName(name.get());
  if (auto* named = InterfaceOf<Name>(root)) named->SetName(name->GetText());
  if (auto* events = KindCastAs<EventManager>(mCore->GetInstance(Kind::EventManager))) {
    const char* strings[2] = {name->GetText(), base.c_str()};
    const int index = scene->GetAppendedElementIndex(root);
    events->Fire(11, strings, 2, &index, 1);
  }
}

int DiscreteLODImp::AttachLevelRoot(DiscreteLOD* lod, Node* root) {
  auto* self = KindCastAs<DiscreteLODImp>(lod);
  if (!self) return 0;
  if (self->mLevelRoot) {
    Ref<Node> old(self->mLevelRoot);
    old->SetParent(nullptr);
    if (SceneGraph* scene = CurrentScene(self->mCore)) scene->RemoveNodeTree(old.get());
    self->SetLevelRoot(nullptr);
  }
  if (!root) return self->UnloadResource();
  self->SetLevelRoot(root);
  self->mLevelFile = self->mArrivingFile;
  if (self->mNode) {
    root->SetParent(self->mNode);
    self->mNode->UpdateWorldMatrix();
  }
  return 0;
}

const char* DiscreteLODImp::GetResourcePath() { return mResourcePath ? mResourcePath->GetText() : nullptr; }

int DiscreteLODImp::SetResourcePath(const char* path) { return AssignString(mCore, &mResourcePath, path); }

int DiscreteLODImp::LoadResource() {
  const char* path = GetResourcePath();
  if (!path) return 0;
  SceneGraph* scene = CurrentScene(mCore);
  // A level that cannot be had unlocks its node and keeps its range: the
  // file is asked for again only after the camera left the range.
  if (!scene) {
    SetNodeLocked(mNode, false);
    return 1;
  }
  const auto fail = [this] {
    SetNodeLocked(mNode, false);
    return 1;
  };
  auto* container = KindCastAs<ModuleContainer>(mCore->GetInstance(Kind::ModuleContainer));
  auto* messages = container ? KindCastAs<MessageModule>(container->FindModule(Kind::MessageModule)) : nullptr;
  Ref<SceneGraph> level(scene->FindSubScene(path));
  const bool fresh = !level;
  if (fresh) {
    // A file the node already lies in is not read again.
    if (!MayNestContent(scene, mNode, path, nullptr)) return fail();
    level = Ref<SceneGraph>(KindCastAs<SceneGraph>(mCore->Create(Kind::SceneGraph, 0)));
    SceneGraphImp* graph = SceneGraphImpOf(level.get());
    if (!graph) return 0;
    ResourceRequestHandler handler = nullptr;
    intptr_t userData = 0;
    scene->GetBitmapRequestHandler(&handler, &userData);
    level->SetBitmapRequestHandler(handler, userData);
    level->SetFileName(path);
    // The level's file is one of the page's: it loads within what is left
    // of the page's memory total, and is refused, as a file that cannot be
    // read is, when that cannot hold it.
    if (graph->LoadWithinPage(messages ? messages->GetPageMemory() : nullptr) != 0) return fail();
  }
  const char* file = level->GetFileName();
  if (!MayNestContent(scene, mNode, file, level.get())) return fail();
  mArrivingFile = file;
  if (fresh) {
    if (auto* util = KindCastAs<SceneGraphUtil>(mCore->GetInstance(Kind::SceneGraphUtil)))
      util->UpdateSceneBitmaps(level.get(), 1);
    scene->AddSubScene(level.get());
  }
  Ref<InformationProbe> probe(KindCastAs<InformationProbe>(mCore->Create(Kind::InformationProbe, 0)));
  if (!container || !probe) return 0;
  probe->SetFunctionCount(1);
  probe->SetFunction(0, reinterpret_cast<intptr_t>(&DiscreteLODImp::AttachLevelRoot));
  probe->SetElementCount(2);
  probe->SetElement(0, level.get());
  probe->SetElement(1, this);
  if (!messages) return 0;
  // The probe's reference goes with the message; a message that cannot be
  // posted gives it back here.
  probe->AddRef();
  if (messages->PostMessage(WM_LOD_LEVEL_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(probe.get())), 0) == 0)
    probe->Release();
  return 0;
}

int DiscreteLODImp::DropLevel(SceneGraph* scene) {
  mCurrentRange = nullptr;
  if (!mLevelRoot) return 0;
  if (!scene) return 1;
  Ref<Node> root(mLevelRoot);
  root->SetParent(nullptr);
  scene->RemoveNodeTree(root.get());
  SetLevelRoot(nullptr);
  mLevelFile.clear();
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
  // The node is locked only while a level is on its way; a scene saved
  // meanwhile keeps the lock in its file, but no level is on its way to one
  // just read. Left locked, the object would never select a level again.
  SetNodeLocked(mNode, false);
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
