/*
 * Keeps an image as one pixel buffer and moves it between image files, streams, scene records and
 * other bitmaps. Pixel access runs as Lock, GetPixels, Unlock: Lock stores a rectangle, GetPixels
 * makes the buffer if needed and returns the address of that rectangle, and Unlock after a write
 * raises the modification count. The device side compares that count with its own stamp to decide
 * when to remake the texture. Changing a side drops the buffer, while changing the format converts
 * it. For a scene file, CrunchPass must settle the entry name index before Write stores it, and
 * Read must fetch it before Decrunch turns it into a file path.
 */
#include "scene/BitmapImp.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/FilePath.h"
#include "core/LoadBudget.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "interfaces/MessageModule.h"
#include "platform/LargeBuffer.h"
#include "scene/ImageCodec.h"
#include "scene/ImageCodecInternal.h"
#include "scene/ImageFile.h"
#include "scene/PixelOps.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

// Shared by every thread and instance of the process: each new bitmap
// takes the next number for its automatic name.
std::atomic<uint32_t> gBitmapCounter{0};

// Serves two tests that have to agree on what counts as nothing: whether a lightmap offset
// changed, and whether it is worth writing to a record.
constexpr float kZeroTolerance = 1.1920929e-7f;

void RequestSceneRedraw(Core* core) {
  if (!core) return;
  if (auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph))) scene->RequestRedraw(2, 0);
}

// The memory total of the page the engine shows, or null outside a page.
std::shared_ptr<PageMemory> PageMemoryOf(Core* core) {
  auto* messages = core ? KindCastAs<MessageModule>(core->GetInstance(Kind::MessageModule)) : nullptr;
  return messages ? messages->GetPageMemory() : nullptr;
}

// The kinds of image file LoadFile reads, told by their first bytes.
enum class ImageFileKind { kNone, kJpeg, kPng, kBmp };

// Each test first checks that enough bytes were read, so a file shorter than its signature falls
// through to kNone. The PNG test compares bytes 1 to 3 and does not look at byte 0.
ImageFileKind KindOfImage(const unsigned char* magic, int got) {
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return ImageFileKind::kJpeg;
  if (got >= 4 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return ImageFileKind::kPng;
  if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') return ImageFileKind::kBmp;
  return ImageFileKind::kNone;
}

// The pixel bytes the image at the stream's start decodes to, from its
// headers alone; -1 when they would not decode. The stream is left
// somewhere inside the file.
int64_t MeasuredPixelBytes(Stream* stream, ImageFileKind kind) {
  Codec::DecodedImage image;
  int result = 1;
  switch (kind) {
    case ImageFileKind::kJpeg: result = Codec::MeasureJpeg(stream, -1, &image); break;
    case ImageFileKind::kPng: result = Codec::MeasurePng(stream, &image); break;
    case ImageFileKind::kBmp: result = Codec::MeasureBmp(stream, &image); break;
    case ImageFileKind::kNone: break;
  }
  // Looked up before the result is tested, but used only when both are good. For kNone the result
  // stays 1, which ends in -1.
  const PixelFormatRecord* format = PixelFormatRecordOf(image.format);
  if (result != 0 || !format) return -1;
  return PixelBufferBytes(image.width, image.height, format->BytesPerPixel());
}

}  // namespace

// The loop finds the greatest power strictly below n, so n lies above it and at most at its
// double. For 100 these are 64 and 128, and 128 is nearer; for 64 they are 32 and 64, giving 64
// itself. A tie goes down: 6 gives 4. For n of 1 or less the result is 0, which callers needing a
// real side must raise to 1.
int NearestPowerOfTwo(int n) {
  if (n <= 1) return 0;
  int64_t below = 1;
  while (below * 2 <= static_cast<int64_t>(n) - 1) below *= 2;
  int64_t above = 2 * below;
  return static_cast<int>(above - n < n - below ? above : below);
}

