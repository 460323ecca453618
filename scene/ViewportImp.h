#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Viewport.h"

namespace MRV2 {

class ElementContainer;
class String;

class ViewportImp final : public ElementBase<Viewport>, public Animatable, public Name, public Crunch, public IO {
public:
  /// Bytes of the record's fixed part.
  static constexpr int kFixedRecordSize = 8;

  explicit ViewportImp(Core* core) : ElementBase(core) {}

  /// Makes the frame list; 1 when it cannot be made.
  int Init() override;
  /// Releases the frames, the node and the name. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Viewport; }
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  bool Reserved12() override { return false; }
  void Reserved13(int) override {}

  // Animatable: the ViewportFrames. A viewport shows its first frame and
  // has no flags of its own: frame 0, visible and enabled true, locked and
  // override false; the setters do nothing.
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

  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 registers the frames (without sharing); pass 2 registers the
  /// frame list as a shared container and keeps its save index and entry
  /// count. 0 for every pass.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 rebuilds the frame list from its saved container. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Viewports are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the frame count and list index and skips the three groups. 1
  /// when the record ends early.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The fixed part and three empty groups. The stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~ViewportImp() override = default;

  uint32_t mFrameCount = 0;
  int mFrameListIndex = -1;
  ElementContainer* mFrames = nullptr;
  Node* mNode = nullptr;
  String* mName = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
