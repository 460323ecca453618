#pragma once

#include <cstdint>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Mesh.h"

namespace MRV2 {

class ElementContainer;
class String;

class MeshImp final : public ElementBase<Mesh>, public Animatable, public Name, public Crunch, public IO {
public:
  /// Size of the record's fixed part in bytes.
  static constexpr int kFixedRecordSize = 16;
  /// Size of the walking-physics record that may follow the mesh record.
  static constexpr int kPhysicsRecordSize = 100;

  explicit MeshImp(Core* core) : ElementBase(core) {}

  /// Makes the frame list; 1 when it cannot be made.
  int Init() override;
  /// Detaches from the node, drops name and sphere, releases the frames and
  /// the three attachments. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Mesh; }
  /// Animatable (1), Name (2: the node's while the mesh has a node and no
  /// name of its own), Crunch (6), IO (13).
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  PrimitiveSphere* GetBoundingSphere() override { return mSphere; }
  int SetBoundingSphere(PrimitiveSphere* sphere) override;
  bool GetValue(int which, int* out) override;
  bool SetValue(int which, int value) override;
  bool Reserved16(int, int) override { return false; }
  bool Reserved17(int, int) override { return false; }
  bool Reserved18(int, int) override { return false; }
  bool Reserved19(int, int) override { return false; }
  Element* GetAttachment(int which) override;
  int SetAttachment(int which, Element* element) override;
  bool GetMeshLookAtU() override { return mLookAtU > 0; }
  int SetMeshLookAtU(int flag) override;
  bool GetMeshLookAtV() override { return mLookAtV > 0; }
  int SetMeshLookAtV(int flag) override;
  bool GetMeshCollision() override { return mCollision > 0; }
  int SetMeshCollision(int flag) override { return StoreFlag(mCollision, flag); }
  bool GetMeshFaceSort() override { return mFaceSort > 0; }
  int SetMeshFaceSort(int flag) override { return StoreFlag(mFaceSort, flag); }
  bool GetMeshOcclusion() override { return mOcclusion > 0; }
  int SetMeshOcclusion(int flag) override;
  bool GetMeshMouseOverEvent() override { return mMouseOverEvent > 0; }
  int SetMeshMouseOverEvent(int flag) override { return StoreFlag(mMouseOverEvent, flag); }
  int GetMeshUAngleImageCount() override { return mUAngleImages; }
  int SetMeshUAngleImageCount(int count) override;
  int GetMeshVAngleImageCount() override { return mVAngleImages; }
  int SetMeshVAngleImageCount(int count) override;
  bool GetMeshDepthTesting() override { return mDepthTesting > 0; }
  int SetMeshDepthTesting(int flag) override { return StoreFlag(mDepthTesting, flag); }
  bool GetMeshIs2D() override { return mIs2D > 0; }
  int SetMeshIs2D(int flag) override { return StoreFlag(mIs2D, flag); }

  // Animatable: the frames are the MeshFrames; the node chooses the one
  // shown, so the current frame is always 0.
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

  // Name: the mesh's own name.
  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 keeps the node's save index and registers the frames (not
  /// shared). Pass 2 answers 1 (drop the mesh) when no frame survived its
  /// own pass, else registers name and frame list (shared) and keeps their
  /// save indices and the frame count. Other passes: 8.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 restores frames and name, pass 4 the node. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Meshes are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the record: fixed part, groups, the bounding sphere (the mesh
  /// has none afterwards when the record holds none) and the walking
  /// physics (made through the Core when it can be; otherwise its record is
  /// kept as it is). 1 when the record ends early; what was read is kept.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; values at their defaults are left out. The physics
  /// record comes from attachment 1, or is the kept one. The stream's
  /// error state.
  int Write(Stream* stream, SceneGraph* scene) override;

  /// The walking-physics record read while no physics element could be
  /// made (empty when there is none).
  const std::vector<unsigned char>& KeptPhysicsRecord() const { return mKeptPhysics; }

private:
  ~MeshImp() override = default;

  /// Stores 1 for a nonzero low byte of flag, else 0, and returns it.
  static int StoreFlag(int16_t& slot, int flag);
  /// SetNode; guard holds a reference on the mesh while the old node's
  /// list lets go of it.
  int ChangeNode(Node* node, bool guard);
  /// Invalidates group g of the Core's GroupCache, when there is one.
  void InvalidateGroup(int group);

  int32_t mNodeIndex = -1;
  int32_t mNameIndex = -1;
  uint32_t mFrameCount = 0;
  int32_t mFrameListIndex = -1;
  String* mName = nullptr;
  ElementContainer* mFrames = nullptr;
  Node* mNode = nullptr;
  PrimitiveSphere* mSphere = nullptr;
  Element* mAttachments[3] = {nullptr, nullptr, nullptr};
  std::vector<unsigned char> mKeptPhysics;
  int mSaveIndex = -1;
  int16_t mPrepared = 0;
  int16_t mVisible = 1;
  int16_t mEnabled = 1;
  int16_t mCollision = 0;
  int16_t mOcclusion = 0;
  int16_t mMouseOverEvent = 0;
  int16_t mFaceSort = 0;
  int16_t mLookAtU = 0;
  int16_t mLookAtV = 0;
  int16_t mLocked = 0;
  int16_t mRenderPass = 0;
  int16_t mLightMode = 0;
  int16_t mValue = 0;
  int16_t mUAngleImages = 0;
  int16_t mVAngleImages = 0;
  int16_t mDepthTesting = 1;
  int16_t mIs2D = 0;
};

}  // namespace MRV2
