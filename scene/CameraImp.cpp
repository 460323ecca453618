/*
 * Turns pointer and keyboard state into a node's local matrix once per Navigate call, and saves
 * and restores the camera's settings. Navigate remembers the matrix it last stored, so a differing
 * one on the next call means something else moved the node; view angles are then derived afresh.
 * Saving runs CrunchPass 1, then 2, then Write, because the passes fill in the save indices that
 * Write stores. Loading runs Read, which only keeps indices, and then Decrunch pass 3, which turns
 * them into references. Input events themselves move nothing; they only request a redraw.
 */
#include "scene/CameraImp.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Math3D.h"
#include "core/String.h"
#include "core/Stream.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "scene/ElementHelpers.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

// These numbers are stored in the file as the tags of the 16-bit group, so changing one makes Read
// assign older records to the wrong member.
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
// Runs in the same order as kParameterOfTag. Write leaves out a parameter that matches its entry
// here, and Read then leaves the member as it was, so these must agree with the values of a new
// camera.
constexpr float kParameterDefaultOfTag[] = {0.5f,          0.007f,     0.007f,     0.00001f,  3.4028235e38f,
                                            3141.5928f,    3141.5928f, -3141.5928f, -3141.5928f};
constexpr int kParameterTagCount = 9;

int16_t Flag(int value) { return value != 0 ? 1 : 0; }

void Identity(float* m) {
  // Indices 0, 5, 10 and 15, the multiples of 5, are the diagonal.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

CameraImp::CameraImp(Core* core) : ElementBase(core) {
  Identity(mLastSetTransform);
  Identity(mMovedSnapshot);
}

int CameraImp::Init() {
  // The reference taken here is given back in Destroy. On failure mFrames stays null, which
  // GetFrames and ReleaseFrames allow for.
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  mFrames->AddRef();
  return 0;
}

int CameraImp::Destroy() {
  ReleaseAndClear(mFrames);
  ReleaseAndClear(mTarget);
  SetName(nullptr);
  // Detaching needs the live object, so it comes before the delete.
  SetNode(nullptr);
  delete this;
  return 0;
}

void* CameraImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      // The pointer handed out here belongs to the node, not to this camera.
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

// The one table of parameter numbers, shared by the getter, the setter, Read and Write; null marks
// an unknown number.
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
  // Only the low 16 bits are kept: 65536 becomes 0 and 65535 becomes -1.
  mMovableValue = static_cast<int16_t>(static_cast<uint16_t>(mode & 0xFFFF));
  return 0;
}

namespace {

constexpr int kKeyUp = 76;
constexpr int kKeyDown = 77;
constexpr int kKeyLeft = 78;
constexpr int kKeyRight = 79;
constexpr float kMovedTolerance = 0.0001f;

/// Rotation by angle (radians) about a unit axis, for row vectors (v x M).
Matrix4x4 AxisRotation(const Vector3& k, float angle) {
  // The axis must have length 1, or the result also scales. For the z axis and a quarter turn, c =
  // 0, s = 1 and t = 1, so the first row becomes (0, 1, 0): x turns to +y.
  const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Matrix4x4 m;
  MatrixIdentity(m);
  m[0] = c + t * k.x * k.x;
  m[1] = t * k.x * k.y + s * k.z;
  m[2] = t * k.x * k.z - s * k.y;
  m[4] = t * k.x * k.y - s * k.z;
  m[5] = c + t * k.y * k.y;
  m[6] = t * k.y * k.z + s * k.x;
  m[8] = t * k.x * k.z + s * k.y;
  m[9] = t * k.y * k.z - s * k.x;
  m[10] = c + t * k.z * k.z;
  return m;
}

// Compares the three axis rows and the translation row, leaving out the fourth column. One element
// off by 0.0001 or more is enough, which keeps rounding from passing as a move.
bool MovedBeyond(const float* a, const float* b) {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      if (std::fabs(a[4 * row + col] - b[4 * row + col]) >= kMovedTolerance) return true;
  return false;
}

Vector3 WorldPosition(Node* node) {
  const float* m = node ? node->GetWorldMatrixData() : nullptr;
  return m ? Vector3{m[12], m[13], m[14]} : Vector3{0, 0, 0};
}

void SetOverride(Node* node, int flag) {
  if (auto* a = InterfaceOf<Animatable>(node)) a->SetFrameOverride(flag);
}

bool OverrideOn(Node* node) {
  auto* a = InterfaceOf<Animatable>(node);
  return a && a->GetFrameOverride();
}

}  // namespace

