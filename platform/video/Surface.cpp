// Surfaces: pixels in memory, Lock, Unlock, Blt and presenting into a
// window's client image; clippers; the present target.
#include <algorithm>
#include <cstring>

#include "platform/text/Text.h"
#include "platform/video/Device.h"
#include "platform/video/Objects.h"

namespace Platform::Video {

namespace {
// Atomic because one thread may install a target while another presents. This protects the
// pointer, not the lifetime of the object behind it.
std::atomic<PresentTarget*> gPresentTarget{nullptr};
}

void SetPresentTarget(PresentTarget* target) { gPresentTarget.store(target); }
PresentTarget* GetPresentTarget() { return gPresentTarget.load(); }

void ClientImageTable::Set(WindowHandle window, const ClientImage& image, int screenX, int screenY) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Creates the entry when the window is new. Replacing an image keeps the count of presents, and
  // the pixels are referred to, not copied.
  Entry& e = mEntries[window];
  e.image = image;
  e.x = screenX;
  e.y = screenY;
}

void ClientImageTable::Remove(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Waits for a present in progress to release the lock, so once this returns the owner may free
  // the pixels.
  mEntries.erase(window);
}

int ClientImageTable::PresentCount(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mEntries.find(window);
  return it == mEntries.end() ? 0 : it->second.presents;
}

bool ClientImageTable::BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) {
  // Locked by hand because the lock must outlast this call. After true the same thread must call
  // EndPresent, and calling Set, Remove or PresentCount on that thread before then would deadlock.
  // After false the lock is already released and EndPresent must not follow.
  mMutex.lock();
  auto it = mEntries.find(window);
  if (it == mEntries.end()) {
    mMutex.unlock();
    return false;
  }
  *image = it->second.image;
  *screenX = it->second.x;
  *screenY = it->second.y;
  return true;  // the lock is held until EndPresent
}

void ClientImageTable::EndPresent(WindowHandle window, const RECT&) {
  // Runs under the lock taken by BeginPresent. The count goes up even when the changed rectangle
  // is empty.
  auto it = mEntries.find(window);
  if (it != mEntries.end()) ++it->second.presents;
  mMutex.unlock();
}

namespace Internal {

namespace {

// Built once on first use and kept for the life of the process, since PixelBuffer holds a plain
// pointer to it.
const PixelLayout& ClientLayout() {
  static const PixelLayout layout = [] {
    PixelLayout l;
    MakeLayout(RgbFormat(32, 0xFF0000, 0xFF00, 0xFF), &l);
    return l;
  }();
  return layout;
}

// A caller's rectangle (null: the whole surface) checked against the size.
bool ToPixelRect(const RECT* rect, DWORD width, DWORD height, PixelRect* out) {
  if (!rect) {
    *out = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    return true;
  }
  // Negative and empty rectangles are refused first, so the casts to unsigned below see positive
  // numbers. On a surface 64 wide, right may be 64 but not 65.
  if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top) return false;
  if (static_cast<DWORD>(rect->right) > width || static_cast<DWORD>(rect->bottom) > height) return false;
  *out = {rect->left, rect->top, rect->right, rect->bottom};
  return true;
}

// The buffer borrows the pixels and layout of s, so it is valid only while s lives, and callers
// hold its mutex while using it.
PixelBuffer BufferOf(SurfaceState& s) {
  return {s.pixels.get(), s.pitch, static_cast<int>(s.width), static_cast<int>(s.height), &s.layout};
}

bool HasPixels(const SurfaceState& s) { return s.kind == SurfaceKind::Plain || s.kind == SurfaceKind::Texture; }

}  // namespace

// ---------------------------------------------------------------------------
bool AdapterState::Reserve(std::uint64_t bytes) {
  // The test and the addition share one lock, so two threads cannot both claim the last bytes.
  // With 60 of 64 units used, a request for 8 fails and leaves the total unchanged.
  std::lock_guard<std::mutex> lock(mutex);
  if (videoUsed + bytes > info.videoMemory) return false;
  videoUsed += bytes;
  return true;
}

