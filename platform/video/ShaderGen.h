// Drawing layer internals: the Direct3D 7 fixed-function pipeline as GLSL.
// A ShaderKey holds every state that changes the generated code; the device
// fills it from its states and vertex format, and compiles one program per
// distinct key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Platform::Video::Internal {

inline constexpr int kMaxStages = 8;
inline constexpr int kMaxLights = 8;
inline constexpr int kMaxTexSets = 8;

// Vertex attribute locations.
inline constexpr int kAttribPosition = 0;
inline constexpr int kAttribNormal = 1;
inline constexpr int kAttribDiffuse = 2;
inline constexpr int kAttribSpecular = 3;
inline constexpr int kAttribTex0 = 4;

enum class FogSource : std::uint8_t { None = 0, Pixel = 1, Vertex = 2, SpecularAlpha = 3 };
enum class ColorSource : std::uint8_t { Material = 0, Diffuse = 1, Specular = 2 };

struct StageKey {
  std::uint8_t colorOp;
  std::uint8_t colorArg1;
  std::uint8_t colorArg2;
  std::uint8_t alphaOp;
  std::uint8_t alphaArg1;
  std::uint8_t alphaArg2;
  std::uint8_t texture;          // a texture is bound
  std::uint8_t coordSet;         // texture coordinate set used (kMaxTexSets: none in the vertex)
  std::uint8_t transformCount;   // 0: no texture transform, else 1-4 components kept
  std::uint8_t projected;        // divide by the last kept component
};

/// All fields are bytes so keys compare and hash as plain memory; unused
/// fields must stay 0.
struct ShaderKey {
  std::uint8_t pretransformed;
  std::uint8_t hasNormal;
  std::uint8_t hasDiffuse;
  std::uint8_t hasSpecular;
  std::uint8_t texSetCount;
  std::uint8_t texSetSize[kMaxTexSets];
  std::uint8_t lighting;
  std::uint8_t specular;         // SPECULARENABLE
  std::uint8_t localViewer;
  std::uint8_t normalize;
  ColorSource diffuseSource;
  ColorSource ambientSource;
  ColorSource specularSource;
  ColorSource emissiveSource;
  std::uint8_t lightCount;
  std::uint8_t lightTypes[kMaxLights];  // D3DLIGHTTYPE of each enabled light
  FogSource fogSource;
  std::uint8_t fogFormula;  // D3DFOG_EXP, _EXP2, _LINEAR
  std::uint8_t rangeFog;
  std::uint8_t fogUsesW;    // pixel fog on eye depth (else on z / w)
  std::uint8_t alphaFunc;   // 0: no alpha test, else D3DCMPFUNC
  std::uint8_t flat;
  std::uint8_t stageCount;
  StageKey stages[kMaxStages];

  bool operator==(const ShaderKey& o) const { return std::memcmp(this, &o, sizeof(ShaderKey)) == 0; }
};
static_assert(sizeof(StageKey) == 10);

struct ShaderKeyHash {
  std::size_t operator()(const ShaderKey& k) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&k);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof(ShaderKey); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

/// The vertex and fragment shader texts of a key.
void GenerateShaders(const ShaderKey& key, std::string* vertexShader, std::string* fragmentShader);

}  // namespace Platform::Video::Internal