void BitmapImp::AutomaticName(uint32_t n, char out[6]) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  out[0] = '_';
  // Filled from the right, the least significant letter last: 27 gives B, then B, then two A, so
  // "_AABB". Four letters hold 456976 names, after which they repeat.
  for (int digit = 4; digit >= 1; --digit) {
    out[digit] = kLetters[n % 26];
    n /= 26;
  }
  out[5] = 0;
}

// mFormat has to be filled here, because the bytes per pixel come from it and not from the format
// number.
BitmapImp::BitmapImp(Core* core) : ElementBase(core) { StoreFormat(PixelFormat::kDefault); }

// Frees the pixels only. The name, path and device bitmap are references that Destroy lets go
// before it deletes the object.
BitmapImp::~BitmapImp() { FreePixels(); }

int BitmapImp::Init() {
  char name[6];
  AutomaticName(gBitmapCounter.fetch_add(1, std::memory_order_relaxed), name);
  SetName(name);
  // SetName has just marked the name as set. Taking that back lets SetFilePath replace the
  // automatic name by the file's base name.
  mNamed = 0;
  Lock(nullptr, BitmapLock::kWriteBit);
  Unlock(nullptr);
  return 0;
}

int BitmapImp::Destroy() {
  ReleaseDeviceBitmap();
  ReleaseAndClear(mName);
  ReleaseAndClear(mFilePath);
  FreePixels();
  delete this;
  return 0;
}

int BitmapImp::SetArgument(int value) {
  // The kept bits are read as a signed number: 65537 becomes 1, and 65535 becomes -1.
  mArgument = static_cast<int16_t>(value & 0xFFFF);
  return 0;
}

// Each interface is a separate base with its own address inside the object, so the cast here must
// name exactly the type the caller casts the void pointer back to.
void* BitmapImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Name: return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    case InterfaceId::BitmapCopy: return static_cast<BitmapCopy*>(this);
    case InterfaceId::ResourceIO: return static_cast<ResourceIO*>(this);
    case InterfaceId::BitmapDX7: {
      // Asking for this interface can create or remake the device bitmap; the answer is null when
      // none can be made.
      Bitmap* device = GetDeviceTexture();
      return device ? device->GetInterface(InterfaceId::BitmapDX7) : nullptr;
    }
    default: return nullptr;
  }
}

// ---- Name and file path -------------------------------------------------

const char* BitmapImp::GetName() { return mName ? mName->GetText() : nullptr; }

int BitmapImp::SetName(const char* name) {
  if (!name) return 1;
  if (AssignString(mCore, &mName, name) != 0 || !mName) return 1;
  mNamed = 1;
  return 0;
}

const char* BitmapImp::GetFilePath() { return mFilePath ? mFilePath->GetPath() : nullptr; }

int BitmapImp::SetFilePath(const char* path) {
  // A null path drops the stored path and still returns 1.
  if (!path) {
    ReleaseAndClear(mFilePath);
    return 1;
  }
  if (!mFilePath) {
    mFilePath = static_cast<FilePath*>(mCore ? mCore->Create(Kind::FilePath, 0) : nullptr);
    if (!mFilePath) return 1;
    mFilePath->AddRef();
  }
  if (mFilePath->SetPath(path) != 0) return 1;
  // SetName marks the name as set, so only the first path given to an unnamed bitmap names it;
  // later paths leave the name alone.
  if (!mNamed) SetName(mFilePath->GetBaseName());
  return 0;
}

// ---- Size, format and pixels --------------------------------------------

void BitmapImp::StoreFormat(int number) {
  // The number is stored even when it has no record. In that case the four channel masks become 0
  // and the other fields of mFormat stay as they were.
  mFormatNumber = number;
  if (const PixelFormatRecord* record = PixelFormatRecordOf(number)) {
    mFormat = *record;
  } else {
    mFormat.red = mFormat.green = mFormat.blue = mFormat.alpha = 0;
  }
  mHasAlpha = mFormat.alpha != 0 ? 1 : 0;
}

// The buffer and its page charge go together. Size and pitch stay, so the next GetPixels can make
// a new zeroed buffer of the same size.
void BitmapImp::FreePixels() {
  std::free(mPixels);
  mPixels = nullptr;
  mPixelCharge.Release();
}