void AdapterState::Free(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  // The total is unsigned, so freeing more than is counted must stop at 0 instead of wrapping to a
  // huge number.
  videoUsed = bytes > videoUsed ? 0 : videoUsed - bytes;
}

void AdapterState::Register(const std::shared_ptr<SurfaceState>& surface) {
  std::lock_guard<std::mutex> lock(mutex);
  // Dead entries are cleared out whenever a surface is added, which keeps the list from growing
  // without end. The list does not keep surfaces alive.
  surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(), [](const auto& w) { return w.expired(); }),
                 surfaces.end());
  surfaces.push_back(surface);
}

std::vector<std::shared_ptr<SurfaceState>> AdapterState::LiveSurfaces() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::shared_ptr<SurfaceState>> out;
  // The result holds strong references, so the surfaces stay alive after the lock is gone.
  // Dropping a last reference can run ~SurfaceState, which takes an adapter lock in Free, so
  // callers must not hold the adapter mutex then.
  for (const auto& w : surfaces)
    if (auto s = w.lock()) out.push_back(std::move(s));
  return out;
}

void ContextShared::Discard(GLuint texture, GLuint renderbuffer) {
  // Deleting OpenGL names needs a suitable current context, which the calling thread may not have.
  // The names are therefore queued, and hasGarbage is raised once they are in the lists.
  std::lock_guard<std::mutex> lock(mutex);
  if (!alive) {
    // The device is gone; the objects live in its share group.
    std::vector<GLuint> textures, renderbuffers;
    if (texture) textures.push_back(texture);
    if (renderbuffer) renderbuffers.push_back(renderbuffer);
    if (group) group->Discard(textures, renderbuffers);
    return;
  }
  if (texture) deadTextures.push_back(texture);
  if (renderbuffer) deadRenderbuffers.push_back(renderbuffer);
  hasGarbage.store(true);
}

// Forgets the OpenGL side of the surface, so that a later use starts with no storage and no
// uploaded levels. Callers hold the state's mutex, except the destructor, where nobody else can
// still reach the state. The pixels in memory and gpuDirty are left alone.
void SurfaceState::DropGLObjectsLocked() {
  if (texture || renderbuffer) {
    if (auto context = glContext.lock()) context->Discard(texture, renderbuffer);
  }
  texture = 0;
  renderbuffer = 0;
  glAllocated = false;
  uploadedVersions.clear();
  glContext.reset();
}

SurfaceState::~SurfaceState() {
  DropGLObjectsLocked();
  // Zero videoBytes means there is nothing to give back to the adapter's budget.
  if (adapter && videoBytes) adapter->Free(videoBytes);
}

HRESULT SyncToMemoryLocked(SurfaceState& state) {
  // Makes the memory copy current before it is read; the caller holds the state's mutex. gpuDirty
  // means the newest pixels are on the OpenGL side.
  if (!state.gpuDirty) return DD_OK;
  std::shared_ptr<ContextShared> context = state.glContext.lock();
  // With its context gone the drawn picture can no longer be fetched, so the pixels in memory
  // become the valid ones and the call succeeds.
  if (!context) {
    state.gpuDirty = false;
    return DD_OK;
  }
  // An OpenGL context is current on one thread at a time, so a read-back asked for elsewhere is
  // refused.
  if (!context->OnOwnerThread()) return DDERR_WRONGTHREAD;
  {
    // The context's mutex covers just this check and is released before ReadBackLocked. It is
    // taken after the state's mutex, the same order as in DropGLObjectsLocked.
    std::lock_guard<std::mutex> lock(context->mutex);
    if (!context->alive || !context->device) {
      state.gpuDirty = false;
      return DD_OK;
    }
  }
  return context->device->ReadBackLocked(state);
}

// ---------------------------------------------------------------------------
HRESULT ClipperImp::QueryInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

