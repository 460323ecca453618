// SceneGraphUtilImp: text textures and billboards.
#include "script/SceneGraphUtilImp.h"

#include "script/SceneGraphUtilHelpers.h"

namespace MRV2 {

using namespace SceneGraphUtilParts;

// ---------------------------------------------------------------------------
// Text textures and billboards

namespace {

/// The bitmap side for a measured text length: the smallest power of two
/// not below it, at least 1.
int TextSide(int measured) { return std::max(1, 2 * PowerOfTwoBelow(measured)); }

}  // namespace

Bitmap* SceneGraphUtilImp::RenderText(TextBitmap* text, int* w, int* h, int* sideW, int* sideH) {
  // On failure the sides are left unwritten, so callers must preset them. Measured lengths round
  // up to a power of two: a text of 100 by 20 gets a 128 by 32 bitmap.
  if (!text || !text->Measure(w, h)) return nullptr;
  *sideW = TextSide(*w);
  *sideH = TextSide(*h);
  auto* bitmap = KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0));
  if (!bitmap) return nullptr;
  bitmap->SetBitmapWidth(*sideW);
  bitmap->SetBitmapHeight(*sideH);
  bitmap->SetPixelFormat(2);
  bitmap->SetBitmapExternal(false);
  bitmap->SetBitmapCompression(0.05f);
  // The text object is given the bitmap just for the rendering and is detached again before the
  // bitmap goes to the caller.
  text->SetBitmap(bitmap);
  text->Render();
  text->SetBitmap(nullptr);
  return bitmap;
}

// Renders the text into a new texture and sets it on the fragment. The sizes work both ways: their
// values go into the measuring and come back as the bitmap's sides if one was made, otherwise as
// the measuring left them. If no texture can be created, the fragment's old one is cleared.
Texture* SceneGraphUtilImp::CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text,
                                              int fontHeight, int antialias) {
  if (!fragment) return nullptr;
  auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0));
  if (!texture) {
    fragment->SetTexture(nullptr);
    return nullptr;
  }
  Frames frames(texture, kEdit);
  Ref<Bitmap> bitmap;
  {
    Ref<TextBitmap> writer(KindCastAs<TextBitmap>(mCore->Create(Kind::TextBitmap, 0)));
    if (writer && frames) {
      writer->SetText(text);
      writer->SetFontName("Verdana");
      writer->SetFontHeight(fontHeight);
      writer->SetAntialias(antialias);
      writer->SetBackgroundColor(0x00000000);
      writer->SetTextColor(0xFF000000);
      writer->SetHorizontalAlignment(1);
      writer->SetVerticalAlignment(1);
      int w = width ? *width : 0, h = height ? *height : 0, sideW = 0, sideH = 0;
      bitmap = Ref<Bitmap>(RenderText(writer.get(), &w, &h, &sideW, &sideH));
      if (width) *width = bitmap ? sideW : w;
      if (height) *height = bitmap ? sideH : h;
    }
  }
  // Without a bitmap the texture still goes to the fragment, flagged as having alpha.
  bool alpha = true;
  if (bitmap) {
    alpha = bitmap->GetAlphaMask() != 0;
    bitmap->SetBitmapMipMap(true);
    frames->Append(bitmap.get());
  }
  texture->SetTextureFlag(true);
  if (alpha) texture->SetHasAlpha(true);
  frames.Reset();
  fragment->SetTexture(texture);
  return texture;
}

