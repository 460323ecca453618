// SceneGraphUtilImp: mesh and scene processing (double-sided meshes,
// colour baking, scene bitmaps, scene colours).
#include "script/SceneGraphUtilImp.h"

#include "script/SceneGraphUtilHelpers.h"

namespace MRV2 {

using namespace SceneGraphUtilParts;

// ---------------------------------------------------------------------------
// Mesh and scene processing

int SceneGraphUtilImp::MakeDoubleSided(Mesh* mesh) {
  // Becomes 1 at the first segment whose arrays can't be doubled. The segments after it are then
  // skipped, but those already doubled stay doubled, so a result of 1 can mean a partly changed
  // mesh.
  int flag = 0;
  Frames frames(mesh, kEdit);
  Each(frames.get(), [&](Element* fe) {
    FaceSegments segments(KindCastAs<MeshFrame>(fe), kEdit);
    Each(segments.get(), [&](Element* se) {
      auto* segment = KindCastAs<FaceSegment>(se);
      FaceArray* faces = segment ? segment->GetFaceArray() : nullptr;
      VertexSegment* vs = nullptr;
      {
        VertexSegments vertices(segment, kRead);
        if (vertices.Count() != 1 || !faces) return;
        vs = KindCastAs<VertexSegment>(vertices.First());
      }
      faces->SetArgument(0);
      if (flag != 0 || !vs || faces->GetArgument() != 0) return;
      // The vertex count before doubling is also the offset from a vertex to its copy: with o = 4,
      // vertex 1 gets its copy at index 5.
      const int o = segment->GetVertexCount();
      // Every per-vertex array must hold o elements and the doubled segment
      // must still fit 16-bit indices; otherwise the segment stays as it is.
      std::vector<Element*> arrays = {vs->GetPositionArray(), vs->GetNormalArray(), segment->GetColorArray()};
      {
        // UV arrays follow the three fixed entries: positions at 0, normals at 1, colours at 2.
        // The copy loop picks the element size by this index, so the order must hold.
        Fragments fragments(segment, kRead);
        Each(fragments.get(), [&](Element* e) {
          auto* fragment = KindCastAs<TextureFragment>(e);
          if (UVArray* uvs = fragment ? fragment->GetUVArray() : nullptr) arrays.push_back(uvs);
        });
      }
      bool sound = o <= kMaxSegmentVertices / 2 && arrays.size() <= 8 && Editable(faces);
      for (Element* e : arrays) {
        Array* a = InterfaceOf<Array>(e);
        // A missing or empty array passes here and is skipped again when copying.
        if (a && a->GetCount() > 0 && (a->GetCount() != o || !Editable(e))) sound = false;
      }
      if (!sound) {
        flag = 1;
        return;
      }
      // The triangles are copied out first because AppendValue adds to the same array and may move
      // its storage while it is being read. Rounding down to a multiple of 3 drops a partial last
      // triangle: 8 indices give 6.
      std::vector<uint16_t> indices;
      if (const auto* data = static_cast<const uint16_t*>(faces->GetData()))
        indices.assign(data, data + faces->GetCount() / 3 * 3);
      for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // A triangle that names a vertex past the segment has no copy.
        if (i0 >= o || i1 >= o || i2 >= o) continue;
        // The copy swaps its second and third corners, which reverses the winding so that it faces
        // the other way. With o = 4, triangle 0, 1, 2 gains 4, 6, 5.
        for (int index : {i0 + o, i2 + o, i1 + o}) faces->AppendValue(static_cast<uint16_t>(index));
      }
      InterfaceOf<Array>(faces)->SetData(nullptr);
      for (size_t k = 0; k < arrays.size(); ++k) {
        Array* a = InterfaceOf<Array>(arrays[k]);
        if (!a || a->GetCount() == 0) continue;
        const int valueSize = k < 2 ? 12 : k == 2 ? 4 : 8;
        // The first o elements go into a separate buffer before anything is appended, as Append
        // may move the storage behind data.
        std::vector<unsigned char> copy(static_cast<size_t>(o) * valueSize);
        const void* data = a->GetData();
        if (!data) continue;
        std::memcpy(copy.data(), data, copy.size());
        for (int i = 0; i < o; ++i) {
          unsigned char* value = copy.data() + static_cast<size_t>(i) * valueSize;
          // Copied normals are negated to match the reversed winding: (0, 0, 1) becomes (0, 0,
          // -1).
          if (k == 1) {
            float n[3];
            std::memcpy(n, value, sizeof(n));
            for (float& c : n) c = -c;
            std::memcpy(value, n, sizeof(n));
          }
          a->Append(value);
        }
        a->SetData(nullptr);
      }
      // The vertex count the segment caches is recounted from the arrays.
      VertexSegments refresh(segment, kEdit);
    });
  });
  return flag;
}

