/*
 * Ties a mesh's frame list, name, sphere, attachments and flags to a node, and saves and loads
 * them. ChangeNode keeps mNode and the nodes' element lists in step for both SetNode and Destroy.
 * For saving, CrunchPass turns references into save indices, which Write puts out, followed by the
 * tagged values, the sphere and the physics record. Read takes these in the same order, then
 * Decrunch fills the frames and name in pass 3 and joins the node in pass 4.
 */
#include "scene/MeshImp.h"
#include "scene/ElementHelpers.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Stream.h"
#include "core/String.h"
#include "interfaces/GroupCache.h"
#include "scene/Node.h"
#include "scene/PrimitiveSphere.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

// These numbers are stored in the file beside each value, so renumbering one would misread meshes
// already saved. Read and Write must handle the same tags.
enum U16Tag : uint16_t {
  kTagVisible = 0,
  kTagEnabled = 1,
  kTagCollision = 2,
  kTagOcclusion = 3,
  kTagMouseOverEvent = 4,
  kTagFaceSort = 6,
  kTagLookAtU = 7,
  kTagLookAtV = 8,
  kTagLocked = 9,
  kTagRenderPass = 10,
  kTagLightMode = 11,
  kTagValue = 12,
  kTagUAngleImages = 13,
  kTagVAngleImages = 14,
  kTagDepthTesting = 15,
  kTagIs2D = 16,
};

// Group cache groups a mesh's flags move it between.
constexpr int kLookAtGroup = 0;
constexpr int kAngleImageGroup = 1;
constexpr int kOcclusionGroup = 2;

}  // namespace

int MeshImp::Init() {
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  mFrames->AddRef();
  return 0;
}

int MeshImp::Destroy() {
  // Being destroyed, the mesh holds no count a guard could stand on.
  ChangeNode(nullptr, false);
  SetName(nullptr);
  SetBoundingSphere(nullptr);
  ReleaseAndClear(mFrames);
  for (Element*& attachment : mAttachments) mCore->ReleaseElement(&attachment);
  delete this;
  return 0;
}

void* MeshImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable:
      return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      // An unnamed mesh on a node passes the request on, so a caller who sets a name through the
      // answer reaches the node's name, not mName.
      if (!mName && mNode) return GetInterfaceOf(mNode, InterfaceId::Name);
      return static_cast<Name*>(this);
    case InterfaceId::Crunch:
      return static_cast<Crunch*>(this);
    case InterfaceId::IO:
      return static_cast<IO*>(this);
    default:
      return nullptr;
  }
}

// ---- Node, sphere, values and attachments ------------------------------------------

int MeshImp::SetNode(Node* node) { return ChangeNode(node, mNode != nullptr); }

int MeshImp::ChangeNode(Node* node, bool guard) {
  // Leaving the old node's list drops that list's reference: hold one of
  // our own until we are done.
  if (guard) AddRef();
  // The new node is entered before the old one is left. Setting the node the mesh already has
  // therefore moves it to the end: A, mesh, B becomes A, mesh, B, mesh, and the search below
  // removes the first match, leaving A, B, mesh. The node's count balances, one reference added
  // here and one released below.
  if (node) {
    node->AddRef();
    if (Iterator* it = node->GetElements(IteratorType::Edit)) {
      it->Append(static_cast<Element*>(this));
      node->ReleaseElements(&it);
    }
  }
  Node* old = mNode;
  if (old) {
    if (Iterator* it = old->GetElements(IteratorType::Edit)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (it->GetCurrent() == static_cast<Element*>(this)) {
          it->RemoveCurrent();
          break;
        }
      old->ReleaseElements(&it);
    }
  }
  // mNode changes before the old node is released, so if that was the node's last reference, the
  // mesh no longer points at it.
  mNode = node;
  if (old) old->Release();
  if (guard) Release();
  return 0;
}

int MeshImp::SetBoundingSphere(PrimitiveSphere* sphere) {
  AssignCounted(mSphere, sphere);
  return 0;
}