BitmapRect BitmapImp::Whole() const {
  BitmapRect r;
  r.right = static_cast<int32_t>(mWidth);
  r.bottom = static_cast<int32_t>(mHeight);
  return r;
}

int BitmapImp::SetBitmapIOStatus(int status) {
  mIOStatus = status;
  return 0;
}

int BitmapImp::GetBitmapWidth() {
  if (mMipLevel <= 0) return static_cast<int>(mWidth);
  // Each level halves the side, rounding down: 256 at level 3 is 32, and 4 at level 3 is 0. A
  // shift by 32 or more is undefined for a 32-bit value, so those levels answer 0 directly.
  return mMipLevel >= 32 ? 0 : static_cast<int>(mWidth >> mMipLevel);
}

int BitmapImp::GetBitmapHeight() {
  if (mMipLevel <= 0) return static_cast<int>(mHeight);
  return mMipLevel >= 32 ? 0 : static_cast<int>(mHeight >> mMipLevel);
}

// The pixels are dropped even when the width stays the same, so a caller must set the size before
// writing any. The stored lock rectangle is not adjusted here; GetPixels checks it again.
int BitmapImp::SetBitmapWidth(int width) {
  mWidth = static_cast<uint32_t>(width);
  FreePixels();
  return 0;
}

int BitmapImp::SetBitmapHeight(int height) {
  mHeight = static_cast<uint32_t>(height);
  FreePixels();
  return 0;
}

int BitmapImp::SetPixelFormat(int number) {
  // Without pixels there is nothing to convert, and the number is simply stored. With pixels, the
  // failures below return -1 before any member has changed.
  if (mPixels && number != mFormatNumber) {
    const PixelFormatRecord* to = PixelFormatRecordOf(number);
    if (!to) return -1;
    const int fromBytes = mFormat.BytesPerPixel();
    const int toBytes = to->BytesPerPixel();
    int64_t size = PixelBufferBytes(mWidth, mHeight, toBytes);
    if (size < 0 || PixelBufferBytes(mWidth, mHeight, fromBytes) < 0) return -1;
    auto* fresh = static_cast<unsigned char*>(Platform::AllocateZeroed(static_cast<size_t>(size)));
    if (!fresh) {
      LoadBudget::NoteOutOfMemory();
      return -1;
    }
    // mFormat still describes the old pixels here; StoreFormat may replace it only after the
    // conversion.
    const BitmapRect whole = Whole();
    ConvertPixels(whole, mFormat, mPixels, static_cast<int>(mWidth) * fromBytes, whole, *to, fresh,
                  static_cast<int>(mWidth) * toBytes);
    // The converted image keeps the charge of the one it was made from
    // (no more than it takes).
    PageMemory::Charge charge = std::move(mPixelCharge);
    // Gives back whatever mPixelCharge holds, which is why the charge was moved out first.
    FreePixels();
    charge.Settle(size);
    mPixelCharge = std::move(charge);
    mPixels = fresh;
    mPitch = static_cast<int>(mWidth) * toBytes;
  }
  StoreFormat(number);
  return 0;
}

int BitmapImp::SetBitmapValue(int value) {
  mValue = value;
  return 0;
}

// Only notes the rectangle and flags; no thread waits here. Locks do not nest: a second one
// replaces the first, while a refused one leaves the earlier lock in place. An empty rectangle is
// accepted, which lets a bitmap of size 0 be locked.
int BitmapImp::Lock(const BitmapRect* rect, int flags) {
  const BitmapRect r = rect ? *rect : Whole();
  if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || r.right > FullWidth() ||
      r.bottom > FullHeight())
    return 1;
  mLockRect = r;
  mLockFlags = flags;
  return 0;
}

int BitmapImp::Unlock(const BitmapRect*) {
  mLockRect = Whole();
  // Clearing the flags keeps a second Unlock from counting the same write twice. The rectangle
  // passed in is ignored, and the lock always returns to the whole bitmap.
  if (mLockFlags & BitmapLock::kWriteBit) {
    ++mModificationCount;
    mLockFlags = 0;
  }
  return 0;
}