int CameraImp::Navigate(int elapsedMs) {
  // Seconds, used only for the key steps. Pointer deltas already cover the time since the last
  // call.
  const float dt = static_cast<float>(elapsedMs) / 1000.0f;
  auto* mouse = KindCastAs<Mouse>(mCore->GetInstance(Kind::Mouse));
  auto* keyboard = KindCastAs<Keyboard>(mCore->GetInstance(Kind::Keyboard));
  if (!mouse || !keyboard || !mNode) return 0;
  // Both nodes stay alive for the call even if a script drops them.
  Ref<Node> node(mNode), target(mTarget);

  // Taken once, so that the whole call works with one mode even if the frame count changes
  // meanwhile.
  const int mode = EffectiveMode();
  const bool modeChanged = mode != mLastAppliedMode;
  if (modeChanged) {
    // A snapshot belongs to the mode it was taken in. After this block the override is on for both
    // nodes in mode 1 and off in other modes.
    mSnapshotValid = 0;
    for (Node* n : {node.get(), target.get()}) {
      if (!n) continue;
      SetOverride(n, 0);
      if (mode == 1) SetOverride(n, 1);
      n->UpdateWorldMatrix();
    }
  }
  Matrix4x4 f;
  node->GetLocalMatrix(f.m, -1);
  bool moved = false;
  // With the override on, the local matrix should still be the one stored at the end of the last
  // call; a difference is an outside move. The world matrix is kept as the eye position for the
  // look-at step, and stays valid until the mode changes.
  if (OverrideOn(node.get()) && MovedBeyond(f.m, mLastSetTransform)) {
    if (const float* world = node->GetWorldMatrixData()) std::memcpy(mMovedSnapshot, world, sizeof(mMovedSnapshot));
    mSnapshotValid = 1;
    moved = true;
  }
  bool targetMoved = false;
  if (target && target->GetTransformChanged() == 1) {
    // Clearing the flag makes the next call see only newer changes.
    target->SetTransformChanged(0);
    targetMoved = true;
  }
  bool redraw = false;

  // Mode 0 aims at the target on every call; other modes do so only after a mode change or an
  // outside move.
  if (target && (mode == 0 || modeChanged || moved)) {
    Vector3 eye;
    if (mSnapshotValid == 1) {
      eye = {mMovedSnapshot[12], mMovedSnapshot[13], mMovedSnapshot[14]};
    } else {
      // Without a snapshot the eye must come from the node's own frames, so the override set by an
      // earlier call is lifted before the world matrix is updated.
      SetOverride(node.get(), 0);
      node->UpdateWorldMatrix();
      eye = WorldPosition(node.get());
    }
    Matrix4x4 look = f;
    // Eye and target are world positions, so the result is multiplied by the inverse of the
    // parent's world matrix to make it local. If no look-at matrix can be built, f keeps the
    // node's present local matrix.
    if (LookAtMatrix(look, eye, WorldPosition(target.get())) == 0) {
      if (Node* parent = node->GetParent()) {
        if (const float* pw = parent->GetWorldMatrixData()) {
          Matrix4x4 inverse;
          std::memcpy(inverse.m, pw, sizeof(inverse.m));
          MatrixInvertAffine(inverse);
          MatrixMultiplyInPlace(look, inverse);
        }
      }
      f = look;
    }
    SetOverride(node.get(), 1);
    node->SetLocalMatrix(-1, f.m);
    // The orbit step below measures the distance from world positions, so they must be current.
    node->UpdateWorldMatrix();
  }

  if (mode == 1) {
    // Starts the angles from the matrix as it is now; otherwise the next drag would jump back to
    // the old direction. The camera looks along its negative z row. Looking along +y, a = (0, 1,
    // 0) gives U = atan2(0, 1) = 0 and V = acos(0), a quarter turn.
    if (moved || targetMoved || modeChanged) {
      Vector3 a{-f[8], -f[9], -f[10]};
      Vector3 flat{a.x, a.y, 0};
      Vector3Normalize(flat);
      mYawU = std::atan2(flat.x, flat.y);
      Vector3Normalize(a);
      // Rounding can push the value just past 1, where acos gives NaN.
      mPitchV = std::acos(std::clamp(-a.z, -1.0f, 1.0f));
      redraw = true;
    }
    const float x = mouse->GetX(), y = mouse->GetY();
    float dx = x - mLastPointerX, dy = y - mLastPointerY;
    // The deltas are dropped for this call, but the position is still stored, so the next delta
    // starts from here.
    if (mouse->GetButtonEventFlag()) dx = dy = 0;
    mLastPointerX = x;
    mLastPointerY = y;
    const bool over = !mIgnoreInput && mouse->IsOverWindow();
    const bool focus = !mIgnoreInput && keyboard->HasFocus();
    const bool left = mouse->IsButtonDown(1), right = mouse->IsButtonDown(2);
    // At most one of the three holds: both buttons together pan, so rotating and zooming each need
    // the other button up.
    const bool rotate = left && !right && over;
    const bool zoom = right && !left && over;
    const bool pan = left && right && over;
    const auto key = [&](int index) { return focus && keyboard->IsKeyDown(index); };

    if (rotate) {
      // At a speed of 0.007 a delta of 0.1 turns the camera by 0.007 * 300 * 0.1 = 0.21 radians.
      mYawU += mRotationSpeedU * 300 * dx;
      mPitchV -= mRotationSpeedV * 300 * dy;
      redraw = true;
    }
    // Done on every call, so changed limits take effect without a drag. std::clamp needs each
    // minimum to be no greater than its maximum.
    mYawU = std::clamp(mYawU, mMinUAngle, mMaxUAngle);
    mPitchV = std::clamp(mPitchV, mMinVAngle, mMaxVAngle);
    // The angles are read from the view direction a = (sin U sin V,
    // cos U sin V, -cos V): U turns clockwise from +y, V tilts up from
    // straight down. So the camera turns by -U about z, then by V about its
    // turned right axis (cos U, -sin U, 0); it keeps its side of the target
    // and never rolls.
    Matrix4x4 r = AxisRotation({0, 0, 1}, -mYawU);
    MatrixMultiplyInPlace(r, AxisRotation({std::cos(mYawU), -std::sin(mYawU), 0}, mPitchV));
    // Only the rotation part is replaced; the translation in f is still needed below.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) f[4 * row + col] = r[4 * row + col];

    if (target) {
      Vector3 apart;
      Vector3Subtract(apart, WorldPosition(node.get()), WorldPosition(target.get()));
      float distance = Vector3Length(apart);
      if (zoom) {
        // One call changes the distance by half at most: from 10, a dy of 0.1 gives 9, and any dy
        // of 0.5 or more gives 5.
        distance *= 1 - std::clamp(dy, -0.5f, 0.5f);
        redraw = true;
      }
      distance = std::clamp(distance, mMinDistance, mMaxDistance);
      Matrix4x4 t;
      target->GetLocalMatrix(t.m, -1);
      Vector3 c{t[12], t[13], t[14]};
      if (pan) {
        // Growing the step with the distance keeps panning in proportion to the view. At speed 0.5
        // and distance 10 the step is 0.015, so a dx of 0.1 shifts by -0.015 * 0.1 * 300 = -0.45
        // along the camera's x axis.
        const float step = mMoveSpeed * distance * 0.003f;
        Vector3 shift;
        TransformVector(shift, Vector3{-step * dx * 300, step * dy * 300, 0}, f);
        Vector3AddInPlace(c, shift);
        redraw = true;
      }
      // The z row points away from the view, so the eye sits behind the centre and faces it. With
      // the centre at the origin, distance 10 and a view along +y, the row is (0, -1, 0) and the
      // eye (0, -10, 0). A pan has already moved c, so camera and target shift together.
      f[12] = c.x + distance * f[8];
      f[13] = c.y + distance * f[9];
      f[14] = c.z + distance * f[10];
      node->SetLocalMatrix(-1, f.m);
      t[12] = c.x, t[13] = c.y, t[14] = c.z;
      target->SetLocalMatrix(-1, t.m);
    } else {
      Vector3 p{f[12], f[13], f[14]};
      // At speed 0.5 and 16 ms a held key moves the camera 0.5 * 0.016 * 500 = 4 units.
      const float step = mMoveSpeed * dt * 500;
      // Moves are given along the camera's own axes, with -z forward, and turned by f before being
      // added; several can add up in one call.
      const auto add = [&](bool when, Vector3 v) {
        if (!when) return;
        Vector3 turned;
        TransformVector(turned, v, f);
        Vector3AddInPlace(p, turned);
        redraw = true;
      };
      add(key(kKeyLeft), {-step, 0, 0});
      add(key(kKeyRight), {step, 0, 0});
      add(key(kKeyUp), {0, 0, -step});
      add(key(kKeyDown), {0, 0, step});
      add(zoom, {0, 0, -mMoveSpeed * dy * 300});
      add(pan, {-mMoveSpeed * dx * 300, mMoveSpeed * dy * 300, 0});
      SetOverride(node.get(), 1);
      f[12] = p.x, f[13] = p.y, f[14] = p.z;
      node->SetLocalMatrix(-1, f.m);
    }
  }

  // Must hold exactly what the node was last given, or the next call would take its own change for
  // an outside move.
  std::memcpy(mLastSetTransform, f.m, sizeof(mLastSetTransform));
  mLastAppliedMode = static_cast<int16_t>(mode);
  if (redraw) RequestRedraw();
  return 0;
}

