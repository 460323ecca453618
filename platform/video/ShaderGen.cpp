/*
 * Builds the text of a GLSL 3.30 vertex shader and its matching fragment shader by appending
 * source lines to a string. Choices held in the ShaderKey are settled while the text is written,
 * so they become plain straight-line code, and values such as matrices, colours and fog numbers
 * stay uniforms. VertexShader and FragmentShader walk the same key, which keeps the outputs of the
 * first equal in name and flat qualifier to the inputs of the second. Small helpers return
 * expressions as strings, and the callers paste them in and add the clamping. Nothing is stored
 * between calls, so equal keys give equal text.
 */
#include "platform/video/ShaderGen.h"

#include "platform/video/D3DTypes.h"

namespace Platform::Video::Internal {

namespace {

std::string N(int i) { return std::to_string(i); }

// The colour a material colour comes from.
std::string SourceExpr(ColorSource source, const char* material) {
  // The attributes aDiffuse and aSpecular are declared only when hasDiffuse or hasSpecular is set,
  // so a key must not name a source its vertices lack, or the shader will not compile.
  switch (source) {
    case ColorSource::Diffuse: return "aDiffuse";
    case ColorSource::Specular: return "aSpecular";
    default: return material;
  }
}

// The D3D padding of a texture coordinate set: the component after the
// last given one is 1, the rest 0.
std::string PaddedCoord(int set, int size) {
  // OpenGL itself fills a short attribute as (u, v, 0, 1). A two-component set must become (u, v,
  // 1, 0) instead, so that the third column of a texture matrix acts as the translation.
  std::string a = "aTex" + N(set);
  switch (size) {
    case 1: return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
    case 3: return "vec4(" + a + ".xyz, 1.0)";
    case 4: return a;
    default: return "vec4(" + a + ".xy, 1.0, 0.0)";
  }
}

// Appends the statements that light a vertex in eye space. It relies on VertexShader having
// already written the declaration of eye, and it must set both vDiffuse and vSpecular.
void VertexLighting(const ShaderKey& k, std::string& s) {
  s += "  vec3 eyePos = eye.xyz;\n";
  if (k.hasNormal) {
    s += "  vec3 n = uNormalMatrix * aNormal;\n";
    if (k.normalize) s += "  n = normalize(n);\n";
  } else {
    // A zero normal makes nl 0 for all lights, so such vertices get emissive and ambient light but
    // no diffuse or specular.
    s += "  vec3 n = vec3(0.0);\n";
  }
  // Eye space looks along +z, so without a local viewer the direction back to the eye is the
  // constant (0, 0, -1).
  s += k.localViewer ? "  vec3 toEye = normalize(-eyePos);\n" : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
  s += "  vec3 ambientSum = uGlobalAmbient.rgb;\n  vec3 diffuseSum = vec3(0.0);\n  vec3 specularSum = vec3(0.0);\n";
  for (int i = 0; i < k.lightCount; ++i) {
    std::string I = "[";
    I += N(i);
    I += ']';
    // The braces give the light its own scope. Without them L, att and dist would be declared
    // again by the next light in the unrolled loop.
    s += "  {\n    vec3 L;\n    float att = 1.0;\n";
    if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
      s += "    L = -uLightDirection" + I + ".xyz;\n";
    } else {
      // Attenuation (1, 0.1, 0) at distance 10 gives a denominator of 2 and att 0.5. Past the
      // range in uLightPosition.w att is 0. A vertex exactly at the light gets a fixed direction,
      // which avoids dividing by zero.
      s += "    vec3 d = uLightPosition" + I + ".xyz - eyePos;\n"
           "    float dist = length(d);\n"
           "    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
           "    float denom = dot(uLightAttenuation" + I + ".xyz, vec3(1.0, dist, dist * dist));\n"
           "    att = dist <= uLightPosition" + I + ".w ? 1.0 / max(denom, 1e-20) : 0.0;\n";
      if (k.lightTypes[i] == D3DLIGHT_SPOT) {
        // L points at the light, so -L is the ray leaving it. Inside cone.x the light is full,
        // outside cone.y it is dark: with cone.x 0.9, cone.y 0.7, exponent 1 and rho 0.8 the
        // factor is 0.5. The clamp keeps pow away from a negative base, which GLSL leaves
        // undefined.
        s += "    float rho = dot(-L, uLightDirection" + I + ".xyz);\n"
             "    vec4 cone = uLightSpot" + I + ";\n"
             "    float spot = rho > cone.x ? 1.0 : (rho <= cone.y ? 0.0 :\n"
             "        pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-20), 0.0, 1.0), cone.z));\n"
             "    att *= spot;\n";
      }
    }
    // Ambient light is added before the nl test, so faces turned away from the light still receive
    // it.
    s += "    float nl = dot(n, L);\n"
         "    ambientSum += att * uLightAmbient" + I + ".rgb;\n"
         "    if (nl > 0.0) {\n"
         "      diffuseSum += att * nl * uLightDiffuse" + I + ".rgb;\n";
    if (k.specular) {
      // GLSL leaves pow(0, 0) undefined, so a power of 0 is given the result 1 by hand.
      s += "      float nh = max(dot(n, normalize(L + toEye)), 0.0);\n"
           "      float shine = uMatPower > 0.0 ? pow(nh, uMatPower) : 1.0;\n"
           "      specularSum += att * shine * uLightSpecular" + I + ".rgb;\n";
    }
    s += "    }\n  }\n";
  }
  s += "  vec4 mDiffuse = " + SourceExpr(k.diffuseSource, "uMatDiffuse") + ";\n";
  s += "  vec4 mAmbient = " + SourceExpr(k.ambientSource, "uMatAmbient") + ";\n";
  s += "  vec4 mEmissive = " + SourceExpr(k.emissiveSource, "uMatEmissive") + ";\n";
  // Clamping happens after all lights are summed. Alpha comes from the diffuse colour alone;
  // lights do not change it.
  s += "  vDiffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * ambientSum + mDiffuse.rgb * diffuseSum, 0.0, 1.0),\n"
       "                  clamp(mDiffuse.a, 0.0, 1.0));\n";
  if (k.specular) {
    s += "  vec4 mSpecular = " + SourceExpr(k.specularSource, "uMatSpecular") + ";\n";
    s += "  vSpecular = vec4(clamp(mSpecular.rgb * specularSum, 0.0, 1.0), 1.0);\n";
  } else {
    // Alpha is 1 here as in the branch above, so fog taken from specular alpha leaves lit vertices
    // unfogged.
    s += "  vSpecular = vec4(0.0, 0.0, 0.0, 1.0);\n";
  }
}

// Gives the share of the unfogged colour: 1 is clear, 0 is all fog. The result may leave that
// range, so callers clamp it. In the linear case, uFogParams.y 100 and .z 0.02 at depth 75 give 25
// * 0.02 = 0.5.
std::string FogFormula(const ShaderKey& k, const std::string& depth) {
  switch (k.fogFormula) {
    case D3DFOG_EXP: return "exp(-(" + depth + ") * uFogParams.w)";
    case D3DFOG_EXP2: return "exp(-pow((" + depth + ") * uFogParams.w, 2.0))";
    default: return "(uFogParams.y - (" + depth + ")) * uFogParams.z";
  }
}

std::string VertexShader(const ShaderKey& k) {
  std::string s = "#version 330 core\n";
  s += k.pretransformed ? "layout(location = 0) in vec4 aPosition;\n" : "layout(location = 0) in vec3 aPosition;\n";
  if (k.hasNormal) s += "layout(location = 1) in vec3 aNormal;\n";
  if (k.hasDiffuse) s += "layout(location = 2) in vec4 aDiffuse;\n";
  if (k.hasSpecular) s += "layout(location = 3) in vec4 aSpecular;\n";
  // Locations follow kAttribTex0, so set 2 sits at location 6. A set is declared as vec4 whatever
  // its size; PaddedCoord then picks the components that were really given.
  for (int t = 0; t < k.texSetCount; ++t)
    s += "layout(location = " + N(kAttribTex0 + t) + ") in vec4 aTex" + N(t) + ";\n";
  s += "uniform mat4 uWorldViewProj;\nuniform mat4 uWorldView;\nuniform mat3 uNormalMatrix;\n"
       "uniform vec2 uPixelOffset;\nuniform vec4 uViewport;\nuniform vec2 uDepthMap;\n"
       "uniform vec4 uGlobalAmbient;\nuniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\n"
       "uniform vec4 uMatSpecular;\nuniform vec4 uMatEmissive;\nuniform float uMatPower;\n"
       "uniform vec4 uFogParams;\n";
  // GLSL does not allow an array of size 0, so the light uniforms are left out when there are no
  // lights.
  if (k.lightCount > 0) {
    std::string c = "[" + N(k.lightCount) + "]";
    s += "uniform vec4 uLightPosition" + c + ";\nuniform vec4 uLightDirection" + c + ";\n" +
         "uniform vec4 uLightDiffuse" + c + ";\nuniform vec4 uLightSpecular" + c + ";\n" +
         "uniform vec4 uLightAmbient" + c + ";\nuniform vec4 uLightAttenuation" + c + ";\n" +
         "uniform vec4 uLightSpot" + c + ";\n";
  }
  for (int i = 0; i < k.stageCount; ++i)
    if (k.stages[i].transformCount) s += "uniform mat4 uTexMatrix" + N(i) + ";\n";
  // GLSL 3.30 requires the flat qualifier to agree between the two stages, so FragmentShader
  // derives it from the same field.
  const char* flat = k.flat ? "flat " : "";
  s += std::string(flat) + "out vec4 vDiffuse;\n" + flat + "out vec4 vSpecular;\n";
  if (k.fogSource != FogSource::None) s += "out float vFog;\n";
  for (int i = 0; i < k.stageCount; ++i)
    if (k.stages[i].texture) s += "out vec4 vTex" + N(i) + ";\n";

  s += "void main() {\n";
  if (k.pretransformed) {
    s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
         "  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) * uViewport.zw - 1.0;\n"
         "  float z = (aPosition.z - uDepthMap.x) * uDepthMap.y;\n"
         "  gl_Position = vec4(ndc, z, 1.0) * w;\n"
         "  vec4 eye = vec4(0.0, 0.0, w, 1.0);\n"
         "  vec4 clip = vec4(0.0, 0.0, aPosition.z, 1.0) * w;\n";
    s += std::string("  vDiffuse = ") + (k.hasDiffuse ? "aDiffuse" : "vec4(1.0)") + ";\n";
    s += std::string("  vSpecular = ") + (k.hasSpecular ? "aSpecular" : "vec4(0.0, 0.0, 0.0, 1.0)") + ";\n";
  } else {
    // Turning y over puts the top of the picture at -1, as the pretransformed branch does, and
    // reverses the winding OpenGL sees. The pixel offset is scaled by w so that it is a constant
    // shift after the divide.
    s += "  vec4 position = vec4(aPosition, 1.0);\n"
         "  vec4 eye = uWorldView * position;\n"
         "  vec4 clip = uWorldViewProj * position;\n"
         "  vec4 glPos = clip;\n"
         "  glPos.y = -glPos.y;\n"
         "  glPos.xy += uPixelOffset * glPos.w;\n"
         "  gl_Position = glPos;\n";
    if (k.lighting) {
      VertexLighting(k, s);
    } else {
      s += std::string("  vDiffuse = ") + (k.hasDiffuse ? "aDiffuse" : "vec4(1.0)") + ";\n";
      s += std::string("  vSpecular = ") + (k.hasSpecular ? "aSpecular" : "vec4(0.0, 0.0, 0.0, 1.0)") + ";\n";
    }
  }
  // What vFog carries depends on the source: a raw depth for pixel fog, a finished factor for the
  // other two. FragmentShader must read it the same way.
  switch (k.fogSource) {
    case FogSource::Pixel:
      s += k.fogUsesW ? "  vFog = clip.w;\n" : "  vFog = clip.z / clip.w;\n";
      break;
    case FogSource::Vertex:
      s += k.rangeFog ? "  float fogDepth = length(eye.xyz);\n" : "  float fogDepth = eye.z;\n";
      s += "  vFog = clamp(" + FogFormula(k, "fogDepth") + ", 0.0, 1.0);\n";
      break;
    case FogSource::SpecularAlpha: s += "  vFog = vSpecular.a;\n"; break;
    default: break;
  }
  for (int i = 0; i < k.stageCount; ++i) {
    const StageKey& st = k.stages[i];
    if (!st.texture) continue;
    // The range test comes before texSetSize is indexed. It also catches kMaxTexSets, the mark for
    // a vertex without the set, which yields a zero coordinate.
    std::string coord = st.coordSet < k.texSetCount ? PaddedCoord(st.coordSet, k.texSetSize[st.coordSet])
                                                    : std::string("vec4(0.0)");
    if (st.transformCount) coord = "uTexMatrix" + N(i) + " * " + coord;
    s += "  vTex" + N(i) + " = " + coord + ";\n";
  }
  s += "}\n";
  return s;
}

// Replication is applied before the complement: a colour argument of stage 1 with texture,
// replicate and complement becomes (vec3(1.0) - vec3(tex1.a)).
std::string ArgExpr(std::uint8_t arg, int stage, bool alpha) {
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_TEXTURE: base = "tex" + N(stage); break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    default: base = "current"; break;
  }
  std::string v = alpha ? base + ".a" : ((arg & D3DTA_ALPHAREPLICATE) ? "vec3(" + base + ".a)" : base + ".rgb");
  if (arg & D3DTA_COMPLEMENT) v = (alpha ? "(1.0 - " : "(vec3(1.0) - ") + v + ")";
  return v;
}

