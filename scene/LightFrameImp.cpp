/*
 * Keeps a light's parameters in one device block that the setters, the raw interface and the
 * stream all share. The setters guard some values, such as the range and the colours' alpha, while
 * writes through GetInterface(20) and Read go straight into the block. Compare decides whether two
 * frames are alike enough to be stored as one.
 */
#include "scene/LightFrameImp.h"

#include <cmath>

#include "core/Stream.h"

namespace MRV2 {

namespace {

// The bound is inclusive and absolute: 1.0 and the next float above it count as near, but two
// different floats of 2 or more never do, because their spacing already exceeds the tolerance. A
// NaN on either side gives false.
bool Near(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

PackedColor Pack(const Color4& c) { return PackColor(c.r, c.g, c.b, c.a); }

void SetRGB(Color4& colour, float r, float g, float b) {
  colour.r = r;
  colour.g = g;
  colour.b = b;
}

}  // namespace

// Type, position and direction have no setter, so they keep these zeros until the block is written
// directly or read from a stream.
LightFrameImp::LightFrameImp(Core* core) : ElementBase(core) {
  mBlock.type = 0;
  mBlock.diffuse = {1, 1, 1, 1};
  mBlock.specular = {1, 1, 1, 1};
  mBlock.ambient = {0, 0, 0, 1};
  mBlock.position = {0, 0, 0};
  mBlock.direction = {0, 0, 0};
  mBlock.range = kMaxRange;
  mBlock.falloff = 0;
  mBlock.attenuation0 = 1;
  mBlock.attenuation1 = 0;
  mBlock.attenuation2 = 0;
  mBlock.theta = 0;
  mBlock.phi = 0;
}

void* LightFrameImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    // This is the live member, not a copy: writes take effect at once, skip the range clamp, and
    // the pointer is valid only while the frame exists.
    case InterfaceId::LightDeviceRecord: return &mBlock;
    default: return nullptr;
  }
}

int LightFrameImp::SetLightDiffuseColor(float r, float g, float b, float) {
  SetRGB(mBlock.diffuse, r, g, b);
  return 0;
}

int LightFrameImp::SetLightSpecularColor(float r, float g, float b, float) {
  SetRGB(mBlock.specular, r, g, b);
  return 0;
}

int LightFrameImp::SetLightAmbientColor(float r, float g, float b, float) {
  SetRGB(mBlock.ambient, r, g, b);
  return 0;
}

// For example, -5 becomes 0 and 1e30 becomes kMaxRange.
int LightFrameImp::SetLightRange(float range) {
  if (range < 0) range = 0;
  if (range > kMaxRange) range = kMaxRange;
  mBlock.range = range;
  return 0;
}

int LightFrameImp::SetLightFalloff(float value) {
  mBlock.falloff = value;
  return 0;
}

// Each output is optional; a null pointer skips that factor.
int LightFrameImp::GetLightAttenuation(float* a0, float* a1, float* a2) {
  if (a0) *a0 = mBlock.attenuation0;
  if (a1) *a1 = mBlock.attenuation1;
  if (a2) *a2 = mBlock.attenuation2;
  return 0;
}

int LightFrameImp::SetLightAttenuation(float a0, float a1, float a2) {
  mBlock.attenuation0 = a0;
  mBlock.attenuation1 = a1;
  mBlock.attenuation2 = a2;
  return 0;
}

int LightFrameImp::SetLightTheta(float angle) {
  mBlock.theta = angle;
  return 0;
}

int LightFrameImp::SetLightPhi(float angle) {
  mBlock.phi = angle;
  return 0;
}

// Reads the other frame through its public getters, so it works with any LightFrame
// implementation. The cheap range and attenuation tests come before the packing of six colours.
int LightFrameImp::Compare(Element* other) {
  auto* that = KindCastAs<LightFrame>(other);
  if (!that) return -1;
  if (!Near(GetLightRange(), that->GetLightRange())) return -1;
  float mine[3], theirs[3];
  GetLightAttenuation(&mine[0], &mine[1], &mine[2]);
  that->GetLightAttenuation(&theirs[0], &theirs[1], &theirs[2]);
  for (int i = 0; i < 3; ++i)
    if (!Near(mine[i], theirs[i])) return -1;
  if (Pack(GetLightDiffuseColor()) != Pack(that->GetLightDiffuseColor()) ||
      Pack(GetLightSpecularColor()) != Pack(that->GetLightSpecularColor()) ||
      Pack(GetLightAmbientColor()) != Pack(that->GetLightAmbientColor()))
    return -1;
  return 0;
}

int LightFrameImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  // Filled locally first, so that a short read cannot leave mBlock half old and half new.
  LightDeviceRecord block;
  if (stream->Read(&block, kRecordSize) != kRecordSize) return 1;
  mBlock = block;
  return 0;
}

int LightFrameImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  stream->Write(&mBlock, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
