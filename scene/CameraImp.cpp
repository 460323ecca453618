#include "scene/CameraImp.h"

#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/String.h"
#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

enum : uint16_t {
  kTagVisible = 0,
  kTagEnabled = 1,
  kTagFlagB = 2,
  kTagFlagA = 3,
  kTagLocked = 4,
  kTagMovableValue = 5,
  kTagLastAppliedMode = 6,
};

/// The record's 4-byte group: tag t holds parameter kParameterOfTag[t].
constexpr int kParameterOfTag[] = {
    CameraImp::kMoveSpeed, CameraImp::kRotationSpeedU, CameraImp::kRotationSpeedV,
    CameraImp::kMinDistance, CameraImp::kMaxDistance, CameraImp::kMaxUAngle,
    CameraImp::kMaxVAngle, CameraImp::kMinUAngle, CameraImp::kMinVAngle,
};
constexpr float kParameterDefaultOfTag[] = {0.5f,          0.007f,     0.007f,     0.00001f,  3.4028235e38f,
                                            3141.5928f,    3141.5928f, -3141.5928f, -3141.5928f};
constexpr int kParameterTagCount = 9;

int16_t Flag(int value) { return value != 0 ? 1 : 0; }

void Identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

CameraImp::CameraImp(Core* core) : ElementBase(core) {
  Identity(mLastSetTransform);
  Identity(mMovedSnapshot);
}

int CameraImp::Init() {
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  mFrames->AddRef();
  return 0;
}

int CameraImp::Destroy() {
  ReleaseAndClear(mFrames);
  ReleaseAndClear(mTarget);
  SetName(nullptr);
  SetNode(nullptr);
  delete this;
  return 0;
}

void* CameraImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      if (mNode && !mName) return GetInterfaceOf(mNode, InterfaceId::Name);
      return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    case InterfaceId::InputEvents: return static_cast<InputEvents*>(this);
    default: return nullptr;
  }
}

int CameraImp::SetNode(Node* node) {
  MoveToNode(this, &mNode, node);
  return 0;
}

int CameraImp::SetCameraTarget(Node* node) {
  AssignCounted(mTarget, node);
  return 0;
}

bool CameraImp::GetCameraValue(int which, int* out) {
  if (which == 1 && out) *out = mIgnoreInput;
  return false;
}

bool CameraImp::SetCameraValue(int which, int value) {
  if (which == 1) mIgnoreInput = value;
  return false;
}

float* CameraImp::ParameterSlot(int which) {
  switch (which) {
    case kMoveSpeed: return &mMoveSpeed;
    case kMinDistance: return &mMinDistance;
    case kMaxDistance: return &mMaxDistance;
    case kRotationSpeedU: return &mRotationSpeedU;
    case kRotationSpeedV: return &mRotationSpeedV;
    case kMaxUAngle: return &mMaxUAngle;
    case kMaxVAngle: return &mMaxVAngle;
    case kMinUAngle: return &mMinUAngle;
    case kMinVAngle: return &mMinVAngle;
    default: return nullptr;
  }
}

bool CameraImp::GetCameraParameter(int which, float* out) {
  float* slot = ParameterSlot(which);
  if (!slot) return false;
  if (out) *out = *slot;
  return true;
}

bool CameraImp::SetCameraParameter(int which, float value) {
  float* slot = ParameterSlot(which);
  if (!slot) return false;
  *slot = value;
  return true;
}

int CameraImp::SetCameraFlagA(int flag) {
  mFlagA = Flag(flag);
  return mFlagA;
}

int CameraImp::SetCameraFlagB(int flag) {
  mFlagB = Flag(flag);
  return mFlagB;
}

int CameraImp::SetCameraMovableValue(int mode) {
  mMovableValue = static_cast<int16_t>(static_cast<uint16_t>(mode & 0xFFFF));
  return 0;
}

int CameraImp::Navigate(int) { return 0; }

int CameraImp::EffectiveMode() {
  if (mMovableValue != 2) return mMovableValue;
  int frames = 0;
  if (auto* animatable = InterfaceOf<Animatable>(mNode)) {
    if (Iterator* it = animatable->GetFrames(IteratorType::Read)) {
      frames = it->GetCount();
      animatable->ReleaseFrames(&it);
    }
  }
  return frames >= 2 ? 0 : 1;
}

Iterator* CameraImp::GetFrames(int mode) { return mFrames ? mFrames->GetIterator(mode) : nullptr; }

