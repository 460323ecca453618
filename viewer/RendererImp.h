#pragma once

#include <cstdint>
#include <string>

#include "core/Element.h"
#include "core/Math3D.h"
#include "interfaces/Renderer.h"
#include "viewer/DrawOrder.h"

namespace MRV2 {

class Bitmap;
class FaceSegment;
class Material;
class SceneGraphUtil;
class StringUtil;
class SystemTime;
class TextureFragment;
class UVArray;

/// The renderer: draws the current scene through the device, paces the
/// frames and refines an idle picture by tiled supersampling.
class RendererImp final : public ElementBase<Renderer> {
public:
  explicit RendererImp(Core* core) : ElementBase(core) {
    MatrixIdentity(mProjection);
    MatrixIdentity(mView);
    MatrixIdentity(mTile);
  }
  /// Makes the materials and the draw list; 1 when something is missing.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::Renderer; }

  void SetDevice(VideoDevice* device) override;
  VideoDevice* GetDevice() override { return mDevice; }
  void Render(SceneGraph* scene) override;
  int Present() override;
  int SaveImage(const char* path, int level, float compression) override;
  float GetNearDistance() override { return mNear; }
  void SetNearDistance(float distance) override { mNear = distance; }
  float GetPickDistance() override { return mPick; }
  void SetPickDistance(float distance) override { mPick = distance; }
  int GetAntialiasPasses() override { return mPasses; }
  void SetAntialiasPasses(int passes) override;
  bool IsAntialiasComplete() override;

  /// Draws the image SaveImage would write to a file called name, in
  /// supersampled tiles, and encodes it as name's extension says into
  /// *bytes, writing no file (a program puts them where its user asked);
  /// *width and *height (when given) get its size. 0, or 1 when name is no
  /// image file name, the device cannot draw it or the stop check stopped
  /// it; Renderer::kImageOutOfMemory when memory for it ran out. Engine
  /// thread.
  int MakeImage(const char* name, int level, float compression, std::string* bytes, int* width, int* height);
  /// A check SaveImage and MakeImage ask before each tile and before the
  /// file is written (a program passes its stop request): when it answers
  /// true the image is given up there, they return 1 and no file is
  /// written.
  /// Null (the default): never asked. Engine thread.
  void SetStopCheck(bool (*stopRequested)()) { mStopCheck = stopRequested; }
  /// The accumulation level (0 normal frames, 1 or 2 tiled refinement).
  int GetAccumulationLevel() const { return mLevel; }
  /// The draw list of the last normal pass, in draw order.
  const DrawItem* GetDrawItems(int* count) const {
    *count = mItemCount;
    return mItems;
  }

private:
  void StateStep(SceneGraph* scene);
  void NormalPass(SceneGraph* scene);
  void AccumulationPass(SceneGraph* scene);
  void SetupViewportFrame(SceneGraph* scene);
  void SetViewTransform(SceneGraph* scene);
  void SetLights(SceneGraph* scene);
  bool ScenePass(SceneGraph* scene);
  bool BuildProjection(SceneGraph* scene, float minZ, float maxZ);
  void RebuildFrustum(float fov, float ratio);
  bool AppendItem(const DrawItem& item);
  /// Gives the layers of segment whose texture asks for generated
  /// coordinates a UV array with one pair per vertex (once); a layer other
  /// segments share is first replaced in segment by its copy.
  void PrepareGeneratedCoordinates(FaceSegment* segment);
  /// Writes into array the coordinates generated from the view-space
  /// positions and normals of count vertices, scaled by the layer's matrix.
  void GenerateCoordinates(TextureFragment* layer, UVArray* array, const float* positions, const float* normals,
                           int count, const Matrix4x4& worldView);
  void DrawItemNow(const DrawItem& item);
  void SetCachedState(int state, uint32_t value, uint32_t* cache);
  void ReleaseSurfaces();
  /// The view pixels the current tile shows, (x0, y0) to (x1, y1), and the
  /// width and height of the drawing area they fill from its top left.
  struct TileArea {
    int x0, y0, x1, y1;
    int width, height;
  };
  /// Antialias tiles are the view's width rounded up to a multiple of 4
  /// over n, clipped at the view's edges, each filling the whole area; a
  /// snapshot's tiles are its pieces, each filling n times its size.
  TileArea CurrentTileArea() const;
  /// The matrix that makes the current tile fill its area; identity at
  /// level 0 and for an empty tile.
  Matrix4x4 TileMatrix() const;
  /// Draws the n x n tiles of a snapshot into image. 0 or 1.
  int DrawImageTiles(Bitmap* image, int n, Bitmap* target);
  int ClockReading();

  Matrix4x4 mProjection{};
  Matrix4x4 mView{};
  SceneGraphUtil* mSceneUtil = nullptr;
  VideoDevice* mDevice = nullptr;
  float mFrustum[4][4] = {};
  Matrix4x4 mTile{};
  Bitmap* mTileSurface = nullptr;
  Bitmap* mAccumSurface = nullptr;
  Material* mDefaultMaterial = nullptr;
  Material* mScratchMaterial = nullptr;
  Bitmap* mCurrentTexture = nullptr;
  StringUtil* mStringUtil = nullptr;
  SystemTime* mClock = nullptr;
  uint32_t mClearColour = 0xFFFFFFFFu;
  float mMinLight = 0.6f;
  bool mMinLightSet = false;
  float mNear = 3.4028235e38f;
  float mPick = 1.0f;
  float mCachedFov = -1;
  float mCachedAspect = 0;
  int mEnabledLights = 0;
  DrawItem* mItems = nullptr;
  int mItemCount = 0;
  int mItemCapacity = 0;
  uint32_t mZWrite = 1, mZEnable = 1, mNormalize = 0;
  int mDrawnIndices = 0;
  int mLastPresent = 0;
  int mPasses = 0;
  int mLevel = 0;
  int mCompleted = 0;
  int mColumn = 0, mRow = 0;
  /// While a snapshot draws: the view pixels of one of its tiles.
  int mPieceWidth = 0, mPieceHeight = 0;
  /// While a snapshot draws: the background picture stretched over the
  /// view as a normal frame shows it, and the bitmap it was made from;
  /// each tile enlarges its own part of it.
  Bitmap* mBackdrop = nullptr;
  Bitmap* mBackdropSource = nullptr;
  bool mNewLevel = false;
  bool mRowDone = false;
  bool (*mStopCheck)() = nullptr;
};

}  // namespace MRV2