// Gives segments that have a material but no colour array a packed colour per vertex. The mesh's
// value 2 selects how: up to 1, or unset, does nothing, 2 lights vertices through their normals,
// and higher modes use one flat colour. Existing colour arrays are kept, so a second call does not
// pick up changed lights or materials.
void SceneGraphUtilImp::BakeVertexColors(Mesh* mesh) {
  SceneGraph* scene = CurrentScene();
  if (!scene || !mesh) return;
  int mode = 0;
  if (!mesh->GetValue(2, &mode)) mode = 0;
  if (mode <= 1) return;

  struct LightSource {
    Vector3 position;
    float a0, a1, a2;
    Color4 colour;
  };
  Frames frames(mesh, kRead);
  Each(frames.get(), [&](Element* fe) {
    FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
    Each(segments.get(), [&](Element* se) {
      auto* segment = KindCastAs<FaceSegment>(se);
      Material* material = segment ? segment->GetMaterial() : nullptr;
      if (!material) return;
      Color4 base = UnpackColor(material->GetMaterialDiffuseColor());
      bool textured = false;
      {
        Fragments fragments(segment, kRead);
        textured = fragments.Count() > 0;
      }
      if (textured) base.r = base.g = base.b = 1.0f;
      const float transparency = material->GetMaterialTransparency();
      // Transparency ends up as the alpha of the packed colour, so a value near 1 means opaque.
      if (mode == 4 && std::fabs(transparency - 1.0f) < 0.01f && textured) return;
      if (segment->GetColorArray()) return;
      Ref<ColorArray> colours(KindCastAs<ColorArray>(mCore->Create(Kind::ColorArray, 0)));
      if (!colours) return;
      Viewport* viewport = scene->GetCurrentViewport();
      auto* viewFrame = CurrentFrameOf<ViewportFrame>(viewport, true);
      std::vector<LightSource> lights;
      {
        SceneList list(scene, Kind::Light, kRead);
        // This return leaves the whole segment, so viewFrame needs no check below. It applies to
        // the flat modes too: without a viewport frame or a light list no colours are set.
        if (!viewFrame || !list) return;
        Each(list.get(), [&](Element* e) {
          auto* light = KindCastAs<Light>(e);
          auto* lf = CurrentFrameOf<LightFrame>(light, true);
          // A light without a frame or a node adds nothing.
          if (!lf || !light->GetNode()) return;
          LightSource s;
          const Matrix4x4 world = WorldOf(light->GetNode());
          s.position = {world[12], world[13], world[14]};
          lf->GetLightAttenuation(&s.a0, &s.a1, &s.a2);
          s.colour = lf->GetLightDiffuseColor();
          lights.push_back(s);
        });
      }
      const Color4 ambient = UnpackColor(material->GetMaterialAmbientColor());
      Color4 emissive = UnpackColor(material->GetMaterialEmissiveColor());
      PackedColor minLightPacked = 0;
      const Color4 minLight = UnpackColor(*viewFrame->GetViewportMinLight(&minLightPacked));
      // The viewport's minimum light is a floor for the emissive part, channel by channel:
      // emissive 0.1 with a minimum of 0.3 gives 0.3.
      emissive.r = std::max(emissive.r, minLight.r);
      emissive.g = std::max(emissive.g, minLight.g);
      emissive.b = std::max(emissive.b, minLight.b);
      const PackedColor flat = PackColor(base.r, base.g, base.b, transparency);

      VertexSegment* vs;
      {
        VertexSegments vertices(segment, kRead);
        vs = KindCastAs<VertexSegment>(vertices.First());
      }
      if (vs) {
        PositionArray* positionArray = vs->GetPositionArray();
        int count = 0, normalCount = 0;
        const float* p = PositionsOf(positionArray, &count);
        // Normals are fetched in mode 2 alone. In other modes n stays null, which sends the
        // segment to the flat branch, as does a mode 2 segment without normals.
        const float* n = mode == 2 ? NormalsOf(vs->GetNormalArray(), &normalCount) : nullptr;
        if (n && p) {
          const Matrix4x4 w = WorldOf(vs->GetNode());
          for (int i = 0; i < count; ++i) {
            // Vertices without a normal of their own take the flat colour.
            if (i >= normalCount) {
              colours->AppendValue(flat);
              continue;
            }
            Color4 c{0, 0, 0, 0};
            Vector3 q, normal;
            TransformPoint(q, VertexAt(p, i), w);
            TransformVector(normal, VertexAt(n, i), w);
            for (const LightSource& light : lights) {
              Vector3 d;
              Vector3Subtract(d, light.position, q);
              float dist = Vector3Length(d);
              // A vertex at the light's own position would divide by zero, so the distance gets a
              // small floor, as does the attenuation below.
              if (IsNearZero(dist)) dist = 1e-5f;
              Vector3DivideInPlace(d, dist);
              // Lights behind the surface give a negative dot product and are cut to 0. With s =
              // 0.5, distance 2 and factors 1, 0 and 0.25, att is 1 + 0 + 1 = 2, so the light
              // counts with 0.25.
              const float s = std::max(0.0f, Vector3Dot(d, normal));
              float att = light.a0 + light.a1 * dist + light.a2 * dist * dist;
              if (IsNearZero(att)) att = 1e-5f;
              Color4 lit;
              Color4Modulate(lit, base, light.colour);
              Color4Scale(lit, lit, s / att);
              Color4AddInPlace(c, lit);
            }
            // Ambient enters at one eighth: a lit sum of 0.5 with emissive 0.3 and ambient 0.4
            // gives 0.5 + 0.3 + 0.05 = 0.85. Sums above 1 are cut to 1.
            c.r = std::min(1.0f, c.r + emissive.r + ambient.r * 0.125f);
            c.g = std::min(1.0f, c.g + emissive.g + ambient.g * 0.125f);
            c.b = std::min(1.0f, c.b + emissive.b + ambient.b * 0.125f);
            colours->AppendValue(PackColor(c.r, c.g, c.b, transparency));
          }
        } else {
          const int all = positionArray ? positionArray->GetCount() : 0;
          for (int i = 0; i < all; ++i) colours->AppendValue(flat);
        }
      }
      segment->SetColorArray(colours.get());
    });
  });
}