ULONG ClipperImp::Release() {
  // The new count is kept in a local because the object may be gone by the time it is returned.
  ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT ClipperImp::SetHWnd(DWORD, WindowHandle window) {
  mWindow.store(window);
  return DD_OK;
}

HRESULT ClipperImp::GetHWnd(WindowHandle* window) {
  if (!window) return DDERR_INVALIDPARAMS;
  *window = mWindow.load();
  return DD_OK;
}

// ---------------------------------------------------------------------------
SurfaceImp* AsSurface(IDirectDrawSurface7* surface) { return dynamic_cast<SurfaceImp*>(surface); }

SurfaceImp::SurfaceImp(std::shared_ptr<SurfaceState> state) : SurfaceImp(std::move(state), nullptr) {}

// A null root marks the top level. It creates an object for each state in its chain and links them
// in order, so a chain of two further levels gives top, level 1, level 2, and then null. Those
// objects receive this one as root and so build no chain of their own.
SurfaceImp::SurfaceImp(std::shared_ptr<SurfaceState> state, SurfaceImp* root)
    : mRoot(root ? root : this), mState(std::move(state)) {
  {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->com = this;
  }
  if (!root) {
    SurfaceImp* previous = this;
    for (const auto& level : mState->chain) {
      auto* object = new SurfaceImp(level, this);
      mLevels.push_back(object);
      previous->mNextLevel = object;
      previous = object;
    }
  }
}

SurfaceImp::~SurfaceImp() {
  if (mDC) {
    // A context never given back: drop it and the lock behind it.
    Platform::DeleteDC(mDC);
    // The state is shared and may outlive this object, so a lock left behind would keep it busy
    // for good. The lock guard ends with this block because the same mutex is taken again below.
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->locked = false;
  }
  // Levels are deleted directly. Their Release would go to the root, whose count has already
  // reached 0.
  for (SurfaceImp* level : mLevels) delete level;
  if (mDepth) mDepth->Release();
  if (mClipper) mClipper->Release();
  std::lock_guard<std::mutex> lock(mState->mutex);
  // The state holds a plain pointer back to this object, so it must be cleared before the object
  // disappears.
  mState->com = nullptr;
}

HRESULT SurfaceImp::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (iid == IID_IDirectDrawSurface7) {
    AddRef();
    *out = static_cast<IDirectDrawSurface7*>(this);
    return DD_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG SurfaceImp::AddRef() {
  // A whole mipmap chain shares the root's count, so a reference to any level keeps all of them
  // alive.
  if (mRoot != this) return mRoot->AddRef();
  return ++mRefs;
}

bool SurfaceImp::TryAddRef() {
  if (mRoot != this) return mRoot->TryAddRef();
  // Takes a reference unless the count is already 0, which means that Release is destroying the
  // object. A failed exchange reloads n, so the loop tests the fresh value before trying again.
  ULONG n = mRefs.load();
  while (n != 0)
    if (mRefs.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

ULONG SurfaceImp::Release() {
  if (mRoot != this) return mRoot->Release();
  ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

std::shared_ptr<SurfaceState> SurfaceImp::DepthState() {
  std::lock_guard<std::mutex> lock(mAttachMutex);
  // Returning the shared state, not the object, keeps the depth buffer's state alive even if the
  // surface object is released meanwhile.
  return mDepth ? mDepth->mState : nullptr;
}

HRESULT SurfaceImp::AddAttachedSurface(IDirectDrawSurface7* surface) {
  SurfaceImp* depth = AsSurface(surface);
  if (!depth || depth == this) return DDERR_INVALIDPARAMS;
  // A depth buffer can be attached just to the top level of a plain or texture surface.
  if (depth->mState->kind != SurfaceKind::ZBuffer || !HasPixels(*mState) || mState->level != 0)
    return DDERR_CANNOTATTACHSURFACE;
  // The adapter's info can name an error for attaching, and that error is then returned as it is.
  if (mState->adapter && mState->adapter->info.failures.attachSurface != DD_OK)
    return mState->adapter->info.failures.attachSurface;
  std::lock_guard<std::mutex> lock(mAttachMutex);
  // One depth buffer at a time. The reference taken below is held until the destructor releases
  // it.
  if (mDepth) return DDERR_SURFACEALREADYATTACHED;
  depth->AddRef();
  mDepth = depth;
  return DD_OK;
}

HRESULT SurfaceImp::Flip(IDirectDrawSurface7*, DWORD) { return DDERR_NOTFLIPPABLE; }

HRESULT SurfaceImp::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  if (!caps || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (caps->dwCaps & DDSCAPS_ZBUFFER) {
    std::lock_guard<std::mutex> lock(mAttachMutex);
    if (!mDepth) return DDERR_NOTFOUND;
    // The caller owns the reference added here and must release it.
    mDepth->AddRef();
    *out = mDepth;
    return DD_OK;
  }
  // Hands out the next level down, so a caller walks the chain by asking each result in turn until
  // the last one answers DDERR_NOTFOUND.
  if ((caps->dwCaps & DDSCAPS_MIPMAP) && mNextLevel) {
    mNextLevel->AddRef();
    *out = mNextLevel;
    return DD_OK;
  }
  return DDERR_NOTFOUND;
}

HRESULT SurfaceImp::GetCaps(DDSCAPS2* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = {mState->caps, mState->caps2, 0, 0};
  return DD_OK;
}

HRESULT SurfaceImp::GetClipper(IDirectDrawClipper** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // Held across the read and the AddRef, so SetClipper on another thread cannot release the
  // clipper in between.
  std::lock_guard<std::mutex> lock(mAttachMutex);
  *out = mClipper;
  if (!mClipper) return DDERR_NOCLIPPERATTACHED;
  mClipper->AddRef();
  return DD_OK;
}

HRESULT SurfaceImp::SetClipper(IDirectDrawClipper* clipper) {
  ClipperImp* c = nullptr;
  if (clipper) {
    c = dynamic_cast<ClipperImp*>(clipper);
    if (!c) return DDERR_INVALIDPARAMS;
    // The new clipper is referenced before the old one is released. Setting the same clipper again
    // thus takes its count from 1 to 2 and back, not through 0. Null simply detaches.
    c->AddRef();
  }
  std::lock_guard<std::mutex> lock(mAttachMutex);
  if (mClipper) mClipper->Release();
  mClipper = c;
  return DD_OK;
}

HRESULT SurfaceImp::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  *format = mState->format;
  return DD_OK;
}

void SurfaceImp::FillDesc(DDSURFACEDESC2* desc) const {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(DDSURFACEDESC2);
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = mState->width;
  desc->dwHeight = mState->height;
  desc->ddpfPixelFormat = mState->format;
  desc->ddsCaps = {mState->caps, mState->caps2, 0, 0};
  if (HasPixels(*mState)) {
    desc->dwFlags |= DDSD_PITCH;
    desc->lPitch = mState->pitch;
  }
  if (mState->kind == SurfaceKind::Texture && (mState->caps & DDSCAPS_MIPMAP)) {
    desc->dwFlags |= DDSD_MIPMAPCOUNT;
    // Counts from this level downwards: level 2 of a chain of 5 reports 3.
    desc->dwMipMapCount = static_cast<DWORD>(mRoot->mState->LevelCount() - mState->level);
  }
}

HRESULT SurfaceImp::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  // The caller's size must match, since FillDesc clears and writes the whole structure.
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  FillDesc(desc);
  return DD_OK;
}

HRESULT SurfaceImp::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void*) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (!HasPixels(*mState)) return DDERR_CANTLOCKSURFACE;
  PixelRect r;
  if (!ToPixelRect(rect, mState->width, mState->height, &r)) return DDERR_INVALIDRECT;
  std::lock_guard<std::mutex> lock(mState->mutex);
  // The mutex is held only during this call. The locked flag is what keeps Lock, Blt and Present
  // out until Unlock.
  if (mState->locked) return DDERR_SURFACEBUSY;
  if (mState->gpuDirty) {
    // A caller that discards the contents will overwrite them, so the slow read-back is skipped
    // and memory is declared current.
    if (flags & DDLOCK_DISCARDCONTENTS) {
      mState->gpuDirty = false;
    } else {
      HRESULT hr = SyncToMemoryLocked(*mState);
      if (FAILED(hr)) return hr;
    }
  }
  mState->locked = true;
  // Remembered for Unlock, so that reading alone does not mark the pixels as changed.
  mState->lockWrites = !(flags & DDLOCK_READONLY);
  FillDesc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // Points at the rectangle's first pixel: left 10, top 2 with a pitch of 256 and 2 bytes per
  // pixel is 2 * 256 + 20 = 532 bytes in.
  desc->lpSurface = mState->pixels.get() + static_cast<size_t>(r.top) * mState->pitch +
                    static_cast<size_t>(r.left) * mState->layout.bytes;
  return DD_OK;
}

namespace {

/// Whether the layout is the text layer's: bytes blue, green, red, unused
/// (the text layer clears the fourth byte, so an alpha channel is drawn
/// through a copy that keeps it).
bool IsDibLayout(const PixelLayout& layout) {
  return layout.bytes == 4 && layout.masks[0] == 0xFF0000 && layout.masks[1] == 0xFF00 && layout.masks[2] == 0xFF &&
         layout.masks[3] == 0;
}

}  // namespace

HRESULT SurfaceImp::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (mState->kind == SurfaceKind::Primary || mState->kind == SurfaceKind::ZBuffer) return DDERR_CANTCREATEDC;
  std::lock_guard<std::mutex> guard(mDCMutex);
  if (mDC) return DDERR_DCALREADYCREATED;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  // The surface stays locked from here until ReleaseDC, so other locks and blits report
  // DDERR_SURFACEBUSY meanwhile.
  HRESULT hr = Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (FAILED(hr)) return hr;
  auto* pixels = static_cast<std::uint8_t*>(desc.lpSurface);
  const int width = static_cast<int>(mState->width), height = static_cast<int>(mState->height);
  const PixelLayout& layout = mState->layout;
  HDC made = nullptr;
  if (IsDibLayout(layout)) {
    made = Platform::CreatePixelDC(pixels, width, height, desc.lPitch);
  } else {
    // Other formats are drawn in a 32-bit copy and converted back at
    // ReleaseDC.
    mDCPixels.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * desc.lPitch + x * layout.bytes;
        // Alpha is dropped from the copy; ReleaseDC takes it from the surface's own pixels, which
        // stay untouched until then.
        mDCPixels[static_cast<size_t>(y) * width + x] = DecodeArgb(layout, ReadRaw(p, layout.bytes)) & 0xFFFFFFu;
      }
    made = Platform::CreatePixelDC(mDCPixels.data(), width, height, width * 4);
  }
  if (!made) {
    mDCPixels.clear();
    // The lock taken above has to be given back, or the surface would stay busy with no context to
    // release.
    Unlock(nullptr);
    return DDERR_CANTCREATEDC;
  }
  mDC = made;
  // Kept so that ReleaseDC can find the locked pixels again when it converts the copy back.
  mDCLocked = pixels;
  mDCPitch = desc.lPitch;
  *dc = made;
  return DD_OK;
}