int CameraImp::ReleaseFrames(Iterator** iterator) {
  if (mFrames && iterator && *iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

int CameraImp::SetVisible(int flag) {
  mVisible = Flag(flag);
  return 0;
}

int CameraImp::SetEnabled(int flag) {
  mEnabled = Flag(flag);
  return 0;
}

int CameraImp::SetLocked(int flag) {
  mLocked = Flag(flag);
  return 0;
}

const char* CameraImp::GetName() { return mName ? mName->GetText() : nullptr; }

int CameraImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int CameraImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    if (mNode && mTarget) {
      Vector3 eye{}, target{}, between{};
      mNode->GetWorldPosition(&eye);
      mTarget->GetWorldPosition(&target);
      Vector3Subtract(between, eye, target);
      const float distance = Vector3Length(between);
      float limit = 0;
      if (GetCameraParameter(kMinDistance, &limit) && distance < limit) SetCameraParameter(kMinDistance, distance);
      if (GetCameraParameter(kMaxDistance, &limit) && distance > limit) SetCameraParameter(kMaxDistance, distance);
    }
    graph->RegisterContainerEntries(mFrames, 1);
    mNodeSaveIndex = mNode ? SaveIndexOf(mNode) : -1;
    if (EffectiveMode() == 0)
      if (auto* animatable = InterfaceOf<Animatable>(mNode)) animatable->SetFrameOverride(0);
  } else if (pass == 2) {
    mTargetSaveIndex = mTarget ? SaveIndexOf(mTarget) : -1;
    graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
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

int CameraImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  graph->ResolveReferenceList(mFrames, Kind::CameraFrame, mFrameListIndex, RecordCount(mFrameCount), nullptr);
  SetNode(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeSaveIndex)));
  SetCameraTarget(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mTargetSaveIndex)));
  if (auto* name = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameSaveIndex))) SetName(name->GetText());
  return 0;
}

int CameraImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  int32_t fixed[5];
  if (stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mNodeSaveIndex = fixed[0];
  mTargetSaveIndex = fixed[1];
  mNameSaveIndex = fixed[2];
  mFrameCount = static_cast<uint32_t>(fixed[3]);
  mFrameListIndex = fixed[4];
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    const int16_t v = GroupI16(value);
    switch (tag) {
      case kTagVisible: mVisible = v; break;
      case kTagEnabled: mEnabled = v; break;
      case kTagFlagB: mFlagB = v; break;
      case kTagFlagA: mFlagA = v; break;
      case kTagLocked: mLocked = v; break;
      case kTagMovableValue: mMovableValue = v; break;
      case kTagLastAppliedMode: mLastAppliedMode = v; break;
      default: break;
    }
  });
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && ReadRecordGroup(stream, RecordGroup::kFourByte, [this](uint16_t tag, const unsigned char* value) {
    if (tag < kParameterTagCount) SetCameraParameter(kParameterOfTag[tag], GroupFloat(value));
  });
  return complete ? 0 : 1;
}

int CameraImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[5] = {mNodeSaveIndex, mTargetSaveIndex, mNameSaveIndex, static_cast<int32_t>(mFrameCount),
                            mFrameListIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter groups(stream);
  const struct {
    uint16_t tag;
    int16_t value, fallback;
  } flags[] = {{kTagVisible, mVisible, 1},          {kTagEnabled, mEnabled, 1},
               {kTagFlagB, mFlagB, 0},              {kTagFlagA, mFlagA, 0},
               {kTagLocked, mLocked, 0},            {kTagMovableValue, mMovableValue, 1},
               {kTagLastAppliedMode, mLastAppliedMode, kNoModeYet}};
  for (const auto& f : flags)
    if (f.value != f.fallback) groups.U16(f.tag, f.value);
  groups.End();
  groups.End();
  for (int tag = 0; tag < kParameterTagCount; ++tag) {
    float value = 0;
    GetCameraParameter(kParameterOfTag[tag], &value);
    // Compared in double: the largest float minus a negative one would
    // overflow in float.
    const double difference = std::fabs(static_cast<double>(value) - kParameterDefaultOfTag[tag]);
    if (difference > static_cast<double>(kEpsilon) || std::isnan(value)) groups.Float(static_cast<uint16_t>(tag), value);
  }
  groups.End();
  return stream->GetError();
}

int CameraImp::RequestRedraw() {
  if (auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph))) scene->RequestRedraw(2, 0);
  return 0;
}

int CameraImp::OnDoubleClick(int, int, int) { return RequestRedraw(); }
int CameraImp::OnButton(int, bool, int, int) { return RequestRedraw(); }
int CameraImp::OnWheel(int, int, int) { return RequestRedraw(); }
int CameraImp::OnKey(int, bool) { return RequestRedraw(); }
int CameraImp::OnFocus(bool) { return RequestRedraw(); }

}  // namespace MRV2
