#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "interfaces/BPlanTool.h"

namespace MRV2 {

class ElementContainer;
class String;
class StringUtil;

/// The plan tool: its floors, plan node, scene graph and name.
///
/// Record: three empty tag groups, the plan node's and the name's save
/// index (i32, -1 for none), the floor count (u32) and the floor records.
class BPlanToolImp : public ElementBase<BPlanTool>, public Name, public Crunch, public IO {
public:
  explicit BPlanToolImp(Core* core) : ElementBase<BPlanTool>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BPlanTool; }
  void* GetInterface(int id) override;

  int Build() override;
  int Unbuild() override;
  int Empty() override;
  SceneGraph* GetSceneGraph() override { return mScene; }
  int SetSceneGraph(SceneGraph* scene) override;
  Node* GetNode() override { return mNode; }
  int LinkNode(Node* node) override;
  Iterator* GetFloors(int mode) override;
  int ReleaseFloors(Iterator** iterator) override;

  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 registers the plan node and the name for the save. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 links the plan node and name again; pass 4 rebuilds every
  /// floor from scratch in build state 4. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return 0; }
  void SetSaveIndex(int) override {}
  int Compare(Element*) override { return -1; }

  /// Reads the record; stops at the first floor that fails (result 1),
  /// which is emptied and dropped. 1 also for a short record or a floor
  /// count beyond the bytes left, before any floor is made.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// 0, or nonzero when the record or any floor record fell short.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ElementContainer* mFloors = nullptr;
  Element* mSystem = nullptr;
  StringUtil* mText = nullptr;
  SceneGraph* mScene = nullptr;
  String* mName = nullptr;
  Node* mNode = nullptr;
  int mNodeIndex = -1;
  int mNameIndex = -1;
};

}  // namespace MRV2