namespace {

/// Calls f with each texture fragment (null for an entry that is none) of
/// every face segment of the scene's meshes that has vertices.
template <class F>
void EachDrawnFragment(SceneGraph* scene, F f) {
  SceneList meshes(scene, Kind::Mesh, kRead);
  Each(meshes.get(), [&](Element* me) {
    Frames frames(me, kRead);
    Each(frames.get(), [&](Element* fe) {
      FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
      Each(segments.get(), [&](Element* se) {
        auto* segment = KindCastAs<FaceSegment>(se);
        {
          VertexSegments vertices(segment, kRead);
          if (vertices.Count() < 1) return;
        }
        Fragments fragments(segment, kRead);
        Each(fragments.get(), [&](Element* e) { f(KindCastAs<TextureFragment>(e)); });
      });
    });
  });
}

}  // namespace

void SceneGraphUtilImp::CollectSceneBitmaps(SceneGraph* scene) {
  if (!scene) return;
  scene->GetList(Kind::Bitmap, IteratorType::Empty);
  SceneList bitmaps(scene, Kind::Bitmap, kEdit);
  if (!bitmaps) return;
  // Holds the bitmaps appended during this call, so one shared by several textures or backgrounds
  // is listed once.
  std::unordered_set<Element*> listed;
  auto add = [&](Element* bitmap) {
    if (bitmap && listed.insert(bitmap).second) bitmaps->Append(bitmap);
  };
  EachDrawnFragment(scene, [&](TextureFragment* fragment) {
    Frames images(fragment ? fragment->GetTexture() : nullptr, kRead);
    Each(images.get(), add);
  });
  SceneList viewports(scene, Kind::Viewport, kRead);
  Each(viewports.get(), [&](Element* ve) {
    Frames frames(ve, kRead);
    Each(frames.get(), [&](Element* fe) {
      auto* frame = KindCastAs<ViewportFrame>(fe);
      Frames images(frame ? frame->GetBackground() : nullptr, kRead);
      Each(images.get(), [&](Element* e) { add(KindCast(e, Kind::Bitmap)); });
    });
  });
}

// Collects the scene's bitmaps afresh, then unloads them for mode 0 or requests their device
// textures for other modes. External bitmaps are left out of the request but not of the unloading.
void SceneGraphUtilImp::UpdateSceneBitmaps(SceneGraph* scene, int mode) {
  if (!scene) return;
  CollectSceneBitmaps(scene);
  SceneList bitmaps(scene, Kind::Bitmap, kRead);
  Each(bitmaps.get(), [&](Element* e) {
    auto* bitmap = KindCastAs<Bitmap>(e);
    if (!bitmap) return;
    if (mode == 0)
      bitmap->UnloadBitmap();
    else if (!bitmap->GetBitmapExternal())
      bitmap->GetDeviceTexture();
  });
}