bool MeshImp::GetValue(int which, int* out) {
  int16_t value;
  switch (which) {
    case 1: value = mRenderPass; break;
    case 2: value = mLightMode; break;
    case 3: value = mValue; break;
    case 4: value = mPrepared; break;
    default: return false;
  }
  if (out) *out = value;
  return true;
}

bool MeshImp::SetValue(int which, int value) {
  // Narrowing keeps the low 16 bits, so 40000 is stored as -25536 and GetValue answers that.
  const auto stored = static_cast<int16_t>(value);
  switch (which) {
    case 1: mRenderPass = stored; break;
    case 2: mLightMode = stored; break;
    case 3: mValue = stored; break;
    case 4: mPrepared = stored; break;
    default: return false;
  }
  return true;
}

Element* MeshImp::GetAttachment(int which) { return which >= 1 && which <= 3 ? mAttachments[which - 1] : nullptr; }

int MeshImp::SetAttachment(int which, Element* element) {
  if (which < 1 || which > 3) return 1;
  AssignCounted(mAttachments[which - 1], element);
  return 0;
}

// ---- Flags --------------------------------------------------------------------------

int MeshImp::StoreFlag(int16_t& slot, int flag) {
  // Just the low byte counts: 256 has a zero low byte and stores 0, while 257 and -1 store 1.
  slot = (flag & 0xFF) != 0 ? 1 : 0;
  return slot;
}

void MeshImp::InvalidateGroup(int group) {
  if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) cache->Invalidate(group);
}

int MeshImp::SetMeshLookAtU(int flag) {
  const bool before = GetMeshLookAtU();
  StoreFlag(mLookAtU, flag);
  // The getter's answers are compared, not the slots: a loaded -2 and a stored 0 both answer
  // false, so replacing one with the other leaves the group valid.
  if (before != GetMeshLookAtU()) InvalidateGroup(kLookAtGroup);
  return mLookAtU;
}

int MeshImp::SetMeshLookAtV(int flag) {
  const bool before = GetMeshLookAtV();
  StoreFlag(mLookAtV, flag);
  if (before != GetMeshLookAtV()) InvalidateGroup(kLookAtGroup);
  return mLookAtV;
}

int MeshImp::SetMeshOcclusion(int flag) {
  const bool before = GetMeshOcclusion();
  StoreFlag(mOcclusion, flag);
  if (before != GetMeshOcclusion()) InvalidateGroup(kOcclusionGroup);
  return mOcclusion;
}

int MeshImp::SetMeshUAngleImageCount(int count) {
  const auto stored = static_cast<int16_t>(count);
  if (stored != mUAngleImages) InvalidateGroup(kAngleImageGroup);
  mUAngleImages = stored;
  return 0;
}

int MeshImp::SetMeshVAngleImageCount(int count) {
  const auto stored = static_cast<int16_t>(count);
  if (stored != mVAngleImages) InvalidateGroup(kAngleImageGroup);
  mVAngleImages = stored;
  return 0;
}

// ---- Animatable and Name ------------------------------------------------------------

Iterator* MeshImp::GetFrames(int mode) { return mFrames ? mFrames->GetIterator(mode) : nullptr; }