// The result of a texture operation on two arguments a and b.
std::string OpExpr(std::uint8_t op, const std::string& a, const std::string& b, int stage, bool alpha) {
  // The arguments are pasted in without brackets. That works because ArgExpr returns a single
  // name, a constructor or a bracketed complement; a bare sum would break the products.
  std::string one = alpha ? "1.0" : "vec3(1.0)";
  std::string half = alpha ? "0.5" : "vec3(0.5)";
  std::string tex = "tex" + N(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a + " * " + b;
    case D3DTOP_MODULATE2X: return "2.0 * " + a + " * " + b;
    case D3DTOP_MODULATE4X: return "4.0 * " + a + " * " + b;
    case D3DTOP_ADD: return a + " + " + b;
    case D3DTOP_ADDSIGNED: return a + " + " + b + " - " + half;
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a + " + " + b + " - " + half + ")";
    case D3DTOP_SUBTRACT: return a + " - " + b;
    case D3DTOP_ADDSMOOTH: return a + " + " + b + " - " + a + " * " + b;
    // In the blends mix takes b first, so a factor of 1 yields the first argument.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + b + ", " + a + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + b + ", " + a + ", " + tex + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + b + ", " + a + ", uTFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + b + ", " + a + ", current.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a + " + " + b + " * (1.0 - " + tex + ".a)";
    // These four operations combine the first argument's alpha with colours, so they need
    // current1, which the fragment shader sets up. As alpha operations they just pass the first
    // argument on.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return alpha ? a : a + " + " + b + " * " + "current1.a";
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return alpha ? a : a + " * " + b + " + vec3(current1.a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? a : "(1.0 - current1.a) * " + b + " + " + a;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? a : "(" + one + " - " + a + ") * " + b + " + vec3(current1.a)";
    default: return a;  // PREMODULATE and bump mapping: the first argument
  }
}

