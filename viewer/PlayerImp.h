#pragma once

#include "core/Name.h"
#include "interfaces/Player.h"
#include "scene/Animatable.h"

namespace MRV2 {

class Node;
class String;

/// A remote visitor with its node in the scene. Engine thread only.
class PlayerImp final : public ElementBase<Player>, public Animatable, public Name {
public:
  explicit PlayerImp(Core* core) : ElementBase(core) {}
  int Init() override { return 0; }
  /// DestroyNode, the name cleared, the node released; deletes.
  int Destroy() override;
  int GetKind() override { return Kind::Player; }
  /// 1 the Animatable, 2 the Name; null otherwise.
  void* GetInterface(int id) override;

  int MovePlayerTo(float x, float y, float z, float rx, float ry, float rz) override;
  int CreateNode(String* nameOut) override;
  int DestroyNode() override;
  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  SceneGraph* GetScene() override { return mScene; }
  int SetScene(SceneGraph* scene) override {
    mScene = scene;
    return 0;
  }

  // Name
  const char* GetName() override;
  int SetName(const char* name) override;

  // Animatable: a player has no frames of its own; everything answers 0.
  Iterator* GetFrames(int) override { return nullptr; }
  int ReleaseFrames(Iterator** iterator) override {
    if (iterator) *iterator = nullptr;
    return 0;
  }
  int GetCurrentFrame() override { return 0; }
  int SetCurrentFrame(int) override { return 0; }
  bool GetVisible() override { return false; }
  int SetVisible(int) override { return 0; }
  bool GetEnabled() override { return false; }
  int SetEnabled(int) override { return 0; }
  bool GetLocked() override { return false; }
  int SetLocked(int) override { return 0; }
  bool GetFrameOverride() override { return false; }
  int SetFrameOverride(int) override { return 0; }

private:
  String* mName = nullptr;
  Node* mNode = nullptr;
  SceneGraph* mScene = nullptr;
};

}  // namespace MRV2