int MeshImp::ReleaseFrames(Iterator** iterator) {
  if (mFrames && iterator && *iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

int MeshImp::SetVisible(int flag) {
  // Here the whole argument counts, unlike in StoreFlag: 256 makes the mesh visible. SetEnabled
  // and SetLocked work the same way.
  mVisible = flag != 0;
  return 0;
}

int MeshImp::SetEnabled(int flag) {
  mEnabled = flag != 0;
  return 0;
}

int MeshImp::SetLocked(int flag) {
  mLocked = flag != 0;
  return 0;
}

const char* MeshImp::GetName() { return mName ? mName->GetText() : nullptr; }

int MeshImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

// ---- Crunch -------------------------------------------------------------------------

int MeshImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass == 1) {
    mNodeIndex = SaveIndexOf(mNode);
    if (graph) graph->RegisterContainerEntries(mFrames, 0);
    return 0;
  }
  if (pass != 2) return 8;
  {
    ScopedIterator it(mFrames, IteratorType::Read);
    if (!it) return 1;
    bool anySaved = false;
    // One frame with a save index is enough, and the loop stops there. With none, the pass answers
    // 1 before the name and the list are registered.
    for (it->First(); !it->IsEnd() && !anySaved; it->Next())
      anySaved = SaveIndexOf(static_cast<Element*>(it->GetCurrent())) != -1;
    if (!anySaved) return 1;
  }
  if (!graph) return 0;
  mNameIndex = -1;
  if (mName) {
    graph->RegisterSlot(Kind::String, &mName, 1);
    mNameIndex = SaveIndexOf(mName);
  }
  graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
  // RegisterSlot was given the address of mFrames, so the index and count must be taken after it,
  // from the list the slot then holds.
  mFrameListIndex = SaveIndexOf(mFrames);
  ScopedIterator it(mFrames, IteratorType::Read);
  mFrameCount = it ? static_cast<uint32_t>(it->GetCount()) : 0;
  return mFrames ? 0 : 1;
}

int MeshImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  // Pass 3 restores what the mesh itself holds; the node waits for pass 4, where SetNode also
  // appends the mesh to the node's elements. A node index of -1 leaves the mesh where it is.
  if (pass == 3) {
    graph->ResolveReferenceList(mFrames, Kind::MeshFrame, mFrameListIndex, static_cast<int>(mFrameCount), nullptr);
    if (auto* name = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameIndex))) SetName(name->GetText());
  } else if (pass == 4 && mNodeIndex != -1) {
    SetNode(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeIndex)));
  }
  return 0;
}

// ---- IO -----------------------------------------------------------------------------

int MeshImp::Read(Stream* stream, SceneGraph* scene) {
  int32_t fixed[4];
  // A short fixed part fails before any field changes; a later failure leaves the fields read so
  // far in place.
  if (!stream || stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mNodeIndex = fixed[0];
  mNameIndex = fixed[1];
  mFrameCount = static_cast<uint32_t>(fixed[2]);
  mFrameListIndex = fixed[3];
  // Values go into the fields as stored, not through the setters, and an absent tag leaves its
  // field alone. A mesh about to be loaded must therefore hold the fallbacks that Write leaves
  // out.
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    const int16_t v = GroupI16(value);
    switch (tag) {
      case kTagVisible: mVisible = v; break;
      case kTagEnabled: mEnabled = v; break;
      case kTagCollision: mCollision = v; break;
      case kTagOcclusion: mOcclusion = v; break;
      case kTagMouseOverEvent: mMouseOverEvent = v; break;
      case kTagFaceSort: mFaceSort = v; break;
      case kTagLookAtU: mLookAtU = v; break;
      case kTagLookAtV: mLookAtV = v; break;
      case kTagLocked: mLocked = v; break;
      case kTagRenderPass: mRenderPass = v; break;
      case kTagLightMode: mLightMode = v; break;
      case kTagValue: mValue = v; break;
      case kTagUAngleImages: mUAngleImages = v; break;
      case kTagVAngleImages: mVAngleImages = v; break;
      case kTagDepthTesting: mDepthTesting = v; break;
      case kTagIs2D: mIs2D = v; break;
      default: break;
    }
  });
  // Two more groups follow the 16-bit one. Their contents are not used, but they must be passed to
  // reach the sphere flag.
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  if (!complete) return 1;

  int16_t sphereFlag = 0;
  if (stream->Read(&sphereFlag, 2) != 2) return 1;
  if (sphereFlag == 1) {
    Ref<PrimitiveSphere> sphere(static_cast<PrimitiveSphere*>(mCore->Create(Kind::PrimitiveSphere, 0)));
    IO* io = InterfaceOf<IO>(sphere.get());
    if (io) {
      io->Read(stream, scene);
    } else {
      // With no sphere to read into, its 8 bytes are still consumed, so that the physics flag is
      // found in the right place.
      unsigned char skipped[8];
      if (stream->Read(skipped, sizeof(skipped)) != sizeof(skipped)) return 1;
    }
    SetBoundingSphere(io ? sphere.get() : nullptr);
  } else {
    SetBoundingSphere(nullptr);
  }

  int16_t physicsFlag = 0;
  if (stream->Read(&physicsFlag, 2) != 2) return 1;
  // Emptied first, so that a mesh read a second time does not write back the earlier record.
  mKeptPhysics.clear();
  if (physicsFlag > 0) {
    Ref<Element> physics(mCore->Create(Kind::Physics, 0));
    if (IO* io = InterfaceOf<IO>(physics.get())) {
      // A cut record fails the load; the mesh keeps no half-read body.
      if (io->Read(stream, scene) != 0) return 1;
      SetAttachment(1, physics.get());
    } else {
      // No walking physics can be made yet: its record is kept as it is and
      // written back unchanged.
      if (!StreamHasRoomFor(stream, 1, kPhysicsRecordSize)) return 1;
      // The record goes into a local buffer and is swapped in once complete, so a short read
      // leaves mKeptPhysics empty.
      std::vector<unsigned char> record(kPhysicsRecordSize);
      if (stream->Read(record.data(), kPhysicsRecordSize) != kPhysicsRecordSize) return 1;
      mKeptPhysics.swap(record);
    }
  }
  return 0;
}

