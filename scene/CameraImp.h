#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "interfaces/InputEvents.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"

namespace MRV2 {

class ElementContainer;
class String;

class CameraImp final : public ElementBase<Camera>,
                        public Animatable,
                        public Name,
                        public Crunch,
                        public IO,
                        public InputEvents {
public:
  /// Bytes of the record's fixed part.
  static constexpr int kFixedRecordSize = 20;
  /// The parameter numbers of Get/SetCameraParameter.
  enum Parameter : int {
    kMoveSpeed = 1,
    kMinDistance = 2,
    kMaxDistance = 3,
    kRotationSpeedU = 4,
    kRotationSpeedV = 5,
    kMaxUAngle = 6,
    kMaxVAngle = 7,
    kMinUAngle = 8,
    kMinVAngle = 9,
  };
  /// The last applied mode before the first navigation.
  static constexpr int16_t kNoModeYet = 9999;

  explicit CameraImp(Core* core);

  /// Makes the frame list; 1 when it cannot be made.
  int Init() override;
  /// Releases the frames, the target, the name and leaves the node. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Camera; }
  /// Animatable, Name (the node's while the camera has a node and no name
  /// of its own), Crunch, IO and InputEvents.
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  Node* GetCameraTarget() override { return mTarget; }
  int SetCameraTarget(Node* node) override;
  bool GetCameraValue(int which, int* out) override;
  bool SetCameraValue(int which, int value) override;
  bool GetCameraParameter(int which, float* out) override;
  bool SetCameraParameter(int which, float value) override;
  bool Reserved18(int, int) override { return false; }
  bool Reserved19(int, int) override { return false; }
  bool GetCameraFlagA() override { return mFlagA > 0; }
  int SetCameraFlagA(int flag) override;
  bool GetCameraFlagB() override { return mFlagB > 0; }
  int SetCameraFlagB(int flag) override;
  int SetCameraMovableValue(int mode) override;
  int GetCameraMovableValue() override { return mMovableValue; }
  /// Once per frame: applies the navigation mode (look at the target in
  /// mode 0; orbit the target or fly freely in mode 1) from the core's
  /// mouse and keyboard and the elapsed milliseconds. Nothing without mouse,
  /// keyboard or node. 0. Engine thread only.
  int Navigate(int elapsedMs) override;

  /// The mode navigation applies: a movable value of 2 becomes 0 while the
  /// node has two or more frames (it follows its animation) and 1 otherwise
  /// (also without a node); other values as they are.
  int EffectiveMode();

  // Animatable: the CameraFrames; the visible, enabled and locked flags are
  // the camera's own. The current frame is always 0; there is no frame
  // override.
  Iterator* GetFrames(int mode) override;
  int ReleaseFrames(Iterator** iterator) override;
  int GetCurrentFrame() override { return 0; }
  int SetCurrentFrame(int) override { return 0; }
  bool GetVisible() override { return mVisible > 0; }
  int SetVisible(int flag) override;
  bool GetEnabled() override { return mEnabled > 0; }
  int SetEnabled(int flag) override;
  bool GetLocked() override { return mLocked > 0; }
  int SetLocked(int flag) override;
  bool GetFrameOverride() override { return false; }
  int SetFrameOverride(int) override { return 0; }

  // Name: the camera's own name.
  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 widens the distance limits to the current node-to-target
  /// distance, registers the frames (sharing equal ones), keeps the node's
  /// save index and, in mode 0, switches the node's frame override off so
  /// the node is saved with its frames. Pass 2 keeps the target's save
  /// index and registers the frame list and the name. 0 for every pass.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 finds the frames, node, target and name by their save indices.
  /// 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Cameras are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the 20 fixed bytes, the u16 group (tags 0-6) and the 4-byte
  /// group (tags 0-8, the parameters), in any order, skipping unknown tags
  /// and the u32 group. 1 when the record ends early.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; values at their defaults (floats within
  /// 1.1920929e-7) are left out. The stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

  // InputEvents: input only asks the displayed scene to redraw; it is
  // never consumed (0). The motion itself is read by the navigation.
  int OnDoubleClick(int button, int x, int y) override;
  int OnButton(int button, bool down, int x, int y) override;
  int OnWheel(int steps, int x, int y) override;
  int OnMouseMove(int, int) override { return 0; }
  int OnKey(int keyIndex, bool down) override;
  int OnFocus(bool gained) override;

private:
  ~CameraImp() override = default;

  /// Asks the displayed scene, when there is one, to draw two more frames.
  int RequestRedraw();
  /// The parameter's field, or null for an unknown number.
  float* ParameterSlot(int which);

  int mNodeSaveIndex = -1;
  int mTargetSaveIndex = -1;
  int mNameSaveIndex = -1;
  uint32_t mFrameCount = 0;
  int mFrameListIndex = -1;
  /// The local matrix navigation last gave the node.
  float mLastSetTransform[16];
  /// The node's world matrix, taken when something else moved the node.
  float mMovedSnapshot[16];
  String* mName = nullptr;
  Node* mNode = nullptr;
  Node* mTarget = nullptr;
  ElementContainer* mFrames = nullptr;
  int mSaveIndex = -1;
  int mIgnoreInput = 0;
  int mSnapshotValid = 0;
  float mLastPointerX = 0;
  float mLastPointerY = 0;
  /// Orbit angles (radians).
  float mYawU = 0;
  float mPitchV = 0;
  float mMoveSpeed = 0.5f;
  float mRotationSpeedU = 0.007f;
  float mRotationSpeedV = 0.007f;
  float mMinDistance = 0.00001f;
  float mMaxDistance = 3.4028235e38f;
  float mMaxUAngle = 3141.5928f;
  float mMaxVAngle = 3141.5928f;
  float mMinUAngle = -3141.5928f;
  float mMinVAngle = -3141.5928f;
  int16_t mVisible = 1;
  int16_t mEnabled = 1;
  int16_t mFlagB = 0;
  int16_t mFlagA = 0;
  int16_t mLocked = 0;
  int16_t mMovableValue = 1;
  int16_t mLastAppliedMode = kNoModeYet;
};

}  // namespace MRV2
