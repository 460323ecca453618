/*
 * Holds the settings as plain fields and carries them through a save and a load. A save needs
 * CrunchPass 1, CrunchPass 2 and then Write: the passes turn the texture pointer, fog colour and
 * fog mode into the forms the record holds, and Write copies them out. A load goes the other way,
 * with Read filling the fields and Decrunch pass 3 turning the saved forms back into live ones.
 * Between Read and that pass, the background and fog colour keep their earlier values and the fog
 * mode is the raw saved byte.
 */
#include "scene/ViewportFrameImp.h"

#include <cmath>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"

namespace MRV2 {

namespace {

// The bound is inclusive. A NaN on either side gives false, so a frame holding one does not even
// equal itself in Compare.
bool Near(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

// Reads one colour through the public interface, so Compare does not depend on how the other frame
// stores it.
PackedColor Colour(PackedColor* (ViewportFrame::*getter)(PackedColor*), ViewportFrame* frame) {
  PackedColor value = 0;
  (frame->*getter)(&value);
  return value;
}

}  // namespace

// The constructor leaves the size at 0, 0 and the four colours at 0, so a frame covers nothing
// until this or a load fills it. Fog and background texture are not touched.
void SetNewViewportFrameSettings(ViewportFrame* frame) {
  if (!frame) return;
  frame->SetViewportOffset(0, 0);
  frame->SetViewportSize(1, 1);
  frame->SetViewportAmbientColor(PackColorRGB(0, 0, 0));
  frame->SetViewportMaxLight(PackColorRGB(1, 1, 1));
  frame->SetViewportMinLight(PackColorRGB(0, 0, 0));
  frame->SetViewportBackgroundColor(PackColorRGB(0.2f, 0.3f, 1.0f));
}

int ViewportFrameImp::Destroy() {
  // The destructor is defaulted and releases nothing, so the texture's reference has to go before
  // the delete.
  SetBackground(nullptr);
  delete this;
  return 0;
}

void* ViewportFrameImp::GetInterface(int id) {
  // Each base lies at its own offset in the object, so the cast must come before the pointer
  // becomes void*; the caller has to cast it back to that same type.
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

void ViewportFrameImp::GetViewportOffset(float* x, float* y) {
  if (x) *x = mOffsetX;
  if (y) *y = mOffsetY;
}

void ViewportFrameImp::SetViewportOffset(float x, float y) {
  mOffsetX = x;
  mOffsetY = y;
}

void ViewportFrameImp::GetViewportSize(float* width, float* height) {
  if (width) *width = mWidth;
  if (height) *height = mHeight;
}

void ViewportFrameImp::SetViewportSize(float width, float height) {
  mWidth = width;
  mHeight = height;
}

PackedColor* ViewportFrameImp::GetViewportMaxLight(PackedColor* out) {
  if (out) *out = mMaxLight;
  return out;
}

PackedColor* ViewportFrameImp::GetViewportAmbientColor(PackedColor* out) {
  if (out) *out = mAmbient;
  return out;
}

PackedColor* ViewportFrameImp::GetViewportBackgroundColor(PackedColor* out) {
  if (out) *out = mBackgroundColor;
  return out;
}

PackedColor* ViewportFrameImp::GetViewportMinLight(PackedColor* out) {
  if (out) *out = mMinLight;
  return out;
}

int ViewportFrameImp::SetBackground(Texture* texture) {
  AssignCounted(mBackground, texture);
  return 0;
}

int ViewportFrameImp::SetViewportFogMode(int mode) {
  // Higher bits are dropped: 259 (0x103) is stored as 3, and -1 as 255.
  mFogMode = static_cast<uint8_t>(mode & 0xFF);
  return 0;
}

PackedColor* ViewportFrameImp::GetViewportFogColor(PackedColor* out) {
  if (out) *out = mFogColour;
  return out;
}

int ViewportFrameImp::SetViewportFogColor(PackedColor colour) {
  // The record has no room for alpha, so forcing it to 255 here makes the colour survive a save
  // unchanged: 0x00112233 is kept as 0xFF112233.
  mFogColour = colour | 0xFF000000u;
  return 0;
}

int ViewportFrameImp::SetViewportFogStart(float value) {
  mFogStart = value;
  return 0;
}

int ViewportFrameImp::SetViewportFogEnd(float value) {
  mFogEnd = value;
  return 0;
}

int ViewportFrameImp::SetViewportFogDensity(float value) {
  mFogDensity = value;
  return 0;
}

int ViewportFrameImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    graph->RegisterSlot(Kind::Texture, &mBackground, 0);
    StoreUnsigned(mFogColourBytes, mFogColour, 3);
    // The marker lets Decrunch tell a fog mode from any other byte: mode 3 is saved as 0xC3, while
    // mode 0 stays 0. Running the pass twice does no harm, as the OR gives 0xC3 again.
    if (mFogMode != 0) mFogMode = static_cast<uint8_t>(kSavedFogMarker | mFogMode);
  } else if (pass == 2) {
    // -1 stands for no background; Decrunch then leaves the current one alone.
    mBackgroundSaveIndex = mBackground ? SaveIndexOf(mBackground) : -1;
  }
  return 0;
}

int ViewportFrameImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  if (mBackgroundSaveIndex != -1)
    SetBackground(KindCastAs<Texture>(graph->FindBySaveIndex(Kind::Texture, mBackgroundSaveIndex)));
  const PackedColor saved = static_cast<PackedColor>(LoadUnsigned(mFogColourBytes, 3));
  SetViewportFogColor(saved);
  // 0xC3 has 0xC in its upper half and gives 3; a bare 0x03 has 0 there and gives no fog.
  SetViewportFogMode((mFogMode >> 4) == (kSavedFogMarker >> 4) ? (mFogMode & 3) : 0);
  return 0;
}