int CameraImp::EffectiveMode() {
  if (mMovableValue != 2) return mMovableValue;
  int frames = 0;
  if (auto* animatable = InterfaceOf<Animatable>(mNode)) {
    if (Iterator* it = animatable->GetFrames(IteratorType::Read)) {
      frames = it->GetCount();
      animatable->ReleaseFrames(&it);
    }
  }
  // Mode 2 follows the frames from two upwards; with one, none, or no Animatable interface the
  // visitor navigates.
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
      // Widens the limits to take in the present distance, so that the clamp in Navigate does not
      // pull the loaded camera away from its saved place. With a minimum of 10 and a distance of
      // 5, the minimum becomes 5. This alters the live camera too.
      if (GetCameraParameter(kMinDistance, &limit) && distance < limit) SetCameraParameter(kMinDistance, distance);
      if (GetCameraParameter(kMaxDistance, &limit) && distance > limit) SetCameraParameter(kMaxDistance, distance);
    }
    graph->RegisterContainerEntries(mFrames, 1);
    mNodeSaveIndex = mNode ? SaveIndexOf(mNode) : -1;
    if (EffectiveMode() == 0)
      if (auto* animatable = InterfaceOf<Animatable>(mNode)) animatable->SetFrameOverride(0);
  } else if (pass == 2) {
    mTargetSaveIndex = mTarget ? SaveIndexOf(mTarget) : -1;
    // Registration gets the address of the member and may change it, so the index and count are
    // read afterwards; mName is tested again below for the same reason.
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
  // Relies on the indices and count that Read stored. A node or target that is not found is set to
  // null, while a missing name leaves the current one.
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
  // The groups must be read in the order Write puts them. A failure stops the later ones but
  // leaves what was already assigned.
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
  // Nothing here is used, but the stream must be moved past it to reach the parameters.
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
  // Closes an empty group, the one Read skips between the flags and the parameters.
  groups.End();
  for (int tag = 0; tag < kParameterTagCount; ++tag) {
    float value = 0;
    GetCameraParameter(kParameterOfTag[tag], &value);
    // Compared in double: the largest float minus a negative one would
    // overflow in float.
    const double difference = std::fabs(static_cast<double>(value) - kParameterDefaultOfTag[tag]);
    // A NaN fails the > test, so it needs its own check to be written at all.
    if (difference > static_cast<double>(kEpsilon) || std::isnan(value)) groups.Float(static_cast<uint16_t>(tag), value);
  }
  groups.End();
  return stream->GetError();
}

int CameraImp::RequestRedraw() {
  if (auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph))) scene->RequestRedraw(2, 0);
  return 0;
}

// The handlers ignore their arguments, since Navigate polls the mouse and keyboard itself.
int CameraImp::OnDoubleClick(int, int, int) { return RequestRedraw(); }
int CameraImp::OnButton(int, bool, int, int) { return RequestRedraw(); }
int CameraImp::OnWheel(int, int, int) { return RequestRedraw(); }
int CameraImp::OnKey(int, bool) { return RequestRedraw(); }
int CameraImp::OnFocus(bool) { return RequestRedraw(); }

}  // namespace MRV2
