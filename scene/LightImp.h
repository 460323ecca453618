#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Light.h"

namespace MRV2 {

class ElementContainer;
class String;

class LightImp final : public ElementBase<Light>, public Animatable, public Name, public Crunch, public IO {
public:
  /// Bytes of the record's fixed part.
  static constexpr int kFixedRecordSize = 16;

  explicit LightImp(Core* core);

  /// Makes the frame list; 1 when it cannot be made.
  int Init() override;
  /// Releases the frames, leaves the node and drops the name. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Light; }
  /// Animatable, Name (the node's while the light has a node and no name of
  /// its own), Crunch and IO.
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  bool Reserved12(int, int) override { return false; }
  bool Reserved13(int, int) override { return false; }
  bool Reserved14(int, int) override { return false; }
  bool Reserved15(int, int) override { return false; }
  bool Reserved16(int, int) override { return false; }
  bool Reserved17(int, int) override { return false; }
  bool Reserved18(int, int) override { return false; }
  bool Reserved19(int, int) override { return false; }
  bool Reserved20() override { return false; }
  void Reserved21(int) override {}

  // Animatable: the LightFrames. A light has no current frame and no flags
  // of its own: frame 0, visible and enabled true, locked and override
  // false; the setters do nothing.
  Iterator* GetFrames(int mode) override;
  int ReleaseFrames(Iterator** iterator) override;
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

  // Name: the light's own name.
  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 registers the frames (equal frames of different lights become
  /// one); pass 2 stores the node's save index and registers the frame list
  /// and the name. 0 for every pass: a light is never dropped.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 finds the node, the frames and the name by their save indices.
  /// 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Lights are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the 16 fixed bytes and skips the three groups. 1 when the record
  /// ends early.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The fixed part and three empty groups. The stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~LightImp() override = default;

  int mNodeSaveIndex = -1;
  int mNameSaveIndex = -1;
  uint32_t mFrameCount = 0;
  int mFrameListIndex = -1;
  ElementContainer* mFrames = nullptr;
  Node* mNode = nullptr;
  String* mName = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