int ViewportFrameImp::Compare(Element* other) {
  auto* that = KindCastAs<ViewportFrame>(other);
  if (!that) return -1;
  float x = 0, y = 0, width = 0, height = 0;
  that->GetViewportOffset(&x, &y);
  that->GetViewportSize(&width, &height);
  // Floats may differ by the tolerance, but the colours below must match bit for bit.
  if (!Near(mOffsetX, x) || !Near(mOffsetY, y) || !Near(mWidth, width) || !Near(mHeight, height)) return -1;
  if (!Near(mFogStart, that->GetViewportFogStart()) || !Near(mFogEnd, that->GetViewportFogEnd()) ||
      !Near(mFogDensity, that->GetViewportFogDensity()))
    return -1;
  if (mMaxLight != Colour(&ViewportFrame::GetViewportMaxLight, that) ||
      mAmbient != Colour(&ViewportFrame::GetViewportAmbientColor, that) ||
      mBackgroundColor != Colour(&ViewportFrame::GetViewportBackgroundColor, that) ||
      mMinLight != Colour(&ViewportFrame::GetViewportMinLight, that) ||
      mFogColour != Colour(&ViewportFrame::GetViewportFogColor, that))
    return -1;
  // Compares the pointers, not the contents: two separate textures with equal pixels make the
  // frames differ.
  return mBackground == that->GetBackground() ? 0 : -1;
}

int ViewportFrameImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  // Reading into a local buffer first is what keeps the fields intact when the record is cut
  // short.
  if (stream->Read(record, kRecordSize) != kRecordSize) return 1;
  std::memcpy(&mOffsetX, record + 0, 4);
  std::memcpy(&mOffsetY, record + 4, 4);
  std::memcpy(&mWidth, record + 8, 4);
  std::memcpy(&mHeight, record + 12, 4);
  std::memcpy(&mMaxLight, record + 16, 4);
  std::memcpy(&mAmbient, record + 20, 4);
  std::memcpy(&mBackgroundColor, record + 24, 4);
  std::memcpy(&mMinLight, record + 28, 4);
  std::memcpy(&mBackgroundSaveIndex, record + 32, 4);
  std::memcpy(mFogColourBytes, record + 36, 3);
  // The mode fills the fourth byte of the word at 36, right after the three colour bytes. Offsets
  // here and in Write must change together.
  mFogMode = record[39];
  std::memcpy(&mFogStart, record + 40, 4);
  std::memcpy(&mFogEnd, record + 44, 4);
  std::memcpy(&mFogDensity, record + 48, 4);
  return 0;
}

int ViewportFrameImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  std::memcpy(record + 0, &mOffsetX, 4);
  std::memcpy(record + 4, &mOffsetY, 4);
  std::memcpy(record + 8, &mWidth, 4);
  std::memcpy(record + 12, &mHeight, 4);
  std::memcpy(record + 16, &mMaxLight, 4);
  std::memcpy(record + 20, &mAmbient, 4);
  std::memcpy(record + 24, &mBackgroundColor, 4);
  std::memcpy(record + 28, &mMinLight, 4);
  std::memcpy(record + 32, &mBackgroundSaveIndex, 4);
  std::memcpy(record + 36, mFogColourBytes, 3);
  record[39] = mFogMode;
  std::memcpy(record + 40, &mFogStart, 4);
  std::memcpy(record + 44, &mFogEnd, 4);
  std::memcpy(record + 48, &mFogDensity, 4);
  // The result of the call is not looked at; a failure shows in GetError below.
  stream->Write(record, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