unsigned char* BitmapImp::GetPixels() {
  const int bytes = mFormat.BytesPerPixel();
  const int64_t size = PixelBufferBytes(mWidth, mHeight, bytes);
  if (bytes < 1 || size < 0) return nullptr;
  // The size setters do not update the pitch, so GetPitch is reliable for a new size only after
  // this call.
  mPitch = static_cast<int>(mWidth) * bytes;
  if (!mPixels && size > 0) mPixels = static_cast<unsigned char*>(Platform::AllocateZeroed(static_cast<size_t>(size)));
  if (!mPixels) {
    // A load making this bitmap fails as beyond its limits.
    if (size > 0) LoadBudget::NoteOutOfMemory();
    return nullptr;
  }
  // A lock taken before the size changed may no longer fit.
  if (mLockRect.left < 0 || mLockRect.top < 0 || mLockRect.right > FullWidth() || mLockRect.bottom > FullHeight() ||
      mLockRect.left > mLockRect.right || mLockRect.top > mLockRect.bottom)
    return nullptr;
  // The address is that of the locked rectangle's top left pixel. With 4 bytes per pixel, a width
  // of 100 and a lock at left 10, top 2, the offset is 2 * 400 + 10 * 4 = 840 bytes. The products
  // are 64-bit so that large buffers do not overflow an int.
  return mPixels + static_cast<int64_t>(mLockRect.top) * mPitch + static_cast<int64_t>(mLockRect.left) * bytes;
}

int BitmapImp::AdoptPixels(int width, int height, int format, unsigned char* pixels) {
  const PixelFormatRecord* record = PixelFormatRecordOf(format);
  if (!record || !pixels || width <= 0 || height <= 0 ||
      PixelBufferBytes(width, height, record->BytesPerPixel()) < 0) {
    // The buffer belongs to this method from the call on, so a caller must not free it even after
    // a failure.
    std::free(pixels);
    return 1;
  }
  FreePixels();
  mWidth = static_cast<uint32_t>(width);
  mHeight = static_cast<uint32_t>(height);
  StoreFormat(format);
  mPixels = pixels;
  mPitch = width * record->BytesPerPixel();
  // As if the pixels had been written under a write lock.
  Lock(nullptr, BitmapLock::kWrite);
  Unlock(nullptr);
  return 0;
}

// ---- Stored values ------------------------------------------------------

int BitmapImp::SetBitmapCompression(float compression) {
  // Only the upper end is limited: 1.5 is kept as 1, and 0.2 stays 0.2.
  mCompression = compression > 1.0f ? 1.0f : compression;
  return 0;
}

int BitmapImp::SetBitmapExternal(bool external) {
  int16_t value = external ? 1 : 0;
  // Setting the same value again is not counted, because a higher count makes GetDeviceTexture
  // build the device bitmap anew.
  if (value != mExternal) ++mModificationCount;
  mExternal = value;
  return 0;
}

// Stored only. The flag takes effect when a device bitmap is next made and filled, and setting it
// does not raise the modification count. The mip map flag behaves the same way.
int BitmapImp::SetBitmapLightMap(bool lightMap) {
  mLightMap = lightMap ? 1 : 0;
  return 0;
}

int BitmapImp::SetLightmapOffset(float offset) {
  const float old = mLightmapOffset;
  mLightmapOffset = offset;
  // The offset is always stored, but it counts as a change only while the bitmap is a light map
  // and the difference exceeds the tolerance. The redraw request then brings the new look to the
  // screen.
  if (std::fabs(offset - old) > kZeroTolerance && mLightMap > 0) {
    ++mModificationCount;
    RequestSceneRedraw(mCore);
  }
  return 0;
}

int BitmapImp::SetBitmapMipMap(bool mipMap) {
  mMipMap = mipMap ? 1 : 0;
  return 0;
}

int BitmapImp::SetMipLevelCount(int count) {
  mMipLevelCount = count;
  return 0;
}

// Changes only the width and height reported. The buffer, the pitch and the limits Lock checks
// remain those of level 0.
int BitmapImp::SetMipLevel(int level) {
  mMipLevel = level;
  return 0;
}

