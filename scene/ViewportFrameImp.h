#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/ViewportFrame.h"

namespace MRV2 {

class ViewportFrameImp final : public ElementBase<ViewportFrame>, public Crunch, public IO {
public:
  /// Bytes of the record.
  static constexpr int kRecordSize = 52;
  /// The fog byte of a saved frame with fog: 0xC0 OR the mode.
  static constexpr uint8_t kSavedFogMarker = 0xC0;

  explicit ViewportFrameImp(Core* core) : ElementBase(core) {}

  /// Lets the background go. 0.
  int Destroy() override;
  int GetKind() override { return Kind::ViewportFrame; }
  void* GetInterface(int id) override;

  void GetViewportOffset(float* x, float* y) override;
  void SetViewportOffset(float x, float y) override;
  void GetViewportSize(float* width, float* height) override;
  void SetViewportSize(float width, float height) override;
  PackedColor* GetViewportMaxLight(PackedColor* out) override;
  void SetViewportMaxLight(PackedColor colour) override { mMaxLight = colour; }
  PackedColor* GetViewportAmbientColor(PackedColor* out) override;
  void SetViewportAmbientColor(PackedColor colour) override { mAmbient = colour; }
  PackedColor* GetViewportBackgroundColor(PackedColor* out) override;
  void SetViewportBackgroundColor(PackedColor colour) override { mBackgroundColor = colour; }
  PackedColor* GetViewportMinLight(PackedColor* out) override;
  void SetViewportMinLight(PackedColor colour) override { mMinLight = colour; }
  Texture* GetBackground() override { return mBackground; }
  int SetBackground(Texture* texture) override;
  int GetViewportFogMode() override { return mFogMode; }
  int SetViewportFogMode(int mode) override;
  PackedColor* GetViewportFogColor(PackedColor* out) override;
  int SetViewportFogColor(PackedColor colour) override;
  float GetViewportFogStart() override { return mFogStart; }
  int SetViewportFogStart(float value) override;
  float GetViewportFogEnd() override { return mFogEnd; }
  int SetViewportFogEnd(float value) override;
  float GetViewportFogDensity() override { return mFogDensity; }
  int SetViewportFogDensity(float value) override;

  /// Pass 1 registers the background texture (not shared), copies the fog
  /// colour's blue, green and red bytes for the record and turns a fog mode
  /// m other than 0 into the saved byte 0xC0 OR m (the live mode changes
  /// too: a saved scene is emptied afterwards). Pass 2 keeps the texture's
  /// save index. 0 for every pass.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 finds the background by its save index, rebuilds the fog colour
  /// from the saved bytes (alpha 255) and the fog mode from the saved byte
  /// (its low two bits when the upper four are 0xC, else 0). 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a ViewportFrame whose rectangle and fog start, end and
  /// density are each at most 1.1920929e-7 away, whose four colours and fog
  /// colour are equal and which shows the same background element; else
  /// -1. The fog mode is not compared.
  int Compare(Element* other) override;

  /// Reads the 52 bytes as they are (the fog byte becomes the fog mode
  /// until pass 3 of the decrunch). 1 (nothing changed) when they are cut
  /// short.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~ViewportFrameImp() override = default;

  float mOffsetX = 0;
  float mOffsetY = 0;
  float mWidth = 0;
  float mHeight = 0;
  PackedColor mMaxLight = 0;
  PackedColor mAmbient = 0;
  PackedColor mBackgroundColor = 0;
  PackedColor mMinLight = 0;
  int mBackgroundSaveIndex = -1;
  /// The fog colour's blue, green and red bytes as saved.
  uint8_t mFogColourBytes[3] = {0, 0, 0};
  uint8_t mFogMode = 0;
  float mFogStart = 0;
  float mFogEnd = 0;
  float mFogDensity = 0;
  Texture* mBackground = nullptr;
  int mSaveIndex = -1;
  PackedColor mFogColour = 0xFF000000u;
};

}  // namespace MRV2