HRESULT SurfaceImp::ReleaseDC(HDC dc) {
  std::lock_guard<std::mutex> guard(mDCMutex);
  if (!dc || dc != mDC) return DDERR_NODC;
  // Deleted before its pixels are read back and cleared, so the context does not outlive the
  // memory it draws into.
  Platform::DeleteDC(mDC);
  mDC = nullptr;
  // A filled copy marks the converted case. Otherwise the context drew straight into the surface
  // and there is nothing to write back.
  if (!mDCPixels.empty()) {
    const PixelLayout& layout = mState->layout;
    const int width = static_cast<int>(mState->width), height = static_cast<int>(mState->height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = mDCLocked + static_cast<ptrdiff_t>(y) * mDCPitch + x * layout.bytes;
        // The pixel keeps its own alpha; the context drew colours only.
        const std::uint32_t alpha = DecodeArgb(layout, ReadRaw(p, layout.bytes)) & 0xFF000000u;
        const std::uint32_t rgb = mDCPixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu;
        // A pixel with alpha 0x80 that was painted red goes back as 0x80FF0000, encoded in the
        // surface's layout.
        WriteRaw(p, layout.bytes, EncodeArgb(layout, alpha | rgb));
      }
    mDCPixels.clear();
  }
  mDCLocked = nullptr;
  // Comes last because the pixels may be written only while the lock is held; it also records the
  // change.
  return Unlock(nullptr);
}

