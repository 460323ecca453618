#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "core/PageMemory.h"
#include "scene/Bitmap.h"
#include "scene/BitmapCopy.h"
#include "scene/PixelFormat.h"
#include "scene/ResourceIO.h"

namespace MRV2 {

class FilePath;
class String;
class VideoDevice;

/// The memory bitmap: pixels in a buffer of width x height x bytes per
/// pixel, rows top-down without padding, made on first use. Pixels decoded
/// from an image file for a page (one shown by a message module) hold their
/// bytes of the page's memory total for as long as they are kept.
class BitmapImp final : public ElementBase<Bitmap>,
                        public Crunch,
                        public IO,
                        public BitmapCopy,
                        public ResourceIO,
                        public Name {
public:
  /// Size of a record with every flag clear and no lightmap offset.
  static constexpr int kSmallestRecordSize = 10;
  /// Texture sides are powers of two up to this size.
  static constexpr int kLargestTextureSide = 4096;

  explicit BitmapImp(Core* core);

  /// Gives the automatic name (the name counts as unset), then a write lock
  /// and unlock, so a new bitmap starts with modification count 1. 0.
  int Init() override;
  /// Releases the device bitmap, the name and the file path, frees the
  /// pixels and deletes the object. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Bitmap; }
  /// The argument: 0 an ordinary bitmap, 1 a background whose device
  /// bitmap is a surface of the drawing area's size.
  int GetArgument() override { return mArgument; }
  /// Keeps the low 16 bits. 0.
  int SetArgument(int value) override;
  void* GetInterface(int id) override;

  const char* GetFilePath() override;
  int SetFilePath(const char* path) override;
  int Load(Stream* stream) override;
  int Save(Stream* stream) override;
  int GetBitmapIOStatus() override { return mIOStatus; }
  int SetBitmapIOStatus(int status) override;
  int GetBitmapWidth() override;
  int SetBitmapWidth(int width) override;
  int GetBitmapHeight() override;
  int SetBitmapHeight(int height) override;
  int GetPixelFormat() override { return mFormatNumber; }
  int SetPixelFormat(int number) override;
  int GetBitsPerPixel() override { return static_cast<int>(mFormat.bits); }
  uint32_t GetRedMask() override { return mFormat.red; }
  uint32_t GetGreenMask() override { return mFormat.green; }
  uint32_t GetBlueMask() override { return mFormat.blue; }
  uint32_t GetAlphaMask() override { return mFormat.alpha; }
  int GetBitmapValue() override { return mValue; }
  int SetBitmapValue(int value) override;
  /// Rectangles are checked against the full buffer (mip level 0), so the
  /// in-place reductions of a mip chain can reach the larger level above.
  int Lock(const BitmapRect* rect, int flags) override;
  int Unlock(const BitmapRect* rect) override;
  unsigned char* GetPixels() override;
  int GetPitch() override { return mPitch; }
  int SetBitmapReserved(int) override { return 0; }
  int GetBitmapReserved() override { return 0; }
  float GetBitmapCompression() override { return mCompression; }
  int SetBitmapCompression(float compression) override;
  bool GetBitmapExternal() override { return mExternal > 0; }
  int SetBitmapExternal(bool external) override;
  bool GetBitmapLightMap() override { return mLightMap > 0; }
  int SetBitmapLightMap(bool lightMap) override;
  float GetLightmapOffset() override { return mLightmapOffset; }
  int SetLightmapOffset(float offset) override;
  bool GetBitmapMipMap() override { return mMipMap > 0; }
  int SetBitmapMipMap(bool mipMap) override;
  int GetMipLevelCount() override { return mMipLevelCount; }
  int SetMipLevelCount(int count) override;
  int GetMipLevel() override { return mMipLevel; }
  int SetMipLevel(int level) override;
  int GetBitmapValue2() override { return mValue2; }
  int SetBitmapValue2(int value) override;
  int BitmapUpdate() override;
  int UnloadBitmap() override;
  Bitmap* GetDeviceTexture() override;

  /// Resamples with StretchBitmapRect. 0 when done, 1 otherwise.
  int CopyTo(Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) override;

  /// The file path.
  const char* GetResourcePath() override { return GetFilePath(); }
  int SetResourcePath(const char* path) override { return SetFilePath(path); }
  /// Asks the displayed scene for a redraw, then Load(null).
  int LoadResource() override;
  /// The bytes of its page's memory total the pixels hold: those of an
  /// image decoded from its file while a message module shows a page (the
  /// total it keeps, MessageModule::GetPageMemory), else 0. Given back when
  /// the pixels go (unloaded, replaced, or with the bitmap).
  int64_t PageCharge() const { return mPixelCharge.Bytes(); }
  /// Releases the device bitmap and the pixels; IO status, pitch, bitmap
  /// value, width and height become 0. 0.
  int UnloadResource() override;

  /// The name text, or null.
  const char* GetName() override;
  /// Keeps a copy of name and marks the name as set. 1 for null (nothing
  /// changes) or when no String can be made.
  int SetName(const char* name) override;

  /// Pass 1: notes whether there is an alpha channel, resizes the pixels
  /// to powers of two (ResizeToPowerOfTwo) and registers a String naming
  /// the archive entry (name + ".M2D") whose save index the record keeps.
  /// 1 when the String cannot be made; every other pass does nothing. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3: the entry name String becomes the file path (and, for an
  /// unnamed bitmap, the name without ".M2D"); a bitmap saved with alpha
  /// reports an alpha mask before its pixels arrive. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  /// Resamples the pixels to the nearest powers of two (at least 1, at most
  /// 4096 a side) when the argument is 0 and there are pixels, reporting
  /// "Resizing <name> to <w>x<h> pixels" through the scene's progress
  /// callback.
  void ResizeToPowerOfTwo(SceneGraph* scene);
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when both bitmaps have names equal without regard to case; -1
  /// otherwise (also without names or a text service).
  int Compare(Element* other) override;

  /// Record: u32 entry name index; 16-bit group with tags 0 argument, 1 has
  /// alpha, 2 external, 3 mip map, 4 light map (each when not 0); an empty
  /// 32-bit group; 4-byte group with tag 0 the lightmap offset (when its
  /// size exceeds 1.1920929e-7). 0; 1 when the record ends early.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

  /// Replaces size, format and pixels by a decoded image: pixels is a
  /// malloc'd buffer of width x height pixels of that format without
  /// padding, which the bitmap takes over (freed at once on failure). The
  /// same as setting the size and format and writing the pixels under a
  /// write lock. 0; 1 for a format outside 0-21 or a size beyond the limits.
  int AdoptPixels(int width, int height, int format, unsigned char* pixels);

  /// Bumped by every change of the pixels or of what the device texture is
  /// made from.
  int GetModificationCount() const { return mModificationCount; }
  /// Bumped each time a device bitmap is filled.
  int GetDeviceStamp() const { return mDeviceStamp; }
  /// 1 once a name was set explicitly (SetName, or a file's base name).
  int GetNamed() const { return mNamed; }
  /// Whether the bitmap had an alpha channel when it was last saved (or its
  /// format last set).
  int GetHasAlpha() const { return mHasAlpha; }
  /// Save index of the String naming the archive entry, -1 for none.
  int GetEntryNameIndex() const { return mEntryNameIndex; }

  /// The automatic name the n-th bitmap of the process gets: '_' and four
  /// base-26 letters, most significant first ("_AAAA", "_AAAB", ...).
  static void AutomaticName(uint32_t n, char out[6]);

private:
  ~BitmapImp() override;

  /// Lets go of the device bitmap (telling it first that it no longer
  /// belongs to this bitmap).
  void ReleaseDeviceBitmap();
  /// The device bitmap this bitmap's argument and format ask for, or null.
  Bitmap* MakeDeviceBitmap(VideoDevice* device);
  /// Copies the pixels into the device bitmap just made.
  void FillDeviceBitmap();

  /// Decodes the file at the file path (PNG, JPEG or BMP, told by its
  /// first bytes) and replaces size, format and pixels by its image. For a
  /// page, the image's pixel bytes (its header gives them) are charged to
  /// the page's memory total before anything is decoded: an image the
  /// total cannot hold fails as one that cannot be read, the bitmap as it
  /// was. 0; 1 on failure.
  int LoadFile();
  int SaveFile();
  void StoreFormat(int number);
  void FreePixels();
  int64_t FullWidth() const { return mWidth; }
  int64_t FullHeight() const { return mHeight; }
  BitmapRect Whole() const;

  int mEntryNameIndex = -1;
  PixelFormatRecord mFormat;
  String* mName = nullptr;
  FilePath* mFilePath = nullptr;
  Bitmap* mDeviceBitmap = nullptr;
  BitmapRect mLockRect;
  int mFormatNumber = PixelFormat::kDefault;
  int mIOStatus = 0;
  unsigned char* mPixels = nullptr;
  /// What mPixels hold of a page's memory total (LoadFile); goes with them.
  PageMemory::Charge mPixelCharge;
  int mPitch = 0;
  int mValue = 0;
  float mCompression = 0.2f;
  float mLightmapOffset = 0.0f;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  int mSaveIndex = -1;
  int mValue2 = 0;
  int mMipLevelCount = 0;
  int mMipLevel = 0;
  int mLockFlags = 0;
  int mDeviceStamp = 0;
  int mModificationCount = 0;
  int mNamed = 0;
  int16_t mArgument = 0;
  int16_t mHasAlpha = 0;
  int16_t mExternal = 0;
  int16_t mMipMap = 0;
  int16_t mLightMap = 0;
};

}  // namespace MRV2