int BitmapImp::SetBitmapValue2(int value) {
  mValue2 = value;
  return 0;
}

int BitmapImp::CopyTo(Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) {
  return StretchBitmapRect(mCore, this, target, sourceRect, targetRect) == StretchResult::kDone ? 0 : 1;
}

// ---- Loading and saving -------------------------------------------------

int BitmapImp::Load(Stream* stream) {
  int result;
  // A stream passed in is closed here whether reading succeeded or not; without one, the file path
  // is used.
  if (stream) {
    result = ReadBitmapStream(mCore, this, stream);
    stream->Close();
  } else {
    result = LoadFile();
  }
  mIOStatus = result == 0 ? BitmapIOStatus::kDone : BitmapIOStatus::kFailed;
  if (result == 0) ++mModificationCount;
  return result;
}

int BitmapImp::LoadFile() {
  const char* path = GetFilePath();
  if (!path || !mCore) return 1;
  Ref<Element> file(mCore->Create(Kind::BinaryStream, 0));
  auto* binary = KindCastAs<BinaryStream>(file.get());
  Stream* stream = InterfaceOf<Stream>(file.get());
  if (!binary || !stream || binary->SetPath(path) != 0 || stream->SetMode(Stream::ReadOnly) != 0 ||
      stream->Open() != 0)
    return 1;
  unsigned char magic[4] = {0, 0, 0, 0};
  int got = stream->Read(magic, 4);
  // The decoders need the file from its start. If the stream cannot go back, a count of 0 makes
  // the kind kNone, and the load fails below.
  if (stream->Seek(0) != 0) got = 0;
  const ImageFileKind kind = KindOfImage(magic, got);
  // A page's image takes its pixels of the page's total before they are
  // decoded; one the total cannot hold is not decoded.
  PageMemory::Charge charge;
  // Outside a page nothing is measured or charged, and the charge stays at 0 bytes.
  if (std::shared_ptr<PageMemory> page = kind != ImageFileKind::kNone ? PageMemoryOf(mCore) : nullptr) {
    const int64_t bytes = MeasuredPixelBytes(stream, kind);
    if (bytes > 0) charge = PageMemory::Reserve(page, bytes);
    // A reservation of a different size than asked for counts as refused. Measuring moved the
    // stream, so it must be rewound before decoding.
    if (bytes <= 0 || charge.Bytes() != bytes || stream->Seek(0) != 0) {
      stream->Close();
      return 1;
    }
  }
  Codec::DecodedImage image;
  int result = 1;
  switch (kind) {
    case ImageFileKind::kJpeg: result = Codec::DecodeJpeg(stream, -1, &image); break;
    case ImageFileKind::kPng: result = Codec::DecodePng(stream, &image); break;
    case ImageFileKind::kBmp: result = Codec::DecodeBmp(stream, &image); break;
    case ImageFileKind::kNone: break;
  }
  stream->Close();
  // The image charged is the image decoded: a file changed in between
  // fails as one that cannot be read.
  const PixelFormatRecord* format = PixelFormatRecordOf(image.format);
  // Skipped when nothing was charged. Otherwise the sizes must match exactly: 640 x 480 measured
  // at 3 bytes per pixel charges 921600 bytes, and the same size decoded at 4 bytes needs 1228800,
  // so it fails.
  if (result == 0 && charge.Bytes() > 0 &&
      (!format || PixelBufferBytes(image.width, image.height, format->BytesPerPixel()) != charge.Bytes()))
    result = 1;
  if (result != 0) {
    Codec::Discard(&image);
    return 1;
  }
  // The file's image replaces everything the bitmap held, and its charge
  // the one the old pixels held.
  UnloadResource();
  // The old image is already gone here, so unlike the failures above, this one cannot leave the
  // bitmap as it was.
  if (Codec::Commit(this, &image) != 0) return 1;
  // Moved in last, because every path that drops the pixels also releases the charge stored in the
  // bitmap.
  mPixelCharge = std::move(charge);
  return 0;
}

