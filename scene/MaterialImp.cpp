/*
 * Keeps surface colours as floats in one device block, with three flags beside it. The colour
 * accessors work in packed 8-bit form, and the diffuse alpha is set apart as the transparency.
 * Clone copies through those accessors and so rounds colours, while CopyFrom takes the block
 * exactly. A material has no links to resolve, so Read and Write handle the whole saved state
 * without help from the crunch passes.
 */
#include "scene/MaterialImp.h"

#include <cmath>

#include "core/Core.h"
#include "core/Stream.h"
#include "scene/RecordGroups.h"

namespace MRV2 {

namespace {

// These numbers are stored in saved records; changing one would make existing records set the
// wrong flag.
enum : uint16_t { kTagTwoSided = 0, kTagSpecular = 1, kTagWireframe = 2 };

/// The material's transparencies count as equal below this difference.
constexpr float kTransparencyTolerance = 0.002f;

PackedColor Pack(const Color4& c) { return PackColor(c.r, c.g, c.b, c.a); }

}  // namespace

MaterialImp::MaterialImp(Core* core) : ElementBase(core) {
  mBlock.diffuse = {1, 1, 1, 1};
  mBlock.ambient = {0, 0, 0, 1};
  mBlock.specular = {1, 1, 1, 1};
  mBlock.emissive = {0, 0, 0, 1};
  mBlock.power = 0;
}

void* MaterialImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    case InterfaceId::MaterialDeviceRecord: return &mBlock;
    default: return nullptr;
  }
}

// Packs without the alpha because that channel is the transparency, which has its own accessor and
// its own tolerance in Compare.
PackedColor MaterialImp::GetMaterialDiffuseColor() {
  return PackColorRGB(mBlock.diffuse.r, mBlock.diffuse.g, mBlock.diffuse.b);
}

int MaterialImp::SetMaterialDiffuseColor(PackedColor colour) {
  Color4 c = UnpackColor(colour);
  // Keeps the current alpha: setting pure red on a material with transparency 0.5 gives {1, 0, 0,
  // 0.5}.
  mBlock.diffuse = {c.r, c.g, c.b, mBlock.diffuse.a};
  return 0;
}

PackedColor MaterialImp::GetMaterialAmbientColor() { return Pack(mBlock.ambient); }

int MaterialImp::SetMaterialAmbientColor(PackedColor colour) {
  // Unlike the diffuse setter, this replaces the alpha as well; specular and emissive do the same.
  mBlock.ambient = UnpackColor(colour);
  return 0;
}

PackedColor MaterialImp::GetMaterialSpecularColor() { return Pack(mBlock.specular); }

int MaterialImp::SetMaterialSpecularColor(PackedColor colour) {
  mBlock.specular = UnpackColor(colour);
  return 0;
}

PackedColor MaterialImp::GetMaterialEmissiveColor() { return Pack(mBlock.emissive); }

int MaterialImp::SetMaterialEmissiveColor(PackedColor colour) {
  mBlock.emissive = UnpackColor(colour);
  return 0;
}

int MaterialImp::SetMaterialPower(float power) {
  mBlock.power = power;
  return 0;
}

int MaterialImp::SetMaterialTransparency(float transparency) {
  mBlock.diffuse.a = transparency;
  return 0;
}

int MaterialImp::SetMaterialTwoSided(bool flag) {
  mTwoSided = flag ? 1 : 0;
  return 0;
}

int MaterialImp::SetMaterialWireframe(bool flag) {
  mWireframe = flag ? 1 : 0;
  return 0;
}

int MaterialImp::SetSpecularEnabled(bool flag) {
  mSpecularEnabled = flag ? 1 : 0;
  return 0;
}

// Raises emissive channels to a floor and never lowers them; alpha in the argument is ignored.
// With 0x804020 the floors are 128, 64 and 32: a red of 0.25 (63.75) rises to 128/255, about
// 0.502, while a green of 0.5 (127.5) stays.
int MaterialImp::SetMaterialMinEmissive(PackedColor colour) {
  float* channels[3] = {&mBlock.emissive.r, &mBlock.emissive.g, &mBlock.emissive.b};
  for (int i = 0; i < 3; ++i) {
    const unsigned byte = (colour >> (16 - 8 * i)) & 0xFFu;
    if (*channels[i] * 255.0f < static_cast<float>(byte)) *channels[i] = static_cast<float>(byte) / 255.0f;
  }
  return 0;
}

// With factor 0.5, a diffuse channel of 0.8 gives 0.4, so an emissive 0.3 becomes 0.4 and an
// emissive 0.6 stays. The result is not clamped: factor 2 would store 1.6.
int MaterialImp::RaiseEmissiveFromDiffuse(float factor) {
  const float diffuse[3] = {mBlock.diffuse.r, mBlock.diffuse.g, mBlock.diffuse.b};
  float* emissive[3] = {&mBlock.emissive.r, &mBlock.emissive.g, &mBlock.emissive.b};
  for (int i = 0; i < 3; ++i) {
    const float v = diffuse[i] * factor;
    if (v > *emissive[i]) *emissive[i] = v;
  }
  return 0;
}