void SceneGraphUtilImp::UpdateMipMapFlags(SceneGraph* scene) {
  EachDrawnFragment(scene, [&](TextureFragment* fragment) {
    Texture* texture = fragment ? fragment->GetTexture() : nullptr;
    Frames images(texture, kRead);
    Each(images.get(), [&](Element* be) {
      auto* bitmap = KindCastAs<Bitmap>(be);
      if (!bitmap) return;
      // The flag is set first and taken back for light maps and for textures that generate their
      // UVs. A bitmap used by several textures ends with the setting of the last one visited.
      bitmap->SetBitmapMipMap(true);
      if (bitmap->GetBitmapLightMap() || texture->GetGenerateUV()) bitmap->SetBitmapMipMap(false);
    });
  });
}

void SceneGraphUtilImp::ResetSceneColors() {
  SceneGraph* scene = CurrentScene();
  if (!scene) return;
  {
    Frames frames(scene->GetCurrentViewport(), kRead);
    Each(frames.get(), [&](Element* e) {
      auto* frame = KindCastAs<ViewportFrame>(e);
      if (!frame) return;
      frame->SetViewportAmbientColor(0x00000000);
      frame->SetViewportMinLight(0x00000000);
      frame->SetViewportBackgroundColor(0x00FFFFFF);
      frame->SetViewportMaxLight(0x00000000);
    });
  }
  {
    SceneList meshes(scene, Kind::Mesh, kRead);
    Each(meshes.get(), [&](Element* me) {
      auto* mesh = KindCastAs<Mesh>(me);
      Frames frames(me, kRead);
      Each(frames.get(), [&](Element* fe) {
        FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
        Each(segments.get(), [&](Element* se) {
          auto* segment = KindCastAs<FaceSegment>(se);
          if (!segment) return;
          if (ColorArray* colours = GetOrCreateColorArray(segment)) {
            // Emptying the array first means the refill leaves one opaque black entry per vertex,
            // with no old colours before them.
            InterfaceOf<Array>(colours)->Clear();
            if (Editable(colours))
              for (int i = segment->GetVertexCount(); i > 0; --i) colours->AppendValue(0xFF000000);
            segment->SetColorArray(colours);
          }
          Material* old = segment->GetMaterial();
          // A new material replaces the old one, which is read but not changed. The two-sided
          // setting carries over, and a segment that had no material becomes two-sided.
          if (auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0))) {
            material->SetMaterialAmbientColor(0x00000000);
            material->SetMaterialDiffuseColor(0x00000000);
            material->SetMaterialEmissiveColor(0x00000000);
            material->SetMaterialSpecularColor(0x00000000);
            material->SetMaterialWireframe(false);
            material->SetMaterialTwoSided(old ? old->GetMaterialTwoSided() : true);
            material->SetMaterialTransparency(1.0f);
            segment->SetMaterial(material);
          }
        });
      });
      // Value 2 is the mode that BakeVertexColors reads; 3 selects its flat colour, without
      // lights.
      if (mesh) mesh->SetValue(2, 3);
    });
  }
  CollectSceneBitmaps(scene);
  SceneList bitmaps(scene, Kind::Bitmap, kRead);
  Each(bitmaps.get(), [&](Element* e) {
    if (auto* bitmap = KindCastAs<Bitmap>(e)) ClearBitmap(bitmap);
  });
}

// Zeroes the pixels under a write lock. Returns 1 for null, the lock's own code if locking fails,
// and otherwise the result of Unlock, even when there were no pixels to clear.
int SceneGraphUtilImp::ClearBitmap(Bitmap* bitmap) {
  if (!bitmap) return 1;
  const int width = bitmap->GetBitmapWidth(), height = bitmap->GetBitmapHeight();
  bitmap->SetPixelFormat(6);
  const int bitsPerPixel = bitmap->GetBitsPerPixel();
  if (int answer = bitmap->Lock(nullptr, BitmapLock::kWrite)) return answer;
  if (unsigned char* pixels = bitmap->GetPixels()) {
    const int pitch = bitmap->GetPitch();
    // Bytes per pixel are rounded up, so 15 bits take 2 bytes and a row of 10 pixels takes 20. Any
    // extra bytes within the pitch are not written.
    const size_t rowBytes = static_cast<size_t>(width) * ((bitsPerPixel + 7) / 8);
    for (int row = 0; row < height; ++row) std::memset(pixels + static_cast<ptrdiff_t>(row) * pitch, 0, rowBytes);
  }
  return bitmap->Unlock(nullptr);
}

}  // namespace MRV2