int MeshImp::Write(Stream* stream, SceneGraph* scene) {
  if (!stream) return 1;
  const int32_t fixed[4] = {mNodeIndex, mNameIndex, static_cast<int32_t>(mFrameCount), mFrameListIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter groups(stream);
  // Each entry pairs a tag with its value and the value that needs no record. A visible mesh (1,
  // fallback 1) writes nothing for its tag, a hidden one writes 0. A new field needs an entry here
  // and a case in Read.
  const struct {
    uint16_t tag;
    int16_t value, fallback;
  } values[] = {{kTagVisible, mVisible, 1},          {kTagEnabled, mEnabled, 1},
                {kTagCollision, mCollision, 0},      {kTagOcclusion, mOcclusion, 0},
                {kTagMouseOverEvent, mMouseOverEvent, 0}, {kTagFaceSort, mFaceSort, 0},
                {kTagLookAtU, mLookAtU, 0},          {kTagLookAtV, mLookAtV, 0},
                {kTagLocked, mLocked, 0},            {kTagRenderPass, mRenderPass, 0},
                {kTagLightMode, mLightMode, 0},      {kTagValue, mValue, 0},
                {kTagUAngleImages, mUAngleImages, 0}, {kTagVAngleImages, mVAngleImages, 0},
                {kTagDepthTesting, mDepthTesting, 1}, {kTagIs2D, mIs2D, 0}};
  for (const auto& v : values)
    if (v.value != v.fallback) groups.U16(v.tag, v.value);
  // Read expects three groups in a row, so the 16-bit one is closed and two empty ones follow.
  groups.End();
  groups.End();
  groups.End();

  IO* sphere = InterfaceOf<IO>(mSphere);
  const int16_t sphereFlag = sphere ? 1 : 0;
  stream->Write(&sphereFlag, 2);
  if (sphere) sphere->Write(stream, scene);

  // A physics flag is written only with a record to follow it.
  IO* physics = InterfaceOf<IO>(mAttachments[0]);
  // An attached body wins over kept bytes, which are written only when attachment 1 offers no IO.
  const int16_t physicsFlag = physics || !mKeptPhysics.empty() ? 1 : 0;
  stream->Write(&physicsFlag, 2);
  if (physics)
    physics->Write(stream, scene);
  else if (!mKeptPhysics.empty())
    stream->Write(mKeptPhysics.data(), static_cast<int>(mKeptPhysics.size()));
  return stream->GetError();
}

}  // namespace MRV2