int BitmapImp::Save(Stream* stream) {
  int result;
  if (stream) {
    result = WriteBitmapStream(mCore, this, stream);
    stream->Close();
  } else {
    result = SaveFile();
  }
  mIOStatus = result == 0 ? BitmapIOStatus::kDone : BitmapIOStatus::kFailed;
  return result;
}

int BitmapImp::SaveFile() {
  // Made in memory first: a failed save leaves an existing file as it was.
  const char* path = GetFilePath();
  if (!path || !mCore) return 1;
  return WriteImageFile(mCore, this, path, true);
}

int BitmapImp::LoadResource() {
  RequestSceneRedraw(mCore);
  return Load(nullptr);
}

// The name, file path and format stay, so LoadResource can bring the image back. Until something
// gives the bitmap a size again, GetPixels returns null.
int BitmapImp::UnloadResource() {
  ReleaseDeviceBitmap();
  FreePixels();
  mIOStatus = 0;
  mPitch = 0;
  mValue = 0;
  mWidth = 0;
  mHeight = 0;
  // Must follow the zeroing of both sides, since Whole reads them.
  mLockRect = Whole();
  return 0;
}

// ---- Scene file ---------------------------------------------------------

void BitmapImp::ResizeToPowerOfTwo(SceneGraph* scene) {
  if (mArgument != 0 || !mPixels || mWidth == 0 || mHeight == 0) return;
  // Examples: 300 lies between 256 and 512 and becomes 256; 7000 is nearest to 8192 and is cut to
  // 4096; 1 gives 0 and is raised to 1.
  auto fit = [](uint32_t side) {
    int power = NearestPowerOfTwo(static_cast<int>(side > 0x7FFFFFFF ? 0x7FFFFFFF : side));
    if (power < 1) power = 1;
    return power > kLargestTextureSide ? kLargestTextureSide : power;
  };
  const int width = fit(mWidth);
  const int height = fit(mHeight);
  if (static_cast<uint32_t>(width) == mWidth && static_cast<uint32_t>(height) == mHeight) return;
  if (SceneGraphImp* graph = SceneGraphImpOf(scene)) {
    const char* name = GetName();
    char text[160];
    // The second string is a space only when there is a name, so an unnamed bitmap reads "Resizing
    // to 256x256 pixels". A long name is cut to fit the buffer.
    std::snprintf(text, sizeof(text), "Resizing %s%sto %dx%d pixels", name ? name : "", name ? " " : "", width,
                  height);
    graph->ReportProgress(text);
  }
  // The resampling needs a separate source, because setting the new size frees this bitmap's own
  // buffer. The copy has the same size and format, so the first copying changes nothing in the
  // image.
  Ref<Bitmap> copy(static_cast<Bitmap*>(mCore ? mCore->Create(Kind::Bitmap, 0) : nullptr));
  if (!copy) return;
  copy->SetPixelFormat(mFormatNumber);
  copy->SetBitmapWidth(static_cast<int>(mWidth));
  copy->SetBitmapHeight(static_cast<int>(mHeight));
  if (CopyBitmapRect(this, copy.get(), nullptr, nullptr) != 0) return;
  const uint32_t oldWidth = mWidth;
  const uint32_t oldHeight = mHeight;
  // From here until the resampling is done, the copy holds the only pixels of the image.
  SetBitmapWidth(width);
  SetBitmapHeight(height);
  if (StretchBitmapRect(mCore, copy.get(), this, nullptr, nullptr) != StretchResult::kDone) {
    // Resampling failed (no memory): the pixels go back as they were.
    SetBitmapWidth(static_cast<int>(oldWidth));
    SetBitmapHeight(static_cast<int>(oldHeight));
    CopyBitmapRect(copy.get(), this, nullptr, nullptr);
  }
}

