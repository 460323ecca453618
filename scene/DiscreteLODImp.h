#pragma once

#include <string>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/DiscreteLOD.h"
#include "scene/LevelOfDetail.h"
#include "scene/ResourceIO.h"

namespace MRV2 {

class ElementContainer;
class LODRangeInfo;
class String;

class DiscreteLODImp final : public ElementBase<DiscreteLOD>,
                             public LevelOfDetail,
                             public ResourceIO,
                             public Animatable,
                             public Name,
                             public Crunch,
                             public IO {
 public:
  /// Size of the record's fixed part in bytes.
  static constexpr int kFixedRecordSize = 16;

  explicit DiscreteLODImp(Core* core) : ElementBase(core) {}

  /// Makes the range list; 1 when it cannot be made.
  int Init() override;
  /// Drops the level, detaches from the node, releases name, resource path
  /// and ranges. 0.
  int Destroy() override;
  int GetKind() override { return Kind::DiscreteLOD; }
  /// Stored and returned; no other use.
  int GetArgument() override { return mArgument; }
  int SetArgument(int value) override {
    mArgument = value;
    return 0;
  }
  /// LevelOfDetail (37), ResourceIO (36), Animatable (1), Name (2: the
  /// node's while the object has a node and no name of its own), Crunch (6),
  /// IO (13).
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  Node* GetLevelRoot() override { return mLevelRoot; }
  int SetLevelRoot(Node* node) override;
  Iterator* GetRanges(int mode) override;
  int ReleaseRanges(Iterator** iterator) override;

  /// Chooses the range of the smallest max value beyond the camera's
  /// distance: a level already among the scene's sub-scenes is merged at
  /// once ("OnLODMerge"), any other is requested through the scene's
  /// resource handler with the node locked until it arrives. No range: the
  /// level goes. A level whose file the node already lies in, or one past
  /// the page's total of merged content (scene/MergedContent.h), fails (1,
  /// the range and the level hung before kept, nothing told). Engine
  /// thread. 0, or the handler's or unloading's result.
  int SelectLevel(Camera* camera) override;

  const char* GetResourcePath() override;
  /// Stores a copy of the local path of the level file (null clears it).
  int SetResourcePath(const char* path) override;
  /// Loads the level file at the resource path (or takes the sub-scene of
  /// that file), keeps it among the scene's sub-scenes and posts it to the
  /// engine window for merging. A file that cannot be loaded, or one the
  /// node already lies in (MayNestContent), unlocks the node and keeps the
  /// current range. 0; 1 when the level cannot be had. Engine thread.
  int LoadResource() override;
  /// Hangs root (a merged level) under lod's node in place of its previous
  /// level; a null root drops the level. 0.
  static int AttachLevelRoot(DiscreteLOD* lod, Node* root);
  /// The file the level hung under the node was loaded from ("" without a
  /// level).
  const std::string& LevelFile() const { return mLevelFile; }
  /// Takes the level hung under the node out of the displayed scene and
  /// forgets the current range. 0; 1 when a level root exists but there is
  /// no displayed scene to remove it from.
  int UnloadResource() override;

  // Animatable: no frames; always visible and enabled, never locked; the
  // setters change nothing.
  Iterator* GetFrames(int) override { return nullptr; }
  int ReleaseFrames(Iterator**) override { return 0; }
  int GetCurrentFrame() override { return 0; }
  int SetCurrentFrame(int) override { return 0; }
  bool GetVisible() override { return true; }
  int SetVisible(int) override { return 0; }
  bool GetEnabled() override { return true; }
  int SetEnabled(int) override { return 0; }
  bool GetLocked() override { return false; }
  int SetLocked(int) override { return 0; }
  bool GetFrameOverride() override { return false; }
  int SetFrameOverride(int) override { return 0; }

  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 5: unloads the level and stays (0), or, when the scene's integer
  /// option 12 is above 0, leaves its node and asks to be dropped (1).
  /// Pass 1 registers the ranges; pass 2 registers name and range list and
  /// stores their save indices with the node's (1 without a range list).
  /// Other passes: 8.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3: ranges, name and node from their save indices. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Record: int32 name save index, int32 node save index, uint32 range
  /// count, int32 range container index, then three tagged groups (entries
  /// skipped). 0; 1 when the record ends early (what was read is kept).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The fixed part and three empty groups; the stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

 private:
  ~DiscreteLODImp() override = default;
  /// Takes the level root out of scene's node tree. 1 when there is a root
  /// but no scene.
  int DropLevel(SceneGraph* scene);
  /// Names a merged root "(" + the URL's base name + ")", unique in the
  /// scene, and fires "OnLODMerge".
  void NameMergedRoot(Node* root, const char* url);

  int mNameSaveIndex = -1;
  int mNodeSaveIndex = -1;
  int mRangeCount = 0;
  int mRangeListIndex = -1;
  ElementContainer* mRanges = nullptr;
  String* mName = nullptr;
  String* mResourcePath = nullptr;
  Node* mNode = nullptr;
  Node* mLevelRoot = nullptr;
  LODRangeInfo* mCurrentRange = nullptr;
  // The file of the level root, and of the level on its way to the engine
  // window (becoming the level root's when it is attached).
  std::string mLevelFile;
  std::string mArrivingFile;
  int mArgument = 0;
  int mSaveIndex = -1;
};

}  // namespace MRV2
