// The scene graph: file names, clean-up, options, the per-frame update,
// the element lists, creating and destroying elements. Its import and
// merge live in SceneGraphImport.cpp, its save registration and load
// resolution in SceneGraphRegistration.cpp.
#include "scene/SceneGraphImp.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "core/ArchiveImp.h"
#include "core/Wildcard.h"
#include "platform/File.h"
#include "scene/SceneGraphHelpers.h"

namespace MRV2 {

using namespace SceneGraphParts;

SceneGraphImp* SceneGraphImpOf(Element* element) {
  return dynamic_cast<SceneGraphImp*>(element);
}

SceneGraphImp::SceneGraphImp(Core* core) : ElementBase(core) {}

int SceneGraphImp::Init() {
  mStringUtil = AcquireInstanceAs<StringUtil>(mCore);
  mScratch = static_cast<String*>(mCore->Create(Kind::String, 0));
  if (mScratch) mScratch->AddRef();
  mGroupCache = AcquireInstance(mCore, Kind::GroupCache, 0);
  mInterpolationManager = AcquireInstance(mCore, Kind::InterpolationManager, 0);
  mKindLists = static_cast<ElementContainer**>(std::calloc(kKindListCount, sizeof(ElementContainer*)));
  mUpdateLists = static_cast<ElementContainer**>(std::calloc(kUpdatePhaseCount, sizeof(ElementContainer*)));
  return mKindLists && mUpdateLists ? 0 : 1;
}

int SceneGraphImp::Destroy() {
  if (mKindLists) CleanUp();
  ReleaseAndClear(mFileName);
  ReleaseAndClear(mSaveFileName);
  ReleaseAndClear(mStringUtil);
  ReleaseAndClear(mScratch);
  ReleaseAndClear(mGroupCache);
  ReleaseAndClear(mInterpolationManager);
  if (mUpdateLists)
    for (int i = 0; i < kUpdatePhaseCount; ++i) ReleaseAndClear(mUpdateLists[i]);
  std::free(mUpdateLists);
  std::free(mKindLists);
  if (mCore->GetInstance(Kind::SceneGraph) == this) mCore->SetInstance(Kind::SceneGraph, nullptr);
  delete this;
  return 0;
}

void* SceneGraphImp::GetInterface(int id) {
  if (id == InterfaceId::ClassVersion) return static_cast<ClassVersion*>(this);
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

// ---- File names, load and save --------------------------------------------

const char* SceneGraphImp::GetFileName() { return mFileName ? mFileName->GetText() : nullptr; }

int SceneGraphImp::SetFileName(const char* path) { return AssignString(mCore, &mFileName, path); }

const char* SceneGraphImp::GetSaveFileName() { return mSaveFileName ? mSaveFileName->GetText() : nullptr; }

namespace {

// The code SetSaveFileName answers for a path that cannot be written.
constexpr int kNotWritable = 25;

}  // namespace

int SceneGraphImp::SetSaveFileName(const char* path) {
  // Memory that runs out while the name is judged: 1, as for a name that
  // cannot be kept.
  try {
    return ChooseSaveFileName(path, false);
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

int SceneGraphImp::SetUserSaveFileName(const char* path) {
  try {
    return ChooseSaveFileName(path, true);
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

int SceneGraphImp::ChooseSaveFileName(const char* path, bool userNamed) {
  mUserSaveFileName = false;
  if (!path) {
    ReleaseAndClear(mSaveFileName);
    return 1;
  }
  if (AssignString(mCore, &mSaveFileName, path) != 0) return 1;
  mUserSaveFileName = userNamed;
  Ref<FilePath> split(static_cast<FilePath*>(mCore->Create(Kind::FilePath, 0)));
  if (!split) return 1;
  // The file at path is never touched, and no file is made: a folder
  // standing at path cannot be replaced by a saved file; a file there that
  // Save may not replace is refused here, before the save empties the
  // scene (a page's save replaces only a scene archive); and the folder
  // must let this process make the save's work file in it. Judged as Save
  // will begin it.
  if (split->SetPath(path) != 0) return 1;
  const char* fileName = split->GetFileName();
  if (!fileName || !*fileName || Platform::IsFolder(path)) return kNotWritable;
  const Platform::FileReplacement::Result judged = userNamed
                                                       ? Platform::FileReplacement::Judge(path)
                                                       : Platform::FileReplacement::Judge(path, &HasArchiveHeader);
  return judged == Platform::FileReplacement::Result::Ok ? 0 : kNotWritable;
}

SceneGraph* SceneGraphImp::FindSubScene(const char* path) {
  if (!path || !mStringUtil) return nullptr;
  Ref<FilePath> wanted(static_cast<FilePath*>(mCore->Create(Kind::FilePath, 0)));
  Ref<FilePath> candidate(static_cast<FilePath*>(mCore->Create(Kind::FilePath, 0)));
  if (!wanted || !candidate) return nullptr;
  wanted->SetPath(path);
  const char* name = wanted->GetFileName();
  SceneGraph* found = nullptr;
  for (const Ref<Element>& element : Snapshot(Kind::SceneGraph)) {
    auto* graph = KindCastAs<SceneGraph>(element.get());
    if (!graph || !graph->GetFileName()) continue;
    candidate->SetPath(graph->GetFileName());
    if (mStringUtil->CompareNoCase(candidate->GetFileName(), name) == 0) {
      found = graph;
      break;
    }
  }
  return found;
}

void SceneGraphImp::ReportProgress(const char* text) {
  if (mProgress) mProgress(mProgressData, text);
}

int SceneGraphImp::Load() {
  // A scene may load while another is shown (as on a download worker): it
  // then asks no redraw of that one, nor reads it.
  SceneGraph* shown = mCore->GetInstance(Kind::SceneGraph) == static_cast<SceneGraph*>(this) ? this : nullptr;
  mLoadSaveState = 1;
  int result = 1;
  try {
    ReportProgress("Load Begin");
    ReportProgress(GetFileName());
    CleanUp();
    result = ReadSceneFile();
    if (result == 0) {
      ChoosePhysicsFromMeshes();
      Viewport* first = nullptr;
      if (Iterator* it = GetList(Kind::Viewport, IteratorType::Read)) {
        it->First();
        first = KindCastAs<Viewport>(it->IsEnd() ? nullptr : Current(it));
        ReleaseList(Kind::Viewport, &it);
      }
      SetCurrentViewport(first);
      if (NodeImp* root = NodeImpOf(mSceneRoot))
        root->UpdateWorldMatrixFor(shown);
      else if (mSceneRoot)
        mSceneRoot->UpdateWorldMatrix();
    } else {
      CleanUp();
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out before or after the file was read: the load ends as
    // beyond its limits, with what it made cleaned up as far as memory lets.
    mLoadBudget.Refuse();
    result = 1;
    try {
      CleanUp();
    } catch (const std::bad_alloc&) {
    }
  }
  mLoadSaveState = 0;
  mSceneChanged = 1;
  if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) cache->Invalidate(4);
  return result;
}

int SceneGraphImp::LoadWithinPage(const std::shared_ptr<PageMemory>& page) {
  if (!page) return Load();
  // The load starts with all that is left of the total as its cap; the
  // load's own caps stay as they are for the loads after it.
  PageMemory::Charge charge = PageMemory::ReserveLeft(page);
  const int64_t cap = mLoadBudget.Cap(LoadBudget::kLoadBytes);
  mLoadBudget.SetCap(LoadBudget::kLoadBytes, std::min(cap, charge.Bytes()));
  const int result = Load();
  mLoadBudget.SetCap(LoadBudget::kLoadBytes, cap);
  // A failed load keeps nothing: its charge goes back with it.
  if (result != 0) return result;
  charge.Settle(mLoadBudget.Taken(LoadBudget::kLoadBytes));
  mPageCharge = std::move(charge);
  return 0;
}

int SceneGraphImp::Save() {
  mLoadSaveState = 2;
  mSaveOutOfMemory = false;
  // Allocations that fail without throwing while the scene is written (its
  // elements, its images' encoders) refuse this budget: the save fails as
  // out of memory before it replaces anything.
  LoadBudget memory;
  LoadBudget::Scope memoryScope(&memory);
  int result = 1;
  try {
    // Crunch pass 1 refills these lists with exactly what the scene uses:
    // the bitmaps of its textures and the ranges its levels of detail hold.
    // Ranges kept from a load or made on their own would otherwise be saved
    // twice.
    GetList(Kind::Bitmap, IteratorType::Empty);
    GetList(Kind::LODRangeInfo, IteratorType::Empty);
    mRemovalsOutOfMemory = false;
    result = WriteSceneFile();
  } catch (const std::bad_alloc&) {
    // Memory ran out while the scene was prepared or written: the work
    // file went with its writer, the target stays as it was.
    mSaveOutOfMemory = true;
    result = 1;
  }
  if (result != 0 && memory.Refused()) mSaveOutOfMemory = true;
  ReportProgress(result == 0 ? "Saving done succesfully" : "Save failed!");
  try {
    CleanUp();
  } catch (const std::bad_alloc&) {
    mSaveOutOfMemory = true;
  }
  mLoadSaveState = 0;
  return result;
}

// ---- Clean-up ---------------------------------------------------------------

std::vector<Ref<Element>> SceneGraphImp::Snapshot(int kind) {
  ElementRefs out;
  // A kind whose list was never made has no elements: no list is made
  // just to find that out.
  if (mRemovalDepth == 0 && (!mKindLists || kind < 0 || kind >= kKindListCount || !mKindLists[kind])) return out;
  Iterator* it = GetList(kind, IteratorType::Read);
  if (!it) return out;
  // A read leaves the current elements as they were: the iterator goes
  // back to its list as well when memory for the copy runs out.
  ElementContainer* list = mKindLists[kind];
  try {
    out.reserve(static_cast<size_t>(it->GetCount()));
  } catch (const std::bad_alloc&) {
    list->ReleaseIterator(&it);
    throw;
  }
  for (it->First(); !it->IsEnd(); it->Next())
    if (Element* element = Current(it)) out.emplace_back(element);
  ReleaseList(kind, &it);
  return out;
}

int SceneGraphImp::CleanUp() {
  ReportProgress("Clean-up Begin");
  ReleaseAndClear(mSceneRoot);
  SetCurrentViewport(nullptr);
  SetCurrentCamera(nullptr);
  SetCurrentPhysics(nullptr);

  for (const Ref<Element>& element : Snapshot(Kind::DiscreteLOD)) {
    auto* lod = KindCastAs<DiscreteLOD>(element.get());
    if (!lod) continue;
    if (auto* resource = InterfaceOf<ResourceIO>(lod)) resource->UnloadResource();
    lod->SetNode(nullptr);
    lod->GetRanges(IteratorType::Empty);
  }
  GetList(Kind::DiscreteLOD, IteratorType::Empty);
  {
    // Every plan tool leaves in one removal round: each kind list is walked
    // a few times in all, not a few times for each tool.
    RemovalRound round(this);
    for (const Ref<Element>& tool : Snapshot(Kind::BPlanTool)) DestroyElement(tool.get());
  }
  GetList(Kind::BPlanTool, IteratorType::Empty);
  GetList(Kind::SceneGraph, IteratorType::Empty);
  GetList(Kind::Bitmap, IteratorType::Empty);

  // Break the reference cycles between the lists.
  for (const Ref<Element>& texture : Snapshot(Kind::Texture)) EmptyFrames(texture.get());
  for (const Ref<Element>& element : Snapshot(Kind::TextureFragment))
    if (auto* fragment = KindCastAs<TextureFragment>(element.get())) {
      fragment->SetTexture(nullptr);
      fragment->SetUVArray(nullptr);
      fragment->SetUVMatrix(nullptr);
    }
  for (const Ref<Element>& element : Snapshot(Kind::VertexSegment))
    if (auto* segment = KindCastAs<VertexSegment>(element.get())) {
      segment->SetNode(nullptr);
      segment->SetPositionArray(nullptr);
      segment->SetNormalArray(nullptr);
    }
  for (const Ref<Element>& element : Snapshot(Kind::MeshFrame))
    if (auto* frame = KindCastAs<MeshFrame>(element.get())) frame->GetFaceSegments(IteratorType::Empty);
  for (const Ref<Element>& element : Snapshot(Kind::Mesh))
    if (auto* mesh = KindCastAs<Mesh>(element.get())) {
      mesh->SetNode(nullptr);
      EmptyFrames(mesh);
    }
  for (const Ref<Element>& element : Snapshot(Kind::Light))
    if (auto* light = KindCastAs<Light>(element.get())) {
      light->SetNode(nullptr);
      EmptyFrames(light);
    }
  for (const Ref<Element>& element : Snapshot(Kind::Camera))
    if (auto* camera = KindCastAs<Camera>(element.get())) {
      camera->SetNode(nullptr);
      EmptyFrames(camera);
      camera->SetCameraTarget(nullptr);
    }
  for (const Ref<Element>& element : Snapshot(Kind::Viewport))
    if (auto* viewport = KindCastAs<Viewport>(element.get())) {
      viewport->SetNode(nullptr);
      EmptyFrames(viewport);
    }
  InterpolationManagerImp* interpolation = InterpolationManagerImpOf(mCore->GetInstance(Kind::InterpolationManager));
  for (const Ref<Element>& element : Snapshot(Kind::Node))
    if (auto* node = KindCastAs<Node>(element.get())) {
      if (interpolation) interpolation->CancelNode(node);
      node->SetParent(nullptr);
      node->GetChildNodes(IteratorType::Empty);
      // An element taken out of its kind list but still on its node would
      // keep the node, and itself, alive.
      node->GetElements(IteratorType::Empty);
    }

  if (mKindLists)
    for (int kind = 0; kind < kKindListCount; ++kind) ReleaseAndClear(mKindLists[kind]);
  mMeshesWithoutBody = 0;
  // Whatever was merged went with the lists: the page's total starts anew.
  mMergedCharges.clear();
  mMergedPieces = 0;
  // So did what a load of this graph's file holds of its page's total.
  mPageCharge.Release();
  // Elements that outlive the scene (held elsewhere) must be registrable by
  // the next save.
  for (const Ref<Element>& element : mIndexed)
    if (Crunch* crunch = InterfaceOf<Crunch>(element.get())) crunch->SetSaveIndex(-1);
  mIndexed.clear();
  ResetSavedSettings();
  ReportProgress("Clean-up Done");
  return 0;
}

void SceneGraphImp::ResetSavedSettings() {
  mVersionMajor = 0x200;
  mVersionMinor = 0;
  mReservedHeader[0] = 0;
  mReservedHeader[1] = 0;
  mReservedHeader[2] = 0x7FFFFFFF;
  std::memset(mReservedBlock, 0, sizeof(mReservedBlock));
  mRootIndex = -1;
  mCameraIndex = -1;
  mReservedHeaderValue = -1;
  mPhysicsNodeIndex = -1;
  mSaveIndex = -1;
  mKeptValue = 0;
  mTimeBeforeIdle = 0;
  mDedupeDepth = kDefaultDedupeDepth;
  mExactMatrixCount = 0;
  mCompressionPreset = 1;
  for (float& tolerance : mSaveTolerances) tolerance = 0.5f;
  ReleaseAndClear(mSceneRoot);
  mCurrentCamera = nullptr;
  mCurrentViewport = nullptr;
}

// ---- Options ----------------------------------------------------------------

bool SceneGraphImp::GetIntegerOption(int id, int* out) {
  int value;
  switch (id) {
    case kTimeBeforeIdle: value = mTimeBeforeIdle; break;
    case kKeptValue: value = mKeptValue; break;
    case kDedupeDepth: value = mDedupeDepth; break;
    case kLoadSaveState: value = mLoadSaveState; break;
    case kOptimiser1: value = mOptimiser1; break;
    case kOptimiser2: value = mOptimiser2; break;
    case kElapsedTime: value = mElapsedTime; break;
    case kDropLevelsOfDetail: value = mDropLevelsOfDetail; break;
    case kLastRedrawTime: value = mLastRedrawTime; break;
    case kRecordMinorVersion: value = mRecordMinor; break;
    default: return false;
  }
  if (out) *out = value;
  return true;
}

bool SceneGraphImp::SetIntegerOption(int id, int value) {
  switch (id) {
    case kTimeBeforeIdle: mTimeBeforeIdle = value; break;
    case kKeptValue: mKeptValue = value; break;
    case kDedupeDepth: mDedupeDepth = value; break;
    case kLoadSaveState: mLoadSaveState = value; break;
    case kOptimiser1: mOptimiser1 = value; break;
    case kOptimiser2: mOptimiser2 = value; break;
    case kElapsedTime: mElapsedTime = value; break;
    case kDropLevelsOfDetail: mDropLevelsOfDetail = value; break;
    case kSceneChanged: mSceneChanged = value; break;
    case kLastRedrawTime: mLastRedrawTime = value; break;
    default: return false;
  }
  return true;
}

bool SceneGraphImp::GetFloatOption(int id, float* out) {
  if (id < 1 || id > 5) return false;
  if (out) *out = mSaveTolerances[id - 1];
  return true;
}

bool SceneGraphImp::SetFloatOption(int id, float value) {
  if (id < 1 || id > 5) return false;
  mSaveTolerances[id - 1] = value;
  return true;
}

int SceneGraphImp::SetCompressionLevel(int preset) {
  mCompressionPreset = preset;
  struct Preset {
    int dedupe;
    float tolerance, matrixTolerance;
    int optimiser1, optimiser2;
  };
  static constexpr Preset kPresets[4] = {
      {0, 0.0f, 0.0f, 0, 0}, {1000, 0.5f, 0.5f, 1, 1}, {0, 0.5f, 0.0f, 1, 0}, {0x0FFFFFFF, 0.5f, 0.5f, 1, 1}};
  if (preset < 0 || preset > 3) return 0;
  const Preset& p = kPresets[preset];
  mDedupeDepth = p.dedupe;
  for (int i = 0; i < 4; ++i) mSaveTolerances[i] = p.tolerance;
  mSaveTolerances[4] = p.matrixTolerance;
  mOptimiser1 = p.optimiser1;
  mOptimiser2 = p.optimiser2;
  return 0;
}

int SceneGraphImp::GetProgressCallback(ProgressCallback* out, intptr_t* userData) {
  if (out) *out = mProgress;
  if (userData) *userData = mProgressData;
  return 0;
}

int SceneGraphImp::SetProgressCallback(ProgressCallback callback, intptr_t userData) {
  mProgress = callback;
  mProgressData = userData;
  return 0;
}

int SceneGraphImp::GetBitmapRequestHandler(ResourceRequestHandler* out, intptr_t* userData) {
  if (out) *out = mRequestHandler;
  if (userData) *userData = mRequestData;
  return 0;
}

int SceneGraphImp::SetBitmapRequestHandler(ResourceRequestHandler handler, intptr_t userData) {
  mRequestHandler = handler;
  mRequestData = userData;
  return 0;
}

// ---- Current elements -------------------------------------------------------

int SceneGraphImp::SetSceneRoot(Node* node) {
  AssignCounted(mSceneRoot, node);
  return 0;
}

int SceneGraphImp::SetCurrentViewport(Viewport* viewport) {
  mCurrentViewport = viewport;
  return 0;
}

int SceneGraphImp::SetCurrentCamera(Camera* camera) {
  if (mInputAttached) MoveInputListener(mCurrentCamera, camera);
  mCurrentCamera = camera;
  return 0;
}

void SceneGraphImp::MoveInputListener(Camera* from, Camera* to) {
  if (!from && !to) return;
  auto* input = KindCastAs<InputManager>(mCore->GetInstance(Kind::InputManager));
  Iterator* it = input ? input->GetListeners(IteratorType::Edit) : nullptr;
  if (!it) return;
  if (from)
    for (it->First(); !it->IsEnd(); it->Next())
      if (Current(it) == static_cast<Element*>(from)) {
        it->RemoveCurrent();
        break;
      }
  if (to) it->Append(static_cast<Element*>(to));
  input->ReleaseListeners(&it);
}

void SceneGraphImp::DetachInput() {
  if (!mInputAttached) return;
  MoveInputListener(mCurrentCamera, nullptr);
  mInputAttached = false;
}

void SceneGraphImp::AttachInput() {
  mInputThread.Claim();
  if (mInputAttached) return;
  mInputAttached = true;
  MoveInputListener(nullptr, mCurrentCamera);
}

int SceneGraphImp::SetCurrentPhysics(Physics* physics) {
  if (physics && !physics->GetNode()) return 1;
  // The physics let go may be a mesh's already searched.
  if (physics != mCurrentPhysics) mMeshesWithoutBody = 0;
  AssignCounted(mCurrentPhysics, physics);
  return 0;
}

void SceneGraphImp::DropStaleCurrentElements(int kind) {
  if (kind == Kind::Camera && mCurrentCamera && !ListHolds(Kind::Camera, mCurrentCamera)) SetCurrentCamera(nullptr);
  if (kind == Kind::Viewport && mCurrentViewport && !ListHolds(Kind::Viewport, mCurrentViewport))
    mCurrentViewport = nullptr;
}

// ---- Per-frame update ---------------------------------------------------------

int SceneGraphImp::SetTimeStep(int milliseconds) {
  mTimeStep = milliseconds;
  return 0;
}

int SceneGraphImp::RequestRedraw(int frames, int force) {
  // A shown graph's count is read by the engine thread for every frame.
  if (mInputAttached) mInputThread.Check("SceneGraph::RequestRedraw");
  if (frames > mRedrawCount || (force & 0xFF) != 0) mRedrawCount = frames;
  return 0;
}

void SceneGraphImp::RunUpdatePhase(int phase) {
  ElementContainer* list = mUpdateLists ? mUpdateLists[phase] : nullptr;
  if (!list) return;
  ScopedIterator it(list, IteratorType::Read);
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next())
    if (auto* hook = InterfaceOf<SceneUpdatePhase>(Current(it.get()))) {
      hook->OnUpdate(mTimeStep);
      hook->OnUpdateDone();
    }
}

int SceneGraphImp::Update() {
  mElapsedTime += mTimeStep;
  if (mRedrawCount > 0) {
    --mRedrawCount;
    mLastRedrawTime = mElapsedTime;
  }
  RunUpdatePhase(0);
  if (Iterator* it = GetList(Kind::Animation, IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* animation = KindCastAs<Animation>(Current(it))) animation->Update(mTimeStep);
    ReleaseList(Kind::Animation, &it);
  }
  RunUpdatePhase(1);
  if (mSceneRoot) mSceneRoot->UpdateWorldMatrix();
  RunUpdatePhase(2);
  if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) {
    cache->Update(0, this);
    cache->Update(1, this);
  }
  if (auto* interpolation = KindCastAs<InterpolationManager>(mCore->GetInstance(Kind::InterpolationManager)))
    interpolation->Update(mTimeStep);
  if (mCurrentPhysics) mCurrentPhysics->Step(static_cast<unsigned>(mTimeStep));
  if (auto* client = KindCastAs<NetClient>(mCore->GetInstance(Kind::NetClient))) client->Update();
  if (mCurrentCamera) {
    Ref<Camera> camera(mCurrentCamera);
    camera->Navigate(mTimeStep);
    SelectLevelsOfDetail();
  }
  if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) {
    cache->Update(2, this);
    cache->Update(3, this);
  }
  if (auto* selection = KindCastAs<Selection>(mCore->GetInstance(Kind::Selection))) selection->Update();
  RunUpdatePhase(3);
  return 0;
}

void SceneGraphImp::SelectLevelsOfDetail() {
  if (!mCurrentCamera) return;
  Ref<Camera> camera(mCurrentCamera);
  auto* clock = KindCastAs<SystemTime>(mCore->GetInstance(Kind::SystemTime));
  auto now = [clock]() {
    clock->Update();
    return ((clock->GetHour() * 60 + clock->GetMinute()) * 60 + clock->GetSecond()) * 1000 + clock->GetMilliseconds();
  };
  const int start = clock ? now() : 0;
  int walked = 0;
  for (const Ref<Element>& lod : Snapshot(Kind::DiscreteLOD)) {
    if (auto* level = InterfaceOf<LevelOfDetail>(lod.get())) level->SelectLevel(camera.get());
    if (++walked % 10 != 0 || !clock) continue;
    int spent = now() - start;
    if (spent < 0) spent += 24 * 3600 * 1000;  // past midnight
    if (spent > kLevelOfDetailBudgetMs) break;
  }
}

// ---- Lists ----------------------------------------------------------------------

ElementContainer* SceneGraphImp::KindList(int kind) {
  if (!mKindLists || kind < 0 || kind >= kKindListCount) return nullptr;
  if (!mKindLists[kind]) {
    mKindLists[kind] = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (mKindLists[kind]) mKindLists[kind]->AddRef();
  }
  return mKindLists[kind];
}

Iterator* SceneGraphImp::GetFilteredList(int kind, int mode, ElementFilter* filter) {
  // Whoever walks or edits a list while removals are pending (a round runs,
  // or one that ended could not make them for want of memory) sees it with
  // them made; a list being emptied needs none made.
  if (!mRemovals.empty()) {
    if (mode == IteratorType::Empty)
      DiscardRemovals(kind);
    else
      ApplyRemovals(kind);
  }
  ElementContainer* list = KindList(kind);
  if (!list) {
    if (filter) filter->Release();
    return nullptr;
  }
  Iterator* it = list->GetIterator(mode, filter);
  // An edit may put a mesh among those searched for a walking body.
  if (kind == Kind::Mesh && mode != IteratorType::Read) mMeshesWithoutBody = 0;
  if (mode == IteratorType::Empty) DropStaleCurrentElements(kind);
  return it;
}

Iterator* SceneGraphImp::GetList(int kind, int mode) { return GetFilteredList(kind, mode, nullptr); }

int SceneGraphImp::ReleaseList(int kind, Iterator** slot) {
  if (!slot || !*slot) return 0;
  ElementContainer* list = (mKindLists && kind >= 0 && kind < kKindListCount) ? mKindLists[kind] : nullptr;
  if (!list) return 0;
  list->ReleaseIterator(slot);
  DropStaleCurrentElements(kind);
  return 0;
}

Iterator* SceneGraphImp::GetUpdateList(int phase, int mode) {
  if (!mUpdateLists || phase < 0 || phase >= kUpdatePhaseCount) return nullptr;
  if (!mUpdateLists[phase]) {
    mUpdateLists[phase] = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (!mUpdateLists[phase]) return nullptr;
    mUpdateLists[phase]->AddRef();
  }
  return mUpdateLists[phase]->GetIterator(mode);
}

int SceneGraphImp::ReleaseUpdateList(int phase, Iterator** slot) {
  if (!slot || !*slot || !mUpdateLists || phase < 0 || phase >= kUpdatePhaseCount || !mUpdateLists[phase]) return 0;
  mUpdateLists[phase]->ReleaseIterator(slot);
  return 0;
}

bool SceneGraphImp::ListHolds(int kind, Element* element) {
  ElementContainer* list = (mKindLists && kind >= 0 && kind < kKindListCount) ? mKindLists[kind] : nullptr;
  if (!list || !element) return false;
  if (mRemovalDepth > 0) {
    const PendingRemovals& pending = RemovalsOf(kind);
    auto found = pending.held.find(element);
    return found != pending.held.end() && found->second > 0;
  }
  ScopedIterator it(list, IteratorType::Read);
  if (!it) return false;
  for (it->First(); !it->IsEnd(); it->Next())
    if (Current(it.get()) == element) return true;
  return false;
}

int SceneGraphImp::AppendToList(int kind, Element* element) {
  // As GetList does, less forgetting the meshes searched for a walking
  // body: an append leaves them where they were.
  if (!mRemovals.empty()) ApplyRemovals(kind);
  ElementContainer* list = KindList(kind);
  Iterator* it = list ? list->GetIterator(IteratorType::Edit) : nullptr;
  if (!it) return 1;
  int result = it->Append(element);
  ReleaseList(kind, &it);
  return result;
}

bool SceneGraphImp::RemoveFromList(int kind, Element* element) {
  ElementContainer* list = (mKindLists && kind >= 0 && kind < kKindListCount) ? mKindLists[kind] : nullptr;
  if (!list || !element) return false;
  RemovalRound round(this);
  PendingRemovals& pending = RemovalsOf(kind);
  auto found = pending.held.find(element);
  if (found == pending.held.end() || found->second == 0) return false;
  --found->second;
  ++pending.removed[element];
  ++pending.removedCount;
  return true;
}

SceneGraphImp::PendingRemovals& SceneGraphImp::RemovalsOf(int kind) {
  for (PendingRemovals& pending : mRemovals)
    if (pending.kind == kind) return pending;
  PendingRemovals& pending = mRemovals.emplace_back();
  pending.kind = kind;
  ElementContainer* list = (mKindLists && kind >= 0 && kind < kKindListCount) ? mKindLists[kind] : nullptr;
  ScopedIterator it(list, IteratorType::Read);
  if (it) {
    ++mRemovalListWalks;
    for (it->First(); !it->IsEnd(); it->Next())
      if (Element* held = Current(it.get())) ++pending.held[held];
  }
  return pending;
}

bool SceneGraphImp::TakeOutEntries(PendingRemovals& pending, ElementRefs* released) {
  ElementContainer* list = (mKindLists && pending.kind >= 0 && pending.kind < kKindListCount)
                               ? mKindLists[pending.kind]
                               : nullptr;
  if (!list || pending.removedCount == 0) return true;
  // The edit form of the list may have to be made; without memory for it
  // nothing is taken out.
  Iterator* it = list->GetIterator(IteratorType::Edit);
  if (!it) return false;
  if (pending.kind == Kind::Mesh) mMeshesWithoutBody = 0;
  ++mRemovalListWalks;
  it->First();
  while (pending.removedCount > 0 && !it->IsEnd()) {
    auto found = pending.removed.find(Current(it));
    if (found == pending.removed.end() || found->second == 0) {
      it->Next();
      continue;
    }
    --found->second;
    --pending.removedCount;
    // Room was made for every entry: this takes no memory.
    released->emplace_back(found->first);
    it->RemoveCurrent();
  }
  ReleaseList(pending.kind, &it);
  return true;
}

void SceneGraphImp::ApplyRemovals(int kind) {
  for (auto at = mRemovals.begin(); at != mRemovals.end(); ++at) {
    if (at->kind != kind) continue;
    // Room for the elements taken out first: when memory runs out the list
    // and its removals stay as they were.
    ElementRefs released;
    released.reserve(static_cast<size_t>(at->removedCount));
    PendingRemovals pending = std::move(*at);
    mRemovals.erase(at);
    // Put back (into the room the entry left) when the list cannot be
    // edited: the removals stay pending, and the caller gets the list as it
    // is only when it could not be had either.
    if (!TakeOutEntries(pending, &released)) mRemovals.push_back(std::move(pending));
    return;
  }
}

void SceneGraphImp::DiscardRemovals(int kind) {
  for (auto at = mRemovals.begin(); at != mRemovals.end(); ++at)
    if (at->kind == kind) {
      mRemovals.erase(at);
      return;
    }
}

void SceneGraphImp::EndRound() noexcept {
  if (mRemovalDepth == 0 || --mRemovalDepth > 0) return;
  try {
    FinishRemovals();
  } catch (const std::bad_alloc&) {
    // The removals wait for the next round, a walk of their lists or the
    // lists' emptying (the clean-up); a load or save under way fails.
    mRemovalsOutOfMemory = true;
    LoadBudget::NoteOutOfMemory();
  }
}

void SceneGraphImp::FinishRemovals() {
  if (mRemovals.empty()) return;
  // Room for every element taken out is had before any list is edited: when
  // memory runs out the lists and the round stay as they were.
  size_t count = 0;
  for (const PendingRemovals& pending : mRemovals) count += static_cast<size_t>(pending.removedCount);
  ElementRefs released;
  released.reserve(count);
  std::vector<PendingRemovals> round;
  round.swap(mRemovals);
  // A list that cannot be edited keeps its removals, moved to the front of
  // the round (no memory taken), which becomes the pending removals again.
  size_t kept = 0;
  for (size_t i = 0; i < round.size(); ++i)
    if (!TakeOutEntries(round[i], &released)) {
      if (kept != i) round[kept] = std::move(round[i]);
      ++kept;
    }
  if (kept > 0) {
    round.erase(round.begin() + static_cast<std::ptrdiff_t>(kept), round.end());
    mRemovalsOutOfMemory = true;
    LoadBudget::NoteOutOfMemory();
    // What the walks' clean-up gathered meanwhile is none of these lists'
    // (they were not edited); kept whole when there is room for both.
    if (mRemovals.empty()) {
      mRemovals.swap(round);
    } else {
      try {
        mRemovals.insert(mRemovals.end(), std::make_move_iterator(round.begin()), std::make_move_iterator(round.end()));
      } catch (const std::bad_alloc&) {
        // Those entries stay in their lists until the lists are emptied.
      }
    }
  }
  // The elements taken out die here, after every walk ended: whatever
  // their clean-up does to the scene starts a round of its own.
}

Element* SceneGraphImp::FindByName(int kind, const char* pattern) {
  if (!pattern || !mStringUtil) return nullptr;
  const std::string single = SingleStarWildcard(pattern);
  Element* found = nullptr;
  if (Iterator* it = GetList(kind, IteratorType::Read)) {
    for (it->First(); !it->IsEnd() && !found; it->Next()) {
      Element* element = Current(it);
      auto* name = InterfaceOf<Name>(element);
      const char* text = name ? name->GetName() : nullptr;
      if (text && mStringUtil->MatchWildcard(text, single.c_str()) == 0) found = element;
    }
    ReleaseList(kind, &it);
  }
  return found;
}

int SceneGraphImp::FindAllByName(int kind, const char* pattern, Iterator* out) {
  if (!pattern || !out || !mStringUtil) return 0;
  const std::string single = SingleStarWildcard(pattern);
  if (Iterator* it = GetList(kind, IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next()) {
      Element* element = Current(it);
      auto* name = InterfaceOf<Name>(element);
      const char* text = name ? name->GetName() : nullptr;
      if (text && mStringUtil->MatchWildcard(text, single.c_str()) == 0) out->Append(element);
    }
    ReleaseList(kind, &it);
  }
  return 0;
}

int SceneGraphImp::GetElementIndex(Element* element) {
  if (!element) return -1;
  const int kind = element->GetKind();
  if (kind < 0 || kind >= kKindListCount) return -1;
  int index = -1;
  if (Iterator* it = GetList(kind, IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next())
      if (Current(it) == element) {
        index = it->GetPosition();
        break;
      }
    ReleaseList(kind, &it);
  }
  return index;
}

int SceneGraphImp::GetAppendedElementIndex(Element* element) {
  if (!element) return -1;
  const int kind = element->GetKind();
  if (kind < 0 || kind >= kKindListCount) return -1;
  // As GetList does: the list with the pending removals made.
  if (!mRemovals.empty()) ApplyRemovals(kind);
  ElementContainer* list = KindList(kind);
  if (!list) return -1;
  // In the list as it is kept while elements are added: reading it in array
  // form would first copy it whole after the addition.
  ScopedIterator it(list, IteratorType::Edit);
  if (!it) return -1;
  for (it->Last(); !it->IsBeforeFirst() && !it->IsEnd(); it->Previous())
    if (Current(it.get()) == element) return it->GetPosition();
  return -1;
}

// ---- Creating and destroying elements -----------------------------------------------

Node* SceneGraphImp::CreateCarrierNode(const char* name) {
  return KindCastAs<Node>(CreateElement(Kind::Node, name));
}

Element* SceneGraphImp::CreateElement(int kind, const char* name) {
  if (kind < 0 || kind >= kKindListCount) return nullptr;
  Element* element = mCore->Create(kind, 0);
  if (!element) return nullptr;
  // The kind list holds the element from the start, so a failure below
  // leaves nothing unowned.
  if (AppendToList(kind, element) != 0) {
    element->Release();
    return nullptr;
  }
  switch (kind) {
    case Kind::Viewport: {
      auto* viewport = static_cast<Viewport*>(element);
      if (mSceneRoot) viewport->SetNode(mSceneRoot);
      Ref<ViewportFrame> frame(static_cast<ViewportFrame*>(mCore->Create(Kind::ViewportFrame, 0)));
      if (frame) {
        SetNewViewportFrameSettings(frame.get());
        AppendFrame(viewport, frame.get());
      }
      if (!mCurrentViewport) SetCurrentViewport(viewport);
      break;
    }
    case Kind::Node: {
      auto* node = static_cast<Node*>(element);
      node->SetParent(mSceneRoot);
      Ref<Element> matrix(mCore->Create(Kind::Matrix, 0));
      AppendFrame(node, matrix.get());
      break;
    }
    case Kind::Mesh:
      static_cast<Mesh*>(element)->SetNode(CreateCarrierNode(name));
      break;
    case Kind::Camera: {
      auto* camera = static_cast<Camera*>(element);
      camera->SetNode(CreateCarrierNode(name));
      camera->SetCameraParameter(1, 0.5f);
      camera->SetCameraMovableValue(2);
      Ref<CameraFrame> frame(static_cast<CameraFrame*>(mCore->Create(Kind::CameraFrame, 0)));
      if (frame) {
        frame->SetCameraFOV(0.95f);
        frame->SetClipPlanes(1.0f, -1.0f);
        AppendFrame(camera, frame.get());
      }
      if (!mCurrentCamera) SetCurrentCamera(camera);
      break;
    }
    case Kind::Light: {
      auto* light = static_cast<Light*>(element);
      light->SetNode(CreateCarrierNode(name));
      Ref<LightFrame> frame(static_cast<LightFrame*>(mCore->Create(Kind::LightFrame, 0)));
      if (frame) {
        frame->SetLightRange(kLargestLightRange);
        frame->SetLightAttenuation(2.0f, 0.0f, 0.0f);
        frame->SetLightDiffuseColor(1, 1, 1, 1);
        frame->SetLightSpecularColor(1, 1, 1, 1);
        frame->SetLightAmbientColor(0, 0, 0, 1);
        AppendFrame(light, frame.get());
      }
      break;
    }
    case Kind::DiscreteLOD: {
      auto* lod = static_cast<DiscreteLOD*>(element);
      lod->SetNode(CreateCarrierNode(name));
      if (auto* animatable = InterfaceOf<Animatable>(lod)) animatable->SetEnabled(0);
      break;
    }
    case Kind::Player: {
      auto* player = static_cast<Player*>(element);
      player->SetScene(this);
      if (auto* playerName = InterfaceOf<Name>(player)) playerName->SetName(name);
      player->CreateNode(nullptr);
      break;
    }
    case Kind::BPlanTool: {
      auto* tool = static_cast<BPlanTool*>(element);
      tool->LinkNode(CreateCarrierNode(name));
      tool->SetSceneGraph(this);
      break;
    }
    default:
      break;
  }
  if (auto* elementName = InterfaceOf<Name>(element)) elementName->SetName(name);
  return element;
}

int SceneGraphImp::DestroyElement(Element* element) {
  if (!element) return 0;
  Ref<Element> keep(element);
  switch (element->GetKind()) {
    case Kind::Viewport:
      RemoveViewport(static_cast<Viewport*>(element));
      break;
    case Kind::Node:
      static_cast<Node*>(element)->SetExternalResourcePath(nullptr);
      RemoveNodeTree(static_cast<Node*>(element));
      break;
    case Kind::Mesh:
      RemoveMesh(static_cast<Mesh*>(element));
      break;
    case Kind::Camera:
      if (Node* node = static_cast<Camera*>(element)->GetNode())
        RemoveNodeTree(node);
      else
        RemoveCamera(static_cast<Camera*>(element));
      break;
    case Kind::Light:
      if (Node* node = static_cast<Light*>(element)->GetNode())
        RemoveNodeTree(node);
      else
        RemoveLight(static_cast<Light*>(element));
      break;
    case Kind::DiscreteLOD:
      if (Node* node = static_cast<DiscreteLOD*>(element)->GetNode())
        RemoveNodeTree(node);
      else
        RemoveLOD(static_cast<DiscreteLOD*>(element));
      break;
    case Kind::Animation:
      RemoveAnimation(static_cast<Animation*>(element));
      break;
    case Kind::BPlanTool: {
      auto* tool = static_cast<BPlanTool*>(element);
      tool->Empty();
      if (Node* linked = tool->GetNode()) RemoveNodeTree(linked);
      tool->LinkNode(nullptr);
      RemovePlanTool(tool);
      tool->SetSceneGraph(nullptr);
      break;
    }
    case Kind::Player:
      static_cast<Player*>(element)->DestroyNode();
      RemovePlayer(static_cast<Player*>(element));
      break;
    default:
      break;
  }
  return 0;
}

int SceneGraphImp::RemoveNode(Node* node) {
  if (!node) return 1;
  RemovalRound round(this);
  Ref<Node> keep(node);
  ElementRefs attached;
  if (Iterator* it = node->GetElements(IteratorType::Read)) {
    // The iterator goes back to the node when memory for the copy runs out.
    try {
      for (it->First(); !it->IsEnd(); it->Next())
        if (Element* element = Current(it)) attached.emplace_back(element);
    } catch (const std::bad_alloc&) {
      node->ReleaseElements(&it);
      throw;
    }
    node->ReleaseElements(&it);
  }
  for (const Ref<Element>& element : attached) {
    switch (element->GetKind()) {
      case Kind::Mesh: RemoveMesh(static_cast<Mesh*>(element.get())); break;
      case Kind::Camera: RemoveCamera(static_cast<Camera*>(element.get())); break;
      case Kind::Light: RemoveLight(static_cast<Light*>(element.get())); break;
      case Kind::BPlanTool: RemovePlanTool(static_cast<BPlanTool*>(element.get())); break;
      case Kind::DiscreteLOD: RemoveLOD(static_cast<DiscreteLOD*>(element.get())); break;
      default: break;
    }
  }
  if (mCurrentPhysics && mCurrentPhysics->GetNode() == node) SetCurrentPhysics(nullptr);
  if (!mMergedCharges.empty()) CreditMergedRoot(node);
  if (!KindList(Kind::Node)) return 1;
  // A removed node is neither moved nor kept alive by a pending Match.
  if (auto* interpolation = InterpolationManagerImpOf(mCore->GetInstance(Kind::InterpolationManager)))
    interpolation->CancelNode(node);
  if (ListHolds(Kind::Node, node)) {
    node->SetParent(nullptr);
    RemoveFromList(Kind::Node, node);
  }
  if (mSceneRoot == node) ReleaseAndClear(mSceneRoot);
  return 0;
}

int SceneGraphImp::BeginRemovals() {
  ++mRemovalDepth;
  return 0;
}

int SceneGraphImp::EndRemovals() {
  if (mRemovalDepth == 0) return 1;
  EndRound();
  return 0;
}

int SceneGraphImp::RemoveNodeTree(Node* node) {
  if (!node) return RemoveNode(nullptr);
  // One round for the whole tree: each kind list is edited once, at the end.
  RemovalRound round(this);
  Ref<Node> keep(node);
  node->SetParent(nullptr);
  // Collect the tree so that reversing the order gives every node after
  // all of its descendants, children in list order. The children are also
  // kept parent by parent in list order, so that each one is detached from
  // the front of what remains of its parent's list.
  std::vector<Ref<Node>> order;
  std::vector<Node*> children;
  std::unordered_set<Node*> seen;
  std::vector<Node*> pending{node};
  while (!pending.empty()) {
    Node* next = pending.back();
    pending.pop_back();
    if (!seen.insert(next).second) continue;
    order.emplace_back(next);
    if (Iterator* it = next->GetChildNodes(IteratorType::Read)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* child = KindCastAs<Node>(Current(it))) {
          pending.push_back(child);
          children.push_back(child);
        }
      next->ReleaseChildNodes(&it);
    }
  }
  // Every child is in order, which holds it while it leaves its parent.
  for (Node* child : children) child->SetParent(nullptr);
  int result = 0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) result = RemoveNode(it->get());
  return result;
}

int SceneGraphImp::RemoveMesh(Mesh* mesh) {
  if (!mesh) return 1;
  RemovalRound round(this);
  Ref<Mesh> keep(mesh);
  // A removed walking body is no longer stepped (it would keep its node).
  if (mCurrentPhysics && mesh->GetAttachment(1) == mCurrentPhysics) SetCurrentPhysics(nullptr);
  mesh->SetNode(nullptr);
  if (!ListHolds(Kind::Mesh, mesh)) return 1;
  mesh->SetNode(nullptr);
  EmptyFrames(mesh);
  RemoveFromList(Kind::Mesh, mesh);
  return 0;
}

int SceneGraphImp::RemoveCamera(Camera* camera) {
  if (!camera) return 1;
  RemovalRound round(this);
  Ref<Camera> keep(camera);
  if (camera == mCurrentCamera) SetCurrentCamera(nullptr);
  if (!ListHolds(Kind::Camera, camera)) return 1;
  if (Ref<Node> node{camera->GetNode()}) {
    camera->SetNode(nullptr);
    RemoveNode(node.get());
  }
  if (Ref<Node> target{camera->GetCameraTarget()}) {
    camera->SetCameraTarget(nullptr);
    RemoveNode(target.get());
  }
  EmptyFrames(camera);
  RemoveFromList(Kind::Camera, camera);
  return 0;
}

int SceneGraphImp::RemoveLight(Light* light) {
  if (!light || !KindList(Kind::Light)) return 1;
  RemovalRound round(this);
  Ref<Light> keep(light);
  light->SetNode(nullptr);
  if (!ListHolds(Kind::Light, light)) return 0;
  light->SetNode(nullptr);
  EmptyFrames(light);
  RemoveFromList(Kind::Light, light);
  return 0;
}

int SceneGraphImp::RemoveViewport(Viewport* viewport) {
  if (!viewport) return 0;
  RemovalRound round(this);
  Ref<Viewport> keep(viewport);
  if (viewport == mCurrentViewport) mCurrentViewport = nullptr;
  RemoveFromList(Kind::Viewport, viewport);
  return 0;
}

int SceneGraphImp::RemoveLOD(DiscreteLOD* lod) {
  if (!lod) return 1;
  RemovalRound round(this);
  Ref<DiscreteLOD> keep(lod);
  if (auto* resource = InterfaceOf<ResourceIO>(lod)) resource->UnloadResource();
  lod->SetNode(nullptr);
  if (!ListHolds(Kind::DiscreteLOD, lod)) return 1;
  lod->SetNode(nullptr);
  lod->GetRanges(IteratorType::Empty);
  RemoveFromList(Kind::DiscreteLOD, lod);
  return 0;
}

int SceneGraphImp::RemoveAnimation(Animation* animation) {
  if (!animation) return 0;
  RemovalRound round(this);
  Ref<Animation> keep(animation);
  if (!ListHolds(Kind::Animation, animation)) return 0;
  for (const Ref<Element>& element : Snapshot(Kind::Node))
    if (auto* node = KindCastAs<Node>(element.get()); node && node->GetAnimation() == animation)
      node->SetAnimation(nullptr);
  RemoveFromList(Kind::Animation, animation);
  return 0;
}

int SceneGraphImp::RemovePlayer(Player* player) {
  RemovalRound round(this);
  if (player) RemoveFromList(Kind::Player, player);
  return 0;
}

int SceneGraphImp::RemovePlanTool(BPlanTool* planTool) {
  if (!planTool) return 0;
  RemovalRound round(this);
  Ref<BPlanTool> keep(planTool);
  const bool listed = RemoveFromList(Kind::BPlanTool, planTool);
  planTool->LinkNode(nullptr);
  // The tool names its scene without holding it: one that leaves this
  // scene forgets it, so that it never names a scene that went.
  if (listed && planTool->GetSceneGraph() == this) planTool->SetSceneGraph(nullptr);
  return 0;
}

}  // namespace MRV2