int BitmapImp::CrunchPass(SceneGraph* scene, int pass) {
  if (pass != 1) return 0;
  mHasAlpha = mFormat.alpha != 0 ? 1 : 0;
  ResizeToPowerOfTwo(scene);
  // Reset first, so that a failure below leaves no index from an earlier save.
  mEntryNameIndex = -1;
  const char* name = GetName();
  std::string entry = std::string(name ? name : "") + ".M2D";
  Element* text = mCore ? mCore->Create(Kind::String, 0) : nullptr;
  if (!text) return 1;
  text->AddRef();
  if (static_cast<String*>(text)->Set(entry.c_str()) != 0) {
    text->Release();
    return 1;
  }
  // The pointer is passed by address and may come back changed, so it is tested again before use.
  // The save index is read only after registering, and the reference is released once it has been
  // noted.
  if (SceneGraphImp* graph = SceneGraphImpOf(scene)) graph->RegisterElement(Kind::String, &text, 1);
  if (text) {
    if (Crunch* crunch = InterfaceOf<Crunch>(text)) mEntryNameIndex = crunch->GetSaveIndex();
    text->Release();
  }
  return 0;
}

int BitmapImp::Decrunch(SceneGraph* scene, int pass) {
  if (pass != 3) return 0;
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  // The index comes from the record, so Read must have run. For an unnamed bitmap, SetFilePath
  // also sets the name.
  if (auto* entry = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mEntryNameIndex)))
    if (entry->GetText()) SetFilePath(entry->GetText());
  // The bitmap reports its alpha channel before its pixels arrive.
  if (mHasAlpha) mFormat.alpha = 0xFF000000u;
  return 0;
}

int BitmapImp::Compare(Element* other) {
  auto* bitmap = KindCastAs<Bitmap>(other);
  auto* otherName = InterfaceOf<Name>(bitmap);
  const char* mine = GetName();
  const char* theirs = otherName ? otherName->GetName() : nullptr;
  if (!mine || !theirs || !mCore) return -1;
  StringUtil* text = AcquireInstanceAs<StringUtil>(mCore);
  if (!text) return -1;
  // The text order is reduced to equal or not equal, so the result cannot be used for sorting.
  int result = text->CompareNoCase(mine, theirs) == 0 ? 0 : -1;
  text->Release();
  return result;
}

int BitmapImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  int32_t index = -1;
  if (stream->Read(&index, 4) != 4) return 1;
  mEntryNameIndex = index;
  // Write leaves out values of 0, and a missing tag leaves its field unchanged here. A record
  // therefore reads back correctly only into a bitmap whose flags are still 0. Unknown tags are
  // ignored.
  bool whole = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    int16_t v = GroupI16(value);
    switch (tag) {
      case 0: mArgument = v; break;
      case 1: mHasAlpha = v; break;
      case 2: mExternal = v; break;
      case 3: mMipMap = v; break;
      case 4: mLightMap = v; break;
      default: break;
    }
  });
  // The group's values are not used, but it has to be passed to reach the next one. Once a group
  // is cut short, the later ones are not tried.
  whole = whole && SkipRecordGroup(stream, RecordGroup::kU32);
  whole = whole && ReadRecordGroup(stream, RecordGroup::kFourByte, [this](uint16_t tag, const unsigned char* value) {
    if (tag == 0) mLightmapOffset = GroupFloat(value);
  });
  return whole ? 0 : 1;
}

int BitmapImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  int32_t index = mEntryNameIndex;
  stream->Write(&index, 4);
  RecordGroupWriter out(stream);
  // The position in the array is the tag, so the order must match the cases in Read.
  const int16_t flags[5] = {mArgument, mHasAlpha, mExternal, mMipMap, mLightMap};
  for (uint16_t tag = 0; tag < 5; ++tag)
    if (flags[tag] != 0) out.U16(tag, flags[tag]);
  // The first call ends the 16-bit group, the second ends the 32-bit group with nothing in it.
  // With no values at all, the 4-byte index and three group ends of 2 bytes make the 10 bytes of
  // kSmallestRecordSize.
  out.End();
  out.End();
  if (std::fabs(mLightmapOffset) > kZeroTolerance) out.Float(0, mLightmapOffset);
  out.End();
  // The single writes are not checked; an error in one of them is reported here through the
  // stream's own state.
  return stream->GetError();
}

}  // namespace MRV2