HRESULT SurfaceImp::Unlock(RECT*) {
  std::lock_guard<std::mutex> lock(mState->mutex);
  if (!mState->locked) return DDERR_NOTLOCKED;
  mState->locked = false;
  if (mState->lockWrites) {
    // A new version number shows that copies made from the older pixels are out of date. Memory
    // now holds the newest picture, hence the cleared gpuDirty.
    ++mState->version;
    mState->gpuDirty = false;
  }
  return DD_OK;
}

HRESULT SurfaceImp::Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* srcRect, DWORD flags, DDBLTFX* fx) {
  const DWORD known = DDBLT_WAIT | DDBLT_DONOTWAIT | DDBLT_DDFX | DDBLT_ROP;
  // Flags outside this set are refused, not ignored. The wait flags are accepted but change
  // nothing: a busy surface is reported at once.
  if (flags & ~known) return DDERR_UNSUPPORTED;
  if (flags & (DDBLT_DDFX | DDBLT_ROP)) {
    if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
    if ((flags & DDBLT_DDFX) && fx->dwDDFX != 0) return DDERR_UNSUPPORTED;
    if ((flags & DDBLT_ROP) && fx->dwROP != SRCCOPY) return DDERR_UNSUPPORTED;
  }
  SurfaceImp* src = AsSurface(source);
  if (!src) return DDERR_INVALIDPARAMS;
  if (!HasPixels(*src->mState)) return DDERR_UNSUPPORTED;
  // The primary surface has no pixels of its own, so a blit to it goes to a window instead.
  if (mState->kind == SurfaceKind::Primary) return Present(destRect, src, srcRect);
  if (!HasPixels(*mState)) return DDERR_UNSUPPORTED;

  SurfaceState& s = *src->mState;
  SurfaceState& d = *mState;
  PixelRect sr, dr;
  if (!ToPixelRect(srcRect, s.width, s.height, &sr) || !ToPixelRect(destRect, d.width, d.height, &dr))
    return DDERR_INVALIDRECT;

  std::unique_lock<std::mutex> first, second;
  // Two surfaces are locked in address order, so that threads blitting A to B and B to A cannot
  // deadlock. A surface blitted to itself is locked once, because std::mutex cannot be taken
  // twice.
  if (&s == &d) {
    first = std::unique_lock<std::mutex>(s.mutex);
  } else if (&s < &d) {
    first = std::unique_lock<std::mutex>(s.mutex);
    second = std::unique_lock<std::mutex>(d.mutex);
  } else {
    first = std::unique_lock<std::mutex>(d.mutex);
    second = std::unique_lock<std::mutex>(s.mutex);
  }
  if (s.locked || d.locked) return DDERR_SURFACEBUSY;
  HRESULT hr = SyncToMemoryLocked(s);
  // A destination that is overwritten entirely needs no read-back first.
  bool whole = dr.left == 0 && dr.top == 0 && dr.right == static_cast<int>(d.width) &&
               dr.bottom == static_cast<int>(d.height);
  // A partly covered destination must be read back first. Otherwise the pixels outside the
  // rectangle would be stale once gpuDirty is cleared below.
  if (SUCCEEDED(hr) && &s != &d && !whole) hr = SyncToMemoryLocked(d);
  if (FAILED(hr)) return hr;

  PixelBuffer from = BufferOf(s);
  std::unique_ptr<std::uint8_t[]> copy;
  if (&s == &d) {  // overlapping blits read from a copy
    size_t bytes = static_cast<size_t>(s.pitch) * s.height;
    // The nothrow form turns a failed allocation into an error code, with the destination still
    // unchanged.
    copy.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!copy) return DDERR_OUTOFMEMORY;
    std::memcpy(copy.get(), s.pixels.get(), bytes);
    from.pixels = copy.get();
  }
  StretchBlit(from, sr, BufferOf(d), dr, dr);
  ++d.version;
  d.gpuDirty = false;
  return DD_OK;
}