void SceneGraphUtilImp::SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight,
                                    int antialias) {
  FaceSegment* segment = mesh ? FirstFaceSegment(mesh, kRead) : nullptr;
  Fragments fragments(segment, kRead);
  auto* fragment = KindCastAs<TextureFragment>(fragments.First());
  if (!fragment) return;
  CreateTextTexture(fragment, width, height, text, fontHeight, antialias);
  // The matrix maps (u, v) to (-v, -u), so (0.25, 0.5) becomes (-0.5, -0.25). It is symmetric, so
  // row and column vectors give the same result.
  if (Matrix* matrix = fragment->GetUVMatrix()) {
    static constexpr float kSwap[16] = {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix->SetData(kSwap);
    fragment->SetUVMatrix(matrix);
  }
}

Node* SceneGraphUtilImp::CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, Node* parent,
                                             int fontHeight, int antialias, unsigned backgroundColour,
                                             unsigned textColour, float scale) {
  // The sides start at 1 because the UV step divides by them even when nothing was rendered.
  int w = 0, h = 0, sideW = 1, sideH = 1;
  Ref<Bitmap> bitmap;
  {
    Ref<TextBitmap> writer(KindCastAs<TextBitmap>(mCore->Create(Kind::TextBitmap, 0)));
    if (writer) {
      writer->SetText(text);
      writer->SetFontName("Verdana");
      writer->SetFontHeight(fontHeight);
      writer->SetAntialias(antialias);
      writer->SetBackgroundColor(backgroundColour);
      writer->SetTextColor(textColour);
      writer->SetHorizontalAlignment(1);
      writer->SetVerticalAlignment(0);
      bitmap = Ref<Bitmap>(RenderText(writer.get(), &w, &h, &sideW, &sideH));
    }
  }
  // Held here until a texture layer takes it; an unused one is released.
  Ref<Texture> texture(KindCastAs<Texture>(mCore->Create(Kind::Texture, 0)));
  if (texture) {
    bool alpha = true;
    if (bitmap) {
      Frames frames(texture.get(), kEdit);
      if (frames) {
        alpha = bitmap->GetAlphaMask() != 0;
        bitmap->SetBitmapMipMap(true);
        frames->Append(bitmap.get());
      }
    }
    texture->SetTextureFlag(true);
    if (alpha) texture->SetHasAlpha(true);
  }
  Node* node = CreateNode(scene, name, parent, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;
  // The quad takes the measured text size, not the bitmap's, and is centred on the node: with w =
  // 100 and scale 0.1, W is 10 and x runs from 5 to -5.
  const float W = static_cast<float>(w) * scale, H = static_cast<float>(h) * scale;
  AppendGridQuad(scene, node, W / 2, H / 2, 0, W / 2, -H / 2, 0, -W, 0, 0, -W, 0, 0, 80000);
  Mesh* mesh = FindMesh(node);
  // From here on a failure returns the node as it stands, so a non-null result does not prove that
  // the text is visible.
  if (!mesh) return node;
  mesh->SetMeshLookAtU(1);
  mesh->SetMeshLookAtV(1);
  // Mode 4 makes BakeVertexColors pass over a textured segment whose transparency is near 1.
  mesh->SetValue(2, 4);
  FaceSegment* segment = FirstFaceSegment(mesh, kEdit);
  if (!segment) return node;
  auto* uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
  if (uvs) {
    // The text is centred across the bitmap, so u covers its share around 0.5: w = 100 in 128
    // gives c = 0.390625 and u from 0.890625 to 0.109375. Vertically, h = 20 in 32 gives v from
    // 0.03125 to 0.625. The larger u comes first because the quad starts at +W / 2.
    const float c = static_cast<float>(w) / static_cast<float>(sideW) * 0.5f;
    const float top = 1.0f / static_cast<float>(sideH), bottom = static_cast<float>(h) / static_cast<float>(sideH);
    uvs->AppendValue(0.5f + c, top);
    uvs->AppendValue(0.5f - c, top);
    uvs->AppendValue(0.5f + c, bottom);
    uvs->AppendValue(0.5f - c, bottom);
  }
  if (auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0))) {
    material->SetMaterialAmbientColor(0xFFFFFFFF);
    material->SetMaterialDiffuseColor(0xFFFFFFFF);
    material->SetMaterialEmissiveColor(0xFFFFFFFF);
    material->SetMaterialSpecularColor(0x00000000);
    material->SetSpecularEnabled(false);
    segment->SetMaterial(material);
  }
  auto* fragment = KindCastAs<TextureFragment>(mCore->Create(Kind::TextureFragment, 0));
  if (fragment) {
    fragment->SetUVArray(uvs);
    fragment->SetTexture(texture.get());
    Fragments fragments(segment, kEdit);
    // The fragment goes into the segment's list; with no list, nothing else takes it and it is
    // released here. The UVs are released in the same way when there is no fragment to carry them.
    if (fragments) fragments->Append(fragment);
    if (!fragments) ReleaseAndClear(fragment);
  } else if (uvs) {
    ReleaseAndClear(uvs);
  }
  return node;
}

Node* SceneGraphUtilImp::CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale,
                                               unsigned colour) {
  // The scene root becomes the billboard's parent, so it is checked before anything is created.
  if (!scene || !scene->GetSceneRoot()) return nullptr;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  if (!strings) return nullptr;
  // Five characters of the number (a minus sign counts as one).
  char text[6];
  // The limit of 5 leaves the sixth character for the terminator.
  strings->FormatInt(number, text, 5);
  Node* node = CreateTextBillboard(scene, "Billboard_Text", text, scene->GetSceneRoot(), 20, 0, 0x00000000, colour,
                                   scale);
  if (!node) return nullptr;
  node->SetLocalPosition(-1, x, y, z);
  return node;
}

}  // namespace MRV2