// Yields the condition under which a fragment is kept; an unlisted function lets it pass.
std::string CompareExpr(std::uint8_t func, const std::string& a, const std::string& b) {
  switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return a + " < " + b;
    case D3DCMP_EQUAL: return a + " == " + b;
    case D3DCMP_LESSEQUAL: return a + " <= " + b;
    case D3DCMP_GREATER: return a + " > " + b;
    case D3DCMP_NOTEQUAL: return a + " != " + b;
    case D3DCMP_GREATEREQUAL: return a + " >= " + b;
    default: return "true";
  }
}

std::string FragmentShader(const ShaderKey& k) {
  std::string s = "#version 330 core\n";
  const char* flat = k.flat ? "flat " : "";
  s += std::string(flat) + "in vec4 vDiffuse;\n" + flat + "in vec4 vSpecular;\n";
  if (k.fogSource != FogSource::None) s += "in float vFog;\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n";
  s += "uniform vec4 uTFactor;\nuniform float uAlphaRef;\n";
  for (int i = 0; i < k.stageCount; ++i)
    if (k.stages[i].texture) s += "in vec4 vTex" + N(i) + ";\nuniform sampler2D uTex" + N(i) + ";\n";
  s += "layout(location = 0) out vec4 oColor;\n";
  // With no stages the result is simply the vertex diffuse colour.
  s += "void main() {\n  vec4 current = vDiffuse;\n";
  for (int i = 0; i < k.stageCount; ++i) {
    const StageKey& st = k.stages[i];
    std::string t = "tex" + N(i);
    if (st.texture) {
      std::string coord = "vTex" + N(i) + ".xy";
      // With three components kept the coordinate is xy / z. A count of 1 would divide x by
      // itself, so it is left unprojected. The count must not exceed 4, the size of comp.
      if (st.projected && st.transformCount > 1) {
        static const char* comp[] = {"x", "y", "z", "w"};
        coord = "(vTex" + N(i) + ".xy / vTex" + N(i) + "." + comp[st.transformCount - 1] + ")";
      }
      s += "  vec4 " + t + " = texture(uTex" + N(i) + ", " + coord + ");\n";
    } else {
      // An unbound texture reads as white, so modulating by it changes nothing and the name exists
      // for any argument that uses it.
      s += "  vec4 " + t + " = vec4(1.0);\n";
    }
    std::string c1 = ArgExpr(st.colorArg1, i, false), c2 = ArgExpr(st.colorArg2, i, false);
    // Saves the first argument with its alpha before current is overwritten. The braces let the
    // next stage declare the same names again.
    s += "  {\n    vec4 current1 = vec4(" + c1 + ", " + ArgExpr(st.colorArg1, i, true) + ");\n";
    if (st.colorOp == D3DTOP_DOTPRODUCT3) {
      // The scalar fills alpha too, so alphaOp is not consulted. Two arguments of (0.5, 0.5, 1.0)
      // give 4 * 0.25 = 1.
      s += "    float dp = clamp(4.0 * dot(" + c1 + " - vec3(0.5), " + c2 + " - vec3(0.5)), 0.0, 1.0);\n"
           "    current = vec4(dp);\n";
    } else {
      // Colour and alpha are both worked out before current is assigned, so the alpha operation
      // still sees the previous stage. A disabled colour operation does not end the loop, so
      // stageCount must stop before it.
      s += "    vec3 rgb = clamp(" + OpExpr(st.colorOp, c1, c2, i, false) + ", 0.0, 1.0);\n";
      if (st.alphaOp != D3DTOP_DISABLE) {
        std::string a1 = ArgExpr(st.alphaArg1, i, true), a2 = ArgExpr(st.alphaArg2, i, true);
        s += "    float alpha = clamp(" + OpExpr(st.alphaOp, a1, a2, i, true) + ", 0.0, 1.0);\n";
      } else {
        s += "    float alpha = current.a;\n";
      }
      s += "    current = vec4(rgb, alpha);\n";
    }
    s += "  }\n";
  }
  // Specular is added after the texture stages, so textures do not darken it, and alpha is left as
  // it was.
  if (k.specular) s += "  current.rgb = min(current.rgb + vSpecular.rgb, vec3(1.0));\n";
  if (k.alphaFunc) {
    // Alpha is rounded to a whole number from 0 to 255, so equality tests work and uAlphaRef must
    // use that scale: 0.5 becomes floor(128.0) = 128.
    s += "  float alpha8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    s += "  if (!(" + CompareExpr(k.alphaFunc, "alpha8", "uAlphaRef") + ")) discard;\n";
  }
  switch (k.fogSource) {
    case FogSource::Pixel:
      s += "  float fog = clamp(" + FogFormula(k, "vFog") + ", 0.0, 1.0);\n";
      break;
    case FogSource::Vertex:
    case FogSource::SpecularAlpha: s += "  float fog = clamp(vFog, 0.0, 1.0);\n"; break;
    default: break;
  }
  // Fog comes after the alpha test and changes the colour alone, so alpha reaches blending
  // unchanged.
  if (k.fogSource != FogSource::None) s += "  current.rgb = mix(uFogColor.rgb, current.rgb, fog);\n";
  s += "  oColor = current;\n}\n";
  return s;
}

}  // namespace

void GenerateShaders(const ShaderKey& key, std::string* vertexShader, std::string* fragmentShader) {
  *vertexShader = VertexShader(key);
  *fragmentShader = FragmentShader(key);
}

}  // namespace Platform::Video::Internal
