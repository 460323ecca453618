#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Node.h"
#include "scene/RefreshCache.h"
#include "scene/WorldChanges.h"

namespace MRV2 {

class ElementContainer;
class Matrix;
class String;

class NodeImp final : public ElementBase<Node>,
                      public Animatable,
                      public Name,
                      public Crunch,
                      public IO,
                      public RefreshCache {
public:
  /// Size of the record's fixed part in bytes.
  static constexpr int kFixedRecordSize = 20;

  explicit NodeImp(Core* core);

  /// Makes the frame, child and attached-element lists; 1 when any is
  /// missing.
  int Init() override;
  /// Frees the override copy, releases the lists, the Animation and the
  /// name, detaches from the parent and releases the path. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Node; }
  void* GetInterface(int id) override;

  Node* GetParent() override { return mParent; }
  int SetParent(Node* node) override;
  float* GetWorldMatrixData() override { return mWorld; }
  int SetWorldMatrixData(const float* values) override;
  Iterator* GetChildNodes(int mode) override;
  int ReleaseChildNodes(Iterator** iterator) override;
  Iterator* GetElements(int mode) override;
  int ReleaseElements(Iterator** iterator) override;

  float GetLocalPositionX(int frame) override;
  float GetLocalPositionY(int frame) override;
  float GetLocalPositionZ(int frame) override;
  Vector3* GetLocalPosition(Vector3* out, int frame) override;
  int SetLocalPositionX(int frame, float value) override;
  int SetLocalPositionY(int frame, float value) override;
  int SetLocalPositionZ(int frame, float value) override;
  int SetLocalPosition(int frame, float x, float y, float z) override;
  float GetLocalRotationX(int frame) override;
  float GetLocalRotationY(int frame) override;
  float GetLocalRotationZ(int frame) override;
  Vector3* GetLocalRotation(Vector3* out, int frame) override;
  int SetLocalRotationX(int frame, float radians) override;
  int SetLocalRotationY(int frame, float radians) override;
  int SetLocalRotationZ(int frame, float radians) override;
  int SetLocalRotation(int frame, float x, float y, float z) override;
  float GetLocalScaleX(int frame) override;
  float GetLocalScaleY(int frame) override;
  float GetLocalScaleZ(int frame) override;
  Vector3* GetLocalScale(Vector3* out, int frame) override;
  int SetLocalScaleX(int frame, float value) override;
  int SetLocalScaleY(int frame, float value) override;
  int SetLocalScaleZ(int frame, float value) override;
  int SetLocalScale(int frame, float x, float y, float z) override;
  int GetLocalMatrix(float* out, int frame) override;
  int SetLocalMatrix(int frame, const float* values) override;

  float GetWorldPositionX() override { return mWorld[12]; }
  float GetWorldPositionY() override { return mWorld[13]; }
  float GetWorldPositionZ() override { return mWorld[14]; }
  Vector3* GetWorldPosition(Vector3* out) override;
  int SetWorldPositionX(float value) override;
  int SetWorldPositionY(float value) override;
  int SetWorldPositionZ(float value) override;
  int SetWorldPosition(float x, float y, float z) override;
  float GetWorldRotationX() override;
  float GetWorldRotationY() override;
  float GetWorldRotationZ() override;
  Vector3* GetWorldRotation(Vector3* out) override;
  int SetWorldRotationX(float radians) override;
  int SetWorldRotationY(float radians) override;
  int SetWorldRotationZ(float radians) override;
  int SetWorldRotation(float x, float y, float z) override;
  float GetWorldScaleX() override;
  float GetWorldScaleY() override;
  float GetWorldScaleZ() override;
  float GetMaxWorldScale() override { return mMaxWorldScale; }
  Vector3* GetWorldScale(Vector3* out) override;
  int SetWorldScaleX(float value) override;
  int SetWorldScaleY(float value) override;
  int SetWorldScaleZ(float value) override;
  int SetWorldScale(float x, float y, float z) override;
  int GetWorldMatrix(float* out) override;
  int SetWorldMatrix(int frame, const float* values, int toLocal) override;
  int UpdateWorldMatrix() override;
  int UpdateAttachedElements() override;
  int Match(Node* target, int durationMs) override;
  Node* Clone(Node* parent) override;
  Animation* GetAnimation() override { return mAnimation; }
  int SetAnimation(Animation* animation) override;
  int GetLinkedElement(Element** out) override;
  int SetLinkedElement(Element* element) override;
  int GetKeyedElement(int key, Element** out) override;
  int SetKeyedElement(int key, Element* element) override;
  const char* GetExternalResourcePath() override;
  int SetExternalResourcePath(const char* path) override;
  int GetExternalResourceStatus() override { return mExternalStatus; }
  int SetExternalResourceStatus(int status) override;
  int GetExternalResourceInstanceFlags() override { return mExternalInstanceFlags; }
  int SetExternalResourceInstanceFlags(int flags) override;
  int GetTransformChanged() override { return mTransformChanged; }
  int SetTransformChanged(int flag) override;

  // Animatable.
  Iterator* GetFrames(int mode) override;
  int ReleaseFrames(Iterator** iterator) override;
  /// The current frame; follows the Animation unless the node is locked.
  int GetCurrentFrame() override;
  int SetCurrentFrame(int frame) override;
  bool GetVisible() override { return mVisible > 0; }
  int SetVisible(int flag) override;
  bool GetEnabled() override { return mEnabled > 0; }
  int SetEnabled(int flag) override;
  bool GetLocked() override { return mLocked != 0; }
  int SetLocked(int flag) override;
  bool GetFrameOverride() override { return mFrameOverride != 0; }
  /// On: copies GetLocalMatrix(-1) into a private copy that is the local
  /// transform from now on; off: frees the copy. 0.
  int SetFrameOverride(int flag) override;

  // Name.
  const char* GetName() override;
  int SetName(const char* name) override;

  // Crunch: the saving and loading passes of the node record.
  int CrunchPass(SceneGraph* scene, int pass) override;
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Nodes are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the record: the 20 fixed bytes, then the u16, u32 and 4-byte
  /// groups up to their end tags (unknown tags skipped). 1 when the stream
  /// ends early; the fields read so far are kept.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; fields at their defaults are left out. The stream's
  /// GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

  // RefreshCache: 0 recomputes the max world scale.
  int Refresh(int which) override;

  /// The world update of UpdateWorldMatrix without its skipping: every node
  /// of the subtree is recomputed, whatever changed, with the same
  /// arithmetic. The reference the skipping walk is held to. 0.
  int UpdateWorldMatrixFully();

  /// UpdateWorldMatrix with the redraw test run against displayed instead
  /// of the shown scene; null runs none (the nodes catch up at their next
  /// walk with a shown scene). For walks of a scene that may be loading off
  /// the engine thread, which must not touch the shown scene. 0.
  int UpdateWorldMatrixFor(SceneGraph* displayed);

  /// The frame number a read of frame resolves to for count frames (count >
  /// 0): -1 is the current frame, every number taken modulo count.
  int ResolveFrame(int frame, int count);

private:
  ~NodeImp() override;

  /// Moves the node to node's child list (null detaches); guard holds a
  /// reference on this node while the old parent's list lets go of it. 0.
  int ChangeParent(Node* node, bool guard);
  /// Brings the world matrices of the subtree from this node up to date,
  /// running the redraw test against displayed (null: no scene is told).
  /// With every, or when changes were made that no list records since this
  /// node's last whole walk, walks the whole subtree; otherwise only the
  /// subtrees of the listed and animated nodes inside it.
  int WalkWorldMatrices(bool every, SceneGraph* displayed);
  /// Walks the subtree from this node, parents before children, children
  /// in list order, refreshing each node's world matrix; every recomputes
  /// them all. The number of nodes visited; foreign is set when a node of
  /// another kind was met; unlisted counts the listed nodes it unlisted.
  size_t WalkSubtree(bool every, SceneGraph* displayed, uint64_t generation, bool* foreign, size_t* unlisted);
  /// Whether ancestor is this node or one above it; steps counts the
  /// parents looked at.
  bool IsUnder(Node* ancestor, size_t* steps);
  /// Lists the node for the next walks: its world inputs changed.
  void MarkChanged();
  /// The scene the core shows, or null.
  SceneGraph* ShownScene();
  /// Reads the flat blocks of the frame and child lists again unless those
  /// kept are still good: the same containers, and no container's array
  /// form changed since (generation as read at the start of the walk).
  void TakeListViews(uint64_t generation);
  /// The local values of the current frame, read in place: the override
  /// copy, the frame's Matrix data, or the identity.
  const float* CurrentLocalValues();
  /// Recomputes the world matrix from local and the parent's cached world
  /// matrix when every is set or when the local values, the frame they come
  /// from, the parent's world matrix or the node's own state changed since
  /// the last time; then refreshes the max world scale when the local
  /// transform was written and runs the redraw test against displayed.
  /// Does not touch the children. Takes the node off the list of changed
  /// nodes; true when it was on it.
  bool RefreshWorldMatrix(bool every, SceneGraph* displayed);
  /// The redraw test: while displayed is idle, asks it to redraw once for
  /// each of the six watched world values that moved by more than 0.0001
  /// since last seen; then remembers them.
  void CompareLastSeen(SceneGraph* displayed);
  /// Marks the cached world matrix as overwritten from outside: the next
  /// walk recomputes it, and the children see their parent's change.
  void WorldWritten();
  /// Makes the two keyed containers when missing; false when they cannot be
  /// made.
  bool EnsureKeyedContainers();
  /// Writes the world matrix back through SetWorldMatrix(-1, m, 1).
  int ApplyWorld(const Matrix4x4& m);

  // Read by every world walk, kept together so that a walk over nodes
  // that did not change touches few cache lines.
  Node* mParent = nullptr;
  ElementContainer* mFrames = nullptr;
  ElementContainer* mChildren = nullptr;
  Animation* mAnimation = nullptr;
  float* mOverrideCopy = nullptr;
  // The frame and child lists as flat blocks, kept between walks; used only
  // when both lists are plain containers (mListViews).
  uint64_t mViewGeneration = 0;
  ElementContainer* mFramesViewed = nullptr;
  ElementContainer* mChildrenViewed = nullptr;
  void** mFrameBlock = nullptr;
  void** mChildBlock = nullptr;
  int mFrameBlockCount = 0;
  int mChildBlockCount = 0;
  // What the cached world matrix was computed from, so that a walk passes
  // over a node none of whose inputs changed. Local values are compared, not
  // flagged: Matrix data is written in place through its pointer, and clones
  // share their Matrix frames.
  uint64_t mWorldStamp = 0;             // changes whenever the world matrix does
  uint64_t mParentStampUsed = 0;        // the parent's stamp when it was used
  const float* mLocalSource = nullptr;  // where the local values were read
  int mCurrentFrame = 0;
  int16_t mLocked = 0;
  int16_t mFrameOverride = 0;
  uint8_t mScaleStale = 1;
  uint8_t mWorldStale = 1;      // set when nothing may be assumed (new parent, world written)
  uint8_t mLastSeenBehind = 0;  // recomputed while no scene was displayed
  bool mListViews = false;
  WorldChanges::NodeSlots mSlots;  // places on the lists of changes
  float mLocalUsed[16];  // the local values used
  float mWorld[16];
  float mLastSeen[6] = {0, 0, 0, 0, 0, 0};  // the watched world values the redraw test last saw
  int mNameSaveIndex = -1;
  int mFrameCount = 0;
  int mFrameContainerIndex = -1;
  int mChildCount = 0;
  int mChildContainerIndex = -1;
  Matrix* mOverrideMatrix = nullptr;
  String* mName = nullptr;
  String* mExternalPath = nullptr;
  ElementContainer* mElements = nullptr;
  ElementContainer* mKeyedValues = nullptr;
  ElementContainer* mKeys = nullptr;
  int mSaveIndex = -1;
  int mExternalStatus = 0;
  int mOverrideMatrixSaveIndex = -1;
  int mExternalPathSaveIndex = -1;
  int mExternalInstanceFlags = 0;
  int16_t mVisible = 1;
  int16_t mEnabled = 1;
  int16_t mReservedFlag = 0;
  int16_t mAnimationSaveIndex = -1;
  Element* mLinkedElement = nullptr;
  float mMaxWorldScale = 2.0f;
  uint8_t mTransformChanged = 0;
  // As the root of a walk: what its last whole walk saw.
  uint8_t mWholeSawForeign = 0;
  uint64_t mWholeEpoch = 0;
  SceneGraph* mWholeDisplayed = nullptr;
  size_t mWholeCount = 0;
};

/// The NodeImp behind a node element, or null for anything else.
NodeImp* NodeImpOf(Element* element);

/// The Euclidean lengths of rows 0-2 of a matrix.
void NodeAxisScales(const float* m, float* sx, float* sy, float* sz);
/// Gives rows 0-2 the wanted lengths; a row whose length is not above
/// 1.1920929e-7 stays as it is.
void ScaleMatrixAxes(float sx, float sy, float sz, float* m);

}  // namespace MRV2