Material* MaterialImp::Clone() {
  auto* copy = static_cast<Material*>(mCore->Create(Kind::Material, 0));
  if (!copy) return nullptr;
  copy->SetMaterialDiffuseColor(GetMaterialDiffuseColor());
  copy->SetMaterialAmbientColor(GetMaterialAmbientColor());
  copy->SetMaterialSpecularColor(GetMaterialSpecularColor());
  copy->SetMaterialEmissiveColor(GetMaterialEmissiveColor());
  copy->SetMaterialPower(GetMaterialPower());
  // Needed besides the diffuse colour, whose packed form carries no alpha. Being a float, the
  // transparency is copied without rounding.
  copy->SetMaterialTransparency(GetMaterialTransparency());
  copy->SetMaterialTwoSided(GetMaterialTwoSided());
  copy->SetMaterialWireframe(GetMaterialWireframe());
  copy->SetSpecularEnabled(GetSpecularEnabled());
  return copy;
}

// Copies colours, power and flags but not the save index, which belongs to each element's own
// place in a scene. A null material, or one that offers no block, changes nothing and still
// returns 0.
int MaterialImp::CopyFrom(Material* material) {
  auto* other = dynamic_cast<MaterialImp*>(material);
  if (!other) {
    // Another implementation: its block through id 21, its flags through
    // the getters.
    auto* block = material ? static_cast<MaterialDeviceRecord*>(material->GetInterface(InterfaceId::MaterialDeviceRecord))
                            : nullptr;
    if (!block) return 0;
    mBlock = *block;
    mTwoSided = material->GetMaterialTwoSided() ? 1 : 0;
    mWireframe = material->GetMaterialWireframe() ? 1 : 0;
    mSpecularEnabled = material->GetSpecularEnabled() ? 1 : 0;
    return 0;
  }
  mBlock = other->mBlock;
  mTwoSided = other->mTwoSided;
  mSpecularEnabled = other->mSpecularEnabled;
  mWireframe = other->mWireframe;
  return 0;
}

int MaterialImp::Compare(Element* other) {
  auto* that = KindCastAs<Material>(other);
  if (!that) return -1;
  if (GetMaterialDiffuseColor() != that->GetMaterialDiffuseColor()) return -1;
  // Written as a negated "less than" so that a NaN difference counts as unequal; the power test
  // does the same. Transparencies 0.500 and 0.501 match, 0.500 and 0.503 do not.
  if (!(std::fabs(GetMaterialTransparency() - that->GetMaterialTransparency()) < kTransparencyTolerance)) return -1;
  if (GetMaterialAmbientColor() != that->GetMaterialAmbientColor() ||
      GetMaterialSpecularColor() != that->GetMaterialSpecularColor() ||
      GetMaterialEmissiveColor() != that->GetMaterialEmissiveColor())
    return -1;
  if (!(std::fabs(GetMaterialPower() - that->GetMaterialPower()) <= kEpsilon)) return -1;
  if (GetMaterialTwoSided() != that->GetMaterialTwoSided() || GetMaterialWireframe() != that->GetMaterialWireframe() ||
      GetSpecularEnabled() != that->GetSpecularEnabled())
    return -1;
  return 0;
}

int MaterialImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  MaterialDeviceRecord block;
  if (stream->Read(&block, kBlockSize) != kBlockSize) return 1;
  mBlock = block;
  // A flag without an entry keeps its present value, which is 0 in a new material; this fits
  // Write, which leaves out flags that are 0. Unknown tags are ignored.
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    const int16_t v = GroupI16(value);
    switch (tag) {
      case kTagTwoSided: mTwoSided = v; break;
      case kTagSpecular: mSpecularEnabled = v; break;
      case kTagWireframe: mWireframe = v; break;
      default: break;
    }
  });
  // The remaining groups hold nothing the material uses, but must be consumed so that the stream
  // ends up behind the record.
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int MaterialImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  stream->Write(&mBlock, kBlockSize);
  RecordGroupWriter groups(stream);
  // With two-sided and wireframe set, the group holds the entries (0, 1) and (2, 1).
  if (mTwoSided != 0) groups.U16(kTagTwoSided, 1);
  if (mSpecularEnabled != 0) groups.U16(kTagSpecular, 1);
  if (mWireframe != 0) groups.U16(kTagWireframe, 1);
  // Has to come after the flags, because it writes the end tags, including the one that closes the
  // u16 group.
  groups.EmptyGroups();
  return stream->GetError();
}

}  // namespace MRV2