HRESULT SurfaceImp::Present(RECT* destRect, SurfaceImp* source, RECT* srcRect) {
  WindowHandle window = 0;
  {
    std::lock_guard<std::mutex> lock(mAttachMutex);
    if (!mClipper) return DDERR_NOCLIPPERATTACHED;
    // Only the window handle is needed later, so the attachment lock is dropped before the slow
    // work starts.
    window = mClipper->Window();
  }
  PresentTarget* target = GetPresentTarget();
  if (!window || !target) return DDERR_NOHWND;
  SurfaceState& s = *source->mState;
  PixelRect sr;
  if (!ToPixelRect(srcRect, s.width, s.height, &sr)) return DDERR_INVALIDRECT;

  // Held until the frame is written, so no other thread can lock or blit into the source halfway
  // through.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.locked) return DDERR_SURFACEBUSY;
  HRESULT hr = SyncToMemoryLocked(s);
  if (FAILED(hr)) return hr;

  ClientImage image;
  int screenX = 0, screenY = 0;
  // Once this succeeds, all paths below must reach EndPresent. That is why later errors are stored
  // in hr and not returned at once.
  if (!target->BeginPresent(window, &image, &screenX, &screenY)) return DDERR_NOHWND;
  RECT changed = {0, 0, 0, 0};
  hr = DD_OK;
  // A row needs 4 bytes per pixel, so an image 100 wide must have a pitch of at least 400.
  if (!image.pixels || image.width <= 0 || image.height <= 0 || image.pitch < image.width * 4) {
    hr = DDERR_INVALIDPARAMS;
  } else {
    // The destination arrives in screen coordinates. With the client area at (300, 200), a
    // rectangle from (310, 220) to (410, 320) becomes (10, 20) to (110, 120). Null fills the whole
    // image.
    PixelRect dr = destRect ? PixelRect{destRect->left - screenX, destRect->top - screenY,
                                        destRect->right - screenX, destRect->bottom - screenY}
                            : PixelRect{0, 0, image.width, image.height};
    if (dr.Width() <= 0 || dr.Height() <= 0) {
      hr = DDERR_INVALIDRECT;
    } else {
      // The visible part is cut out as a separate clip and dr keeps its full size, so a window
      // partly covered by the rectangle still shows the right scale. A rectangle wholly outside
      // draws nothing and still succeeds.
      PixelRect clip{std::max(dr.left, 0), std::max(dr.top, 0), std::min(dr.right, image.width),
                     std::min(dr.bottom, image.height)};
      PixelBuffer to{reinterpret_cast<std::uint8_t*>(image.pixels), image.pitch, image.width, image.height,
                     &ClientLayout()};
      if (clip.Width() > 0 && clip.Height() > 0) {
        StretchBlit(BufferOf(s), sr, to, dr, clip);
        changed = {clip.left, clip.top, clip.right, clip.bottom};
      }
    }
  }
  // Passes an empty rectangle when nothing was written, including after an error.
  target->EndPresent(window, changed);
  return hr;
}

}  // namespace Internal
}  // namespace Platform::Video
