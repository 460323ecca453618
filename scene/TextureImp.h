#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Texture.h"

namespace MRV2 {

class ElementContainer;

class TextureImp final : public ElementBase<Texture>, public Animatable, public Name, public Crunch, public IO {
public:
  /// Bytes of the record's fixed part.
  static constexpr int kFixedRecordSize = 8;

  explicit TextureImp(Core* core);

  /// Makes the frame list; 1 when it cannot be made.
  int Init() override;
  /// Releases the frame list. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Texture; }
  void* GetInterface(int id) override;

  bool GetTextureReserved() override { return false; }
  int SetTextureReserved(bool) override { return 0; }
  bool GetTextureFlag() override { return mTextureFlag > 0; }
  int SetTextureFlag(bool flag) override;
  bool GetHasAlpha() override { return mHasAlpha > 0; }
  int SetHasAlpha(bool flag) override;
  bool GetGenerateUV() override { return mGenerateUV > 0; }
  int SetGenerateUV(bool flag) override;
  int GetTextureValue() override { return mTextureValue; }
  int SetTextureValue(int value) override;

  // Animatable: the Bitmaps. The texture has no current frame and no flags
  // of its own: the frame is always 0, visible and enabled always true,
  // locked and override false, and the setters do nothing.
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

  // Name: a texture keeps none.
  const char* GetName() override { return nullptr; }
  int SetName(const char*) override { return 1; }

  /// Pass 1 registers the Bitmaps (sharing equal ones); pass 2 registers
  /// the frame list as a shared container and keeps its save index and
  /// entry count for the record. 0 for every pass.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 4 rebuilds the frame list from the saved container of Bitmap
  /// indices and answers 0; other passes answer 8 and change nothing.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a Texture whose frame list holds as many bitmaps as
  /// this one's, the same ones in the same order (no list counts as an empty
  /// one), and whose five getters answer the same; -1 otherwise.
  int Compare(Element* other) override;

  /// Reads the frame count and list index, then the u16 group (tags 0
  /// texture flag, 1 alpha, 2 generate UV, 3 texture value, stored as read);
  /// the other groups are skipped. 1 when the record ends early.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; values at their defaults are left out. The
  /// stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

  ElementContainer* FrameList() const { return mFrames; }

private:
  ~TextureImp() override = default;

  uint32_t mFrameCount = 0;
  int mFrameListIndex = -1;
  ElementContainer* mFrames = nullptr;
  int mSaveIndex = -1;
  int16_t mTextureFlag = 1;
  int16_t mHasAlpha = 0;
  int16_t mGenerateUV = 0;
  int16_t mTextureValue = 2;
};

}  // namespace MRV2
