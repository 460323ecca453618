/*
 * Drives Direct3D 7 for the engine: it passes states, transforms, lights, textures and draw calls
 * to the device held by the framework and turns failing results into reports through ReportError
 * and ReportFailure. Surfaces come from the DX7Manager base, while this class tracks the back
 * buffer, the current render target and the bitmap on each texture stage. Some work spans several
 * calls that share members: a vertex format is begun, filled and ended, and a strided primitive is
 * begun, given its arrays and drawn. The framework's render pass and antialiasing level together
 * decide whether viewports and copy destinations are doubled.
 */
#include "viewer/video/DX7Device.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Core.h"
#include "core/StringUtil.h"
#include "interfaces/BitmapDX7.h"
#include "scene/Bitmap.h"
#include "scene/BitmapCopy.h"

namespace VideoDX7 {

using namespace Platform::Video;

namespace {

// Vertex-format components of the builder (VideoDevice::Component).
constexpr uint32_t kAnyPosition = MRV2::VideoDevice::kPosition | MRV2::VideoDevice::kTransformedPosition |
                                  MRV2::VideoDevice::kBlendedPosition;
// EndVertexFormat refuses a format whose components include this bit.
constexpr uint32_t kUnusedComponent = 8;
// A position the device still has to transform must come with at least one of these, or
// EndVertexFormat refuses the format.
constexpr uint32_t kVertexData = MRV2::VideoDevice::kNormal | MRV2::VideoDevice::kDiffuse |
                                 MRV2::VideoDevice::kSpecular | MRV2::VideoDevice::kTextureSets;
// The same demand for already transformed vertices. The normal is left out because it cannot be
// combined with a transformed position.
constexpr uint32_t kColourData =
    MRV2::VideoDevice::kDiffuse | MRV2::VideoDevice::kSpecular | MRV2::VideoDevice::kTextureSets;

// Transform kinds of SetTransform.
enum TransformKind { kWorld = 1, kView = 2, kProjection = 3, kTextureMatrix = 4, kBumpMatrix = 5 };

// Direct3D 7 has eight texture stages, so a valid stage index runs from 0 to 7.
constexpr int kStages = 8;

// One row per driver file name. DecideWorkarounds takes the flags of the first row that matches,
// and GetDriverFlag hands them out.
struct Workaround {
  const char* driver;
  int flagA, flagB, textureManagement;
};
// Known display drivers; any other keeps the defaults (0, 1, 1).
constexpr Workaround kWorkarounds[] = {
    {"nv4_disp.dll", 1, 1, 1}, {"ialmrnt5.dll", 1, 1, 1}, {"nvdisp.drv", 1, 1, 1},
    {"G400DHD.dll", 1, 1, 1},  {"s3savmx.dll", 1, 1, 1},  {"ati2dvag.dll", 1, 1, 0},
    {"vtdisp.dll", 0, 0, 0},   {"ATI2DRAA.DRV", 0, 0, 0},
};

// A plain byte copy, which relies on both types holding sixteen floats in the same order.
D3DMATRIX ToD3D(const MRV2::Matrix4x4& m) {
  D3DMATRIX d;
  std::memcpy(&d, m.m, sizeof(d));
  return d;
}

// Texture stage states travel as DWORDs even when they mean a float. The bits are kept, not the
// value: 1.0f becomes 0x3F800000, not 1. BitsFloat is the way back.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, sizeof(f));
  return f;
}

// The bump-environment matrix elements (11, 12, 21, 22) and their stage
// states.
constexpr int kBumpElements[4] = {0, 1, 4, 5};
// Entry i belongs to matrix element kBumpElements[i], so the two arrays must keep the same order.
constexpr D3DTEXTURESTAGESTATETYPE kBumpStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                     D3DTSS_BUMPENVMAT11};

// Gives null for a bitmap without a device surface. No reference is added here, so callers must
// not release the result.
IDirectDrawSurface7* SurfaceOf(MRV2::Bitmap* bitmap) {
  auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(bitmap);
  return dx ? dx->GetSurface() : nullptr;
}

}  // namespace

// Answers null without a framework device or without memory. When wrapping the back buffer fails,
// the device is still returned, but without a render target.
DX7Device* DX7Device::Create(DX7Framework* framework) {
  if (!framework || !framework->Device()) return nullptr;
  auto* device = new (std::nothrow) DX7Device(framework);
  if (!device) return nullptr;
  // The back buffer as the first render target (owner: none). Its surface
  // stays the framework's.
  device->mBackBuffer = device->Wrap(framework->BackBuffer(), nullptr, 1);
  if (device->mBackBuffer) {
    // Once off the live list, the bitmap is passed over by ReleaseSurface, which therefore does
    // not release the framework's surface.
    device->ForgetLive(device->mBackBuffer);
    // mBackBuffer and mRenderTarget each hold a reference of their own, so a later SetRenderTarget
    // can drop its one while the back buffer's bitmap stays.
    device->mBackBuffer->AddRef();
    device->mRenderTarget = device->mBackBuffer;
    device->mRenderTarget->AddRef();
  }
  return device;
}

// mDesc points into the framework's own description and Shutdown still calls the framework, so the
// framework must outlive this object.
DX7Device::DX7Device(DX7Framework* framework) : DX7Manager(framework), mDesc(&framework->DeviceDescription()) {
  mPresentMode = framework->PresentModeNow();
  DecideWorkarounds();
}

DX7Device::~DX7Device() { Shutdown(); }

void DX7Device::Shutdown() {
  // The destructor calls Shutdown again after an explicit call; the flag turns that second run
  // into nothing.
  if (mShutDown) return;
  mShutDown = true;
  DetachAll();
  // The stage entries hold no references, so clearing them is enough.
  for (MRV2::Bitmap*& stage : mStages) stage = nullptr;
  // The back buffer's surface belongs to the framework: its bitmap lets go
  // of it before the bitmap goes.
  if (auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(mBackBuffer)) dx->SetSurface(nullptr);
  MRV2::ReleaseAndClear(mRenderTarget);
  MRV2::ReleaseAndClear(mBackBuffer);
  if (IDirect3D7* d3d = mFramework->Direct3D()) d3d->EvictManagedTextures();
}

// Looks up the display driver's file name in kWorkarounds, ignoring case; the first equal row sets
// the three flags. Without a core, a string utility or a matching row the members keep their
// initial values.
void DX7Device::DecideWorkarounds() {
  MRV2::Core* core = MRV2::CurrentCore();
  MRV2::Element* element = core ? core->Create(MRV2::Kind::StringUtil, 0) : nullptr;
  auto* strings = MRV2::KindCastAs<MRV2::StringUtil>(element);
  if (strings) {
    const char* driver = mFramework->DriverFile().c_str();
    for (const Workaround& w : kWorkarounds) {
      if (strings->CompareNoCase(driver, w.driver) != 0) continue;
      mFlagA = w.flagA;
      mFlagB = w.flagB;
      mTextureManagement = w.textureManagement;
      // This compares the row's own text, not the driver's, so an exact comparison works however
      // the driver spelled its name.
      if (std::strcmp(w.driver, "ati2dvag.dll") == 0) {
        const DWORD id = mFramework->DeviceId();
        // For this driver the chip decides further. Device 0x4C59 at revision 0 ends with A = 0
        // and B = 1, device 0x4151 with A = 1 and B = 0, and a device named in neither test with
        // both at 1.
        if (id == 0x4C59 && mFramework->Revision() == 0) mFlagA = 0;
        mFlagB = (id == 0x4151 || id == 0x4E46) ? 0 : 1;
      }
      break;
    }
  }
  // Releases the created element itself, so it also goes when the cast to StringUtil gave null.
  if (element) element->Release();
}

// True while the target is drawn at twice the window's width and height. SetViewport and
// CopyBitmap ask this on each call, so their callers keep passing window coordinates.
bool DX7Device::Supersampled() { return mFramework->RenderPass() == 0 && mFramework->AntialiasLevel() > 0; }

// ---------------------------------------------------------------------------
// Presenting and the window.

bool DX7Device::IsSoftware() { return mFramework->SurfaceMemory() != DDSCAPS_VIDEOMEMORY; }

int DX7Device::WaitForVerticalBlank(int mode) {
  DWORD flags;
  // Mode 1 waits for the blank to begin and mode 2 for it to end; another mode is reported without
  // a call to DirectDraw.
  if (mode == 1)
    flags = DDWAITVB_BLOCKBEGIN;
  else if (mode == 2)
    flags = DDWAITVB_BLOCKEND;
  else
    return ReportFailure(Call::kWaitForVerticalBlank, FailureReason::kBadArgument);
  HRESULT hr = mFramework->DirectDraw()->WaitForVerticalBlank(flags, nullptr);
  return FAILED(hr) ? ReportError(Call::kWaitForVerticalBlank, hr, 0, 0, 0) : 0;
}

bool DX7Device::IsInVerticalBlank() {
  BOOL inBlank = 0;
  // A failed query counts as not being in the blank and is not reported.
  return SUCCEEDED(mFramework->DirectDraw()->GetVerticalBlankStatus(&inBlank)) && inBlank == 1;
}

int DX7Device::GetScanLine() {
  DWORD line = 0;
  HRESULT hr = mFramework->DirectDraw()->GetScanLine(&line);
  // During the vertical blank there is no current line. That is a normal state, so it answers -1
  // without a report, while a real failure answers -1 with one.
  if (hr == DDERR_VERTICALBLANKINPROGRESS) return -1;
  if (FAILED(hr)) {
    ReportError(Call::kGetScanLine, hr, 0, 0, 0);
    return -1;
  }
  return static_cast<int>(line);
}

int DX7Device::Present(int wait) {
  // Only the exact value 1 asks the framework to wait.
  HRESULT hr = mFramework->Present(wait == 1);
  return FAILED(hr) ? ReportError(Call::kPresent, hr, 0, 0, 0) : 0;
}

bool DX7Device::IsWindowed() { return mFramework->IsWindowed(); }

int DX7Device::Resize(int width, int height) {
  // Width and height latch at the first value they get, here or in GetWidth and GetHeight. A later
  // call leaves the latched values alone and passes the new size to the framework only.
  if (!mWidthLatched) {
    mWidth = width;
    mWidthLatched = true;
  }
  if (!mHeightLatched) {
    mHeight = height;
    mHeightLatched = true;
  }
  return mFramework->Resize(width, height);
}

int DX7Device::GetWidth() {
  // Read from the framework once and then served from mWidth. The default viewport and the default
  // copy destination are built from this value.
  if (!mWidthLatched) {
    mWidth = mFramework->WindowWidth();
    mWidthLatched = true;
  }
  return mWidth;
}

int DX7Device::GetHeight() {
  if (!mHeightLatched) {
    mHeight = mFramework->WindowHeight();
    mHeightLatched = true;
  }
  return mHeight;
}

// Kind 1 answers the total with no memory type named, kind 2 the free video memory and kind 3 the
// free memory for textures, in bytes. A result of 0 can also mean a bad kind or a failed query,
// both of which are reported.
uint32_t DX7Device::GetVideoMemory(int kind) {
  DDSCAPS2 caps{};
  DWORD total = 0, free = 0;
  switch (kind) {
    case 1: break;
    case 2: caps.dwCaps = DDSCAPS_VIDEOMEMORY; break;
    case 3: caps.dwCaps = DDSCAPS_TEXTURE; break;
    default: ReportFailure(Call::kGetVideoMemory, FailureReason::kBadArgument); return 0;
  }
  HRESULT hr = mFramework->DirectDraw()->GetAvailableVidMem(&caps, &total, &free);
  if (FAILED(hr)) {
    ReportError(Call::kGetVideoMemory, hr, kind, 0, 0);
    return 0;
  }
  return kind == 1 ? total : free;
}

int DX7Device::DrawText(int x, int y, const char* text, uint32_t colour) {
  // 0x00RRGGBB as a GDI colour (0x00BBGGRR).
  const DWORD gdi = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  // Red and blue have changed places by now: 0x00112233 arrives here as 0x00332211.
  HRESULT hr = mFramework->DrawText(x, y, text, gdi);
  return FAILED(hr) ? ReportError(Call::kDrawText, hr, 0, 0, colour) : 0;
}

int DX7Device::SetRenderTarget(MRV2::Bitmap* bitmap) {
  IDirectDrawSurface7* surface = SurfaceOf(bitmap);
  // A bitmap without a surface leaves the current target in place and still answers 0.
  if (!surface) return 0;
  HRESULT hr = Dev()->SetRenderTarget(surface, 0);
  if (FAILED(hr)) return ReportError(Call::kSetRenderTarget, hr, 0, 0, 0);
  // Recorded only after the device accepted the surface, so mRenderTarget stays in step with the
  // device. The counted assignment keeps the bitmap alive while it is the target.
  MRV2::AssignCounted(mRenderTarget, bitmap);
  return 0;
}

// ---------------------------------------------------------------------------
// States.

int DX7Device::SetRenderState(int state, int index, uint32_t value) {
  // Negative numbers are the engine's own states, which have no single Direct3D state of the same
  // number. Other numbers go to Direct3D as they are.
  if (state < 0) {
    if (state == kLinePatternState || state == kLineRepeatState) {
      if (state == kLinePatternState)
        mLinePattern = static_cast<uint16_t>(value);
      else
        mLineRepeat = static_cast<uint16_t>(value);
      // Direct3D keeps both line settings in one value, the repeat factor in the low word and the
      // pattern in the high word. The half not being set comes from its member: repeat 2 with
      // pattern 0xF0F0 packs to 0xF0F00002.
      const DWORD packed = static_cast<DWORD>(mLineRepeat) | (static_cast<DWORD>(mLinePattern) << 16);
      HRESULT hr = Dev()->SetRenderState(D3DRENDERSTATE_LINEPATTERN, packed);
      return FAILED(hr) ? ReportError(Call::kSetRenderState, hr, state, index, value) : 0;
    }
    if (state == kWrapState && index >= 0 && index < 8) {
      HRESULT hr = Dev()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRENDERSTATE_WRAP0 + index), value);
      return FAILED(hr) ? ReportError(Call::kSetRenderState, hr, state, index, value) : 0;
    }
    return ReportFailure(Call::kSetRenderState, FailureReason::kBadArgument);
  }
  // Antialiasing is switched on at the device only at level 2. At another level the state is left
  // alone and the level itself is the answer.
  if (state == D3DRENDERSTATE_ANTIALIAS && value != 0 && mFramework->AntialiasLevel() != 2)
    return mFramework->AntialiasLevel();
  // W-buffering and linear fog need a capability bit of the device. Without it the request is
  // reported with 1 as its error code and does not reach Direct3D.
  const DWORD raster = mDesc->dpcTriCaps.dwRasterCaps;
  if ((state == D3DRENDERSTATE_ZENABLE && value == D3DZB_USEW && !(raster & D3DPRASTERCAPS_WBUFFER)) ||
      (state == D3DRENDERSTATE_FOGTABLEMODE && value == D3DFOG_LINEAR && !(raster & D3DPRASTERCAPS_FOGTABLE)) ||
      (state == D3DRENDERSTATE_FOGVERTEXMODE && value == D3DFOG_LINEAR && !(raster & D3DPRASTERCAPS_FOGVERTEX)))
    return ReportError(Call::kSetRenderState, 1, state, index, value);
  HRESULT hr = Dev()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
  return FAILED(hr) ? ReportError(Call::kSetRenderState, hr, state, index, value) : 0;
}

uint32_t DX7Device::GetRenderState(int state, int index) {
  D3DRENDERSTATETYPE type;
  if (state < 0) {
    if (state == kLinePatternState || state == kLineRepeatState) {
      type = D3DRENDERSTATE_LINEPATTERN;
    } else if (state == kWrapState && index >= 0 && index < 8) {
      type = static_cast<D3DRENDERSTATETYPE>(D3DRENDERSTATE_WRAP0 + index);
    } else {
      ReportFailure(Call::kGetRenderState, FailureReason::kBadArgument);
      return 0;
    }
  } else {
    type = static_cast<D3DRENDERSTATETYPE>(state);
  }
  // A failure answers 0, which a caller cannot tell from a state whose value is 0; only the report
  // shows the difference.
  DWORD value = 0;
  HRESULT hr = Dev()->GetRenderState(type, &value);
  if (FAILED(hr)) {
    ReportError(Call::kGetRenderState, hr, state, index, 0);
    return 0;
  }
  // Undoes the packing of SetRenderState: from 0xF0F00002 the pattern state reads 0xF0F0 and the
  // repeat state reads 2.
  if (state == kLinePatternState) return value >> 16;
  if (state == kLineRepeatState) return value & 0xFFFF;
  return value;
}

int DX7Device::SetTextureStageState(int state, int stage, uint32_t value) {
  HRESULT hr = Dev()->SetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                                           value);
  return FAILED(hr) ? ReportError(Call::kSetTextureStageState, hr, state, stage, value) : 0;
}

uint32_t DX7Device::GetTextureStageState(int state, int stage) {
  DWORD value = 0;
  HRESULT hr = Dev()->GetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                                           &value);
  if (FAILED(hr)) {
    ReportError(Call::kGetTextureStageState, hr, state, stage, 0);
    return 0;
  }
  return value;
}

int DX7Device::SetTextureStageOps(int stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2,
                                  uint32_t alphaOp, uint32_t alphaArg1, uint32_t alphaArg2) {
  // The array order must follow the numbering of the Direct3D states, which runs from
  // D3DTSS_COLOROP through the two colour arguments to the alpha operation and its two arguments.
  // The loop reaches each state by adding i.
  const uint32_t values[6] = {colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2};
  for (int i = 0; i < 6; ++i) {
    const auto state = static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_COLOROP + i);
    HRESULT hr = Dev()->SetTextureStageState(static_cast<DWORD>(stage), state, values[i]);
    // Stops at the first refusal; the values set before it stay in force.
    if (FAILED(hr)) return ReportError(Call::kSetTextureStageOps, hr, state, stage, values[i]);
  }
  return 0;
}

int DX7Device::GetTextureStageOps(int stage, uint32_t* colorOp, uint32_t* colorArg1, uint32_t* colorArg2,
                                  uint32_t* alphaOp, uint32_t* alphaArg1, uint32_t* alphaArg2) {
  uint32_t* outputs[6] = {colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2};
  // The values are gathered here first, so a failure in the middle leaves the caller's outputs
  // untouched. A null output is skipped.
  DWORD values[6] = {};
  for (int i = 0; i < 6; ++i) {
    const auto state = static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_COLOROP + i);
    HRESULT hr = Dev()->GetTextureStageState(static_cast<DWORD>(stage), state, &values[i]);
    if (FAILED(hr)) return ReportError(Call::kGetTextureStageOps, hr, state, stage, 0);
  }
  for (int i = 0; i < 6; ++i)
    if (outputs[i]) *outputs[i] = values[i];
  return 0;
}

// ---------------------------------------------------------------------------
// Transforms, lights, material.

namespace {

/// The device's transform state for a world (index 0-3), view, projection
/// or texture (index a stage) matrix; false for any other kind or index.
bool TransformStateOf(int kind, int index, D3DTRANSFORMSTATETYPE* type) {
  switch (kind) {
    case kWorld:
      // Direct3D does not number WORLD1 right after WORLD, so index 0 needs its own case. Index 2
      // gives WORLD1 + 2 - 1, which is WORLD2.
      if (index < 0 || index > 3) return false;
      *type = index == 0 ? D3DTRANSFORMSTATE_WORLD
                         : static_cast<D3DTRANSFORMSTATETYPE>(D3DTRANSFORMSTATE_WORLD1 + index - 1);
      return true;
    case kView: *type = D3DTRANSFORMSTATE_VIEW; return true;
    case kProjection: *type = D3DTRANSFORMSTATE_PROJECTION; return true;
    case kTextureMatrix:
      // The texture transforms are numbered in sequence, so stage 3 is TEXTURE0 + 3.
      if (index < 0 || index >= kStages) return false;
      *type = static_cast<D3DTRANSFORMSTATETYPE>(D3DTRANSFORMSTATE_TEXTURE0 + index);
      return true;
    default: return false;
  }
}

}  // namespace

int DX7Device::SetTransform(int kind, int index, const MRV2::Matrix4x4* matrix) {
  if (!matrix) return ReportFailure(Call::kSetTransform, FailureReason::kBadArgument);
  if (kind == kBumpMatrix) {
    if (index < 0 || index >= kStages) return ReportFailure(Call::kSetTransform, FailureReason::kBadArgument);
    // The bump matrix is not a Direct3D transform but four states of a texture stage. Only the
    // upper left 2x2 part of the matrix is used, each element passed as its float bits.
    for (int i = 0; i < 4; ++i) {
      HRESULT hr = Dev()->SetTextureStageState(static_cast<DWORD>(index), kBumpStates[i],
                                               FloatBits(matrix->m[kBumpElements[i]]));
      if (FAILED(hr)) return ReportError(Call::kSetTransform, hr, kind, index, 0);
    }
    return 0;
  }
  D3DTRANSFORMSTATETYPE type;
  if (!TransformStateOf(kind, index, &type)) return ReportFailure(Call::kSetTransform, FailureReason::kBadArgument);
  D3DMATRIX d = ToD3D(*matrix);
  HRESULT hr = Dev()->SetTransform(type, &d);
  return FAILED(hr) ? ReportError(Call::kSetTransform, hr, kind, index, 0) : 0;
}

int DX7Device::GetTransform(int kind, int index, MRV2::Matrix4x4* matrix) {
  if (!matrix) return ReportFailure(Call::kGetTransform, FailureReason::kBadArgument);
  if (kind == kBumpMatrix) {
    if (index < 0 || index >= kStages) return ReportFailure(Call::kGetTransform, FailureReason::kBadArgument);
    // The four states are read before any is written back, so a failure leaves the matrix
    // unchanged. On success the other twelve elements keep what the caller had in them.
    DWORD values[4];
    for (int i = 0; i < 4; ++i) {
      HRESULT hr = Dev()->GetTextureStageState(static_cast<DWORD>(index), kBumpStates[i], &values[i]);
      if (FAILED(hr)) return ReportError(Call::kGetTransform, hr, kind, index, 0);
    }
    for (int i = 0; i < 4; ++i) matrix->m[kBumpElements[i]] = BitsFloat(values[i]);
    return 0;
  }
  D3DTRANSFORMSTATETYPE type;
  if (!TransformStateOf(kind, index, &type)) return ReportFailure(Call::kGetTransform, FailureReason::kBadArgument);
  D3DMATRIX d;
  HRESULT hr = Dev()->GetTransform(type, &d);
  if (FAILED(hr)) return ReportError(Call::kGetTransform, hr, kind, index, 0);
  std::memcpy(matrix->m, &d, sizeof(d));
  return 0;
}

// The light must point to a full D3DLIGHT7, since that many bytes are read from it. A refusal is
// reported, but the answer is 0 either way.
int DX7Device::SetLight(int index, const void* light) {
  D3DLIGHT7 block{};
  if (light) std::memcpy(&block, light, sizeof(block));
  HRESULT hr = Dev()->SetLight(static_cast<DWORD>(index), light ? &block : nullptr);
  if (FAILED(hr)) ReportError(Call::kSetLight, hr, 0, index, 0);
  return 0;
}

int DX7Device::GetLight(int index, void* light) {
  D3DLIGHT7 block{};
  HRESULT hr = Dev()->GetLight(static_cast<DWORD>(index), light ? &block : nullptr);
  if (FAILED(hr))
    ReportError(Call::kGetLight, hr, 0, index, 0);
  else
    std::memcpy(light, &block, sizeof(block));
  return 0;
}

int DX7Device::EnableLight(int index, int on) {
  // Only the low byte of the switch counts: 1 turns the light on, while 0x100 is masked to 0 and
  // turns it off.
  HRESULT hr = Dev()->LightEnable(static_cast<DWORD>(index), on & 0xFF);
  if (FAILED(hr)) ReportError(Call::kLightEnable, hr, 0, index, static_cast<uint32_t>(on));
  return 0;
}

int DX7Device::IsLightEnabled(int index, bool* out) {
  BOOL state = 0;
  HRESULT hr = Dev()->GetLightEnable(static_cast<DWORD>(index), &state);
  if (FAILED(hr)) ReportError(Call::kLightEnable, hr, 0, index, 0);
  // After a failed query the state is still 0, so the caller reads false.
  if (out) *out = state == 1;
  return 0;
}

int DX7Device::SetMaterial(MRV2::Element* material) {
  if (!material) return 0;
  // The material hands out its Direct3D block through an interface number. A material without one
  // leaves the device's current material in force and answers 0.
  auto* block = static_cast<const D3DMATERIAL7*>(material->GetInterface(MRV2::InterfaceId::MaterialDeviceRecord));
  if (!block) return 0;
  // Direct3D takes a pointer to a non-const block, so it gets a copy.
  D3DMATERIAL7 copy = *block;
  HRESULT hr = Dev()->SetMaterial(&copy);
  if (FAILED(hr)) ReportError(Call::kSetMaterial, hr, 0, 0, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Textures.

int DX7Device::SetTexture(int stage, MRV2::Bitmap* bitmap) {
  if (stage < 0 || stage >= kStages) return ReportFailure(Call::kSetTexture, FailureReason::kBadArgument);
  // A null surface empties the stage, so a bitmap without a surface unbinds what was there.
  HRESULT hr = Dev()->SetTexture(static_cast<DWORD>(stage), SurfaceOf(bitmap));
  if (FAILED(hr)) return ReportError(Call::kSetTexture, hr, 0, stage, 0);
  // Kept without a reference and only after success. ReleaseSurface clears the entry when the
  // bitmap gives up its surface, so that GetTexture does not hand out a stale pointer.
  mStages[stage] = bitmap;
  return 0;
}

MRV2::Bitmap* DX7Device::GetTexture(int stage) {
  return stage >= 0 && stage < kStages ? mStages[stage] : nullptr;
}

int DX7Device::PreloadTexture(MRV2::Bitmap* bitmap) {
  HRESULT hr = Dev()->PreLoad(SurfaceOf(bitmap));
  return FAILED(hr) ? ReportError(Call::kPreloadTexture, hr, 0, 0, 0) : 0;
}

int DX7Device::EvictManagedTextures() {
  HRESULT hr = mFramework->Direct3D()->EvictManagedTextures();
  return FAILED(hr) ? ReportError(Call::kEvictManagedTextures, hr, 0, 0, 0) : 0;
}

// ---------------------------------------------------------------------------
// Viewport, clearing, scenes.

int DX7Device::SetViewport(const D3DVIEWPORT7* viewport) {
  // Without a viewport the whole window is used, with the full depth range from 0 to 1.
  D3DVIEWPORT7 v = viewport ? *viewport
                            : D3DVIEWPORT7{0, 0, static_cast<DWORD>(GetWidth()), static_cast<DWORD>(GetHeight()),
                                           0.0f, 1.0f};
  // Doubling comes after the default is filled in, so both cases are scaled alike: a 640 by 480
  // viewport at (10, 20) becomes 1280 by 960 at (20, 40). The depth range is not scaled.
  if (Supersampled()) {
    v.dwX *= 2;
    v.dwY *= 2;
    v.dwWidth *= 2;
    v.dwHeight *= 2;
  }
  HRESULT hr = Dev()->SetViewport(&v);
  return FAILED(hr) ? ReportError(Call::kSetViewport, hr, 0, 0, 0) : 0;
}

int DX7Device::GetViewport(D3DVIEWPORT7* viewport) {
  HRESULT hr = Dev()->GetViewport(viewport);
  return FAILED(hr) ? ReportError(Call::kGetViewport, hr, 0, 0, 0) : 0;
}

// With a count of 0 and null rectangles Direct3D clears the whole viewport. Failures are reported,
// yet the answer stays 0.
int DX7Device::Clear(int count, const D3DRECT* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  HRESULT hr = Dev()->Clear(static_cast<DWORD>(count), const_cast<D3DRECT*>(rects), flags, colour, z, stencil);
  if (FAILED(hr)) ReportError(Call::kClear, hr, 0, 0, flags);
  return 0;
}

int DX7Device::BeginScene() {
  HRESULT hr = Dev()->BeginScene();
  return FAILED(hr) ? ReportError(Call::kBeginScene, hr, 0, 0, 0) : 0;
}

int DX7Device::EndScene() {
  HRESULT hr = Dev()->EndScene();
  return FAILED(hr) ? ReportError(Call::kEndScene, hr, 0, 0, 0) : 0;
}

// ---------------------------------------------------------------------------
// Vertex formats and drawing.

int DX7Device::BeginVertexFormat(uint32_t* out) {
  // One format can be built at a time. The caller's pointer is only stored here and written by
  // EndVertexFormat, so it must stay valid until then.
  if (mFormatOpen) return ReportFailure(Call::kBeginVertexFormat, FailureReason::kAlreadyBegun);
  mFormat = 0;
  mComponents = 0;
  mFormatOut = out;
  mFormatOpen = true;
  return 0;
}

// Collects two things: mFormat, the Direct3D vertex format code, and mComponents, the record
// EndVertexFormat checks. A plain position with one texture set gives 0x002 | 0x100 = 0x102.
int DX7Device::AddVertexComponent(int component, int a, int b) {
  mComponents |= static_cast<uint32_t>(component);
  switch (component) {
    case kPosition: mFormat |= D3DFVF_XYZ; break;
    case kTransformedPosition: mFormat |= D3DFVF_XYZRHW; break;
    case kBlendedPosition:
      // Here a is the number of blending weights. One weight gives 6, which is D3DFVF_XYZB1, and
      // five give 14, which is D3DFVF_XYZB5.
      if (a >= 1 && a <= 5) mFormat |= static_cast<uint32_t>(2 * a + 4);
      break;
    case kNormal: mFormat |= D3DFVF_NORMAL; break;
    case kDiffuse: mFormat |= D3DFVF_DIFFUSE; break;
    case kSpecular: mFormat |= D3DFVF_SPECULAR; break;
    case kTextureSets:
      if (a >= 0 && a <= 8) mFormat |= static_cast<uint32_t>(a) << D3DFVF_TEXCOUNT_SHIFT;
      break;
    case kTextureSetSize:
      // Here a is the texture set counted from 1 and b its number of coordinates. Each set has two
      // bits from bit 16 up, with 2 coordinates coded as 0, 3 as 1, 4 as 2 and 1 as 3. Set 2 with
      // 3 coordinates adds 1 << 18.
      if (a >= 1 && a <= 8 && b >= 1 && b <= 4)
        mFormat |= (static_cast<uint32_t>(b - 2) & 3u) << (2 * a + 14);
      break;
    default: break;
  }
  return 0;
}

int DX7Device::EndVertexFormat() {
  if (!mFormatOpen) return ReportFailure(Call::kEndVertexFormat, FailureReason::kNotBegun);
  // Closed before the check, so a refused format ends the build too and a new one can begin. The
  // caller's output is then left unwritten.
  mFormatOpen = false;
  const uint32_t c = mComponents;
  // Clearing the lowest set bit with positions - 1 leaves something only when two or more position
  // bits are set, which is how the test below finds mixed kinds.
  const uint32_t positions = c & kAnyPosition;
  const bool invalid = (positions & (positions - 1)) != 0 ||  // more than one kind of position
                       positions == 0 ||                      // no position at all
                       (c & kUnusedComponent) ||
                       ((c & kTransformedPosition) && (c & kNormal)) ||
                       ((c & (kPosition | kBlendedPosition)) && !(c & kVertexData)) ||
                       ((c & kTransformedPosition) && !(c & kColourData));
  if (invalid) return ReportFailure(Call::kEndVertexFormat, FailureReason::kInvalidVertexFormat);
  if (mFormatOut) *mFormatOut = mFormat;
  return 0;
}

int DX7Device::DrawPrimitive(int type, uint32_t fvf, int vertexCount, const void* vertices, int indexCount,
                             const uint16_t* indices) {
  const auto primitive = static_cast<D3DPRIMITIVETYPE>(type);
  // An index count of 0 chooses the plain draw, and the indices are then ignored. Both calls take
  // a number of vertices or indices, not of primitives.
  HRESULT hr = indexCount != 0
                   ? Dev()->DrawIndexedPrimitive(primitive, fvf, vertices, static_cast<DWORD>(vertexCount), indices,
                                                 static_cast<DWORD>(indexCount), 0)
                   : Dev()->DrawPrimitive(primitive, fvf, vertices, static_cast<DWORD>(vertexCount), 0);
  return FAILED(hr) ? ReportError(Call::kDrawPrimitive, hr, type, 0, fvf) : 0;
}

int DX7Device::BeginStridedPrimitive(int type, uint32_t fvf, int vertexCount, int indexCount,
                                     const uint16_t* indices) {
  // Only pointers are kept, here and in SetStridedComponent. The indices and the vertex arrays
  // must stay valid until DrawStridedPrimitive has run.
  mStridedType = type;
  mStridedFormat = fvf;
  mStridedVertexCount = vertexCount;
  mStridedIndexCount = indexCount;
  mStridedIndices = indices;
  // Emptied so that an array from an earlier primitive does not carry over into this one.
  mStrided = D3DDRAWPRIMITIVESTRIDEDDATA{};
  return 0;
}

int DX7Device::SetStridedComponent(int component, int set, const void* pointer, int stride) {
  const D3DDP_PTRSTRIDE data{pointer, static_cast<DWORD>(stride)};
  // The kinds of position share one slot, so the last one set wins; the format given to
  // BeginStridedPrimitive tells Direct3D how to read it. A texture set out of range is ignored.
  switch (component) {
    case kPosition:
    case kTransformedPosition:
    case kBlendedPosition: mStrided.position = data; break;
    case kNormal: mStrided.normal = data; break;
    case kDiffuse: mStrided.diffuse = data; break;
    case kSpecular: mStrided.specular = data; break;
    case kTextureSets:
      if (set >= 0 && set < D3DDP_MAXTEXCOORD) mStrided.textureCoords[set] = data;
      break;
    default: break;
  }
  return 0;
}

int DX7Device::DrawStridedPrimitive() {
  const auto primitive = static_cast<D3DPRIMITIVETYPE>(mStridedType);
  // Chooses between indexed and plain drawing as DrawPrimitive does. The description is not
  // cleared afterwards, so the same primitive can be drawn again.
  HRESULT hr = mStridedIndexCount != 0
                   ? Dev()->DrawIndexedPrimitiveStrided(primitive, mStridedFormat, &mStrided,
                                                        static_cast<DWORD>(mStridedVertexCount), mStridedIndices,
                                                        static_cast<DWORD>(mStridedIndexCount), 0)
                   : Dev()->DrawPrimitiveStrided(primitive, mStridedFormat, &mStrided,
                                                 static_cast<DWORD>(mStridedVertexCount), 0);
  return FAILED(hr) ? ReportError(Call::kDrawStridedPrimitive, hr, mStridedType, 0, mStridedFormat) : 0;
}

// ---------------------------------------------------------------------------
// Surfaces.

MRV2::Bitmap* DX7Device::CreateSurface(MRV2::Bitmap* owner, int width, int height,
                                       const MRV2::PixelFormatRecord* format, int memory) {
  // The class name in front matters: without it the call would find this same method and recurse.
  // The three creation methods after this one do likewise.
  return DX7Manager::CreateSurface(owner, width, height, format, memory);
}

MRV2::Bitmap* DX7Device::CreateSurfaceByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                               uint32_t formatCode, int memory) {
  return DX7Manager::CreateSurfaceByFormat(owner, width, height, bits, formatCode, memory);
}

MRV2::Bitmap* DX7Device::CreateTexture(MRV2::Bitmap* owner, int width, int height, int alphaBits, int redBits,
                                       int greenBits, int blueBits, int flags) {
  return DX7Manager::CreateTexture(owner, width, height, alphaBits, redBits, greenBits, blueBits, flags);
}

MRV2::Bitmap* DX7Device::CreateTextureByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                               uint32_t formatCode, int flags) {
  return DX7Manager::CreateTextureByFormat(owner, width, height, bits, formatCode, flags);
}

int DX7Device::ReleaseSurface(MRV2::Bitmap* bitmap) {
  if (!bitmap) return 0;
  // The stage entries are cleared before the checks below, so a bitmap that keeps its surface is
  // forgotten by the stages as well.
  for (MRV2::Bitmap*& stage : mStages)
    if (stage == bitmap) stage = nullptr;
  // Only bitmaps this device made give their surfaces back here; the back
  // buffer's and the render target's stay.
  if (!IsLive(bitmap) || bitmap == mRenderTarget) return 0;
  // Taken off the list before the surface goes, so a second call for the same bitmap stops at the
  // check above.
  ForgetLive(bitmap);
  auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(bitmap);
  IDirectDrawSurface7* surface = dx ? dx->GetSurface() : nullptr;
  if (!surface) return 0;
  // The bitmap lets go of the pointer before the release, so it is not left with a surface that
  // may be gone.
  dx->SetSurface(nullptr);
  // The answer is the reference count left on the surface, not a success code.
  return static_cast<int>(surface->Release());
}

MRV2::Matrix4x4* DX7Device::BuildProjectionMatrix(MRV2::Matrix4x4* m, float aspect, float fieldOfView, float nearZ,
                                                  float farZ, float size, bool orthographic) {
  if (!m) return nullptr;
  // The cotangent of half the angle, which is in radians and must not be 0. A field of view of 90
  // degrees gives k = 1.
  const float k = std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2);
  float* e = m->m;
  std::memset(e, 0, sizeof(m->m));
  if (!orthographic) {
    // The aspect ratio scales the vertical axis, so the angle is the horizontal field of view.
    // Near and far must differ. With near 1 and far 101, e[10] is 1.01 and e[14] is -1.01: depth 1
    // maps to 0, and depth 101 maps to 101, which divided by w = 101 gives 1.
    e[0] = k;
    e[5] = aspect * k;
    e[10] = farZ / (farZ - nearZ);
    e[11] = 1.0f;
    e[14] = -nearZ * farZ / (farZ - nearZ);
  } else {
    // Depth from near to far maps onto 0 to 1, as the device's clipping
    // expects; w stays 1.
    e[0] = k / size;
    e[5] = aspect * k / size;
    // With the same near 1 and far 101 this is 0.01 and e[14] is -0.01, so depth 1 gives 0 and
    // depth 101 gives 1 with no division by depth.
    e[10] = 1.0f / (farZ - nearZ);
    e[14] = -nearZ / (farZ - nearZ);
    e[15] = 1.0f;
  }
  return m;
}

int DX7Device::GetDriverFlag(int id) {
  switch (id) {
    case DriverFlag::kWorkaroundA: return mFlagA;
    case DriverFlag::kOffscreenTiles: return mFlagB;
    case DriverFlag::kTextureManagement: return mTextureManagement;
    default: return 0;
  }
}

// Draws a bitmap onto the current render target. Without a source, a target or a device surface
// behind the source nothing is copied and the answer is 0; otherwise it is the answer of CopyTo.
int DX7Device::CopyBitmap(MRV2::Bitmap* source, const MRV2::BitmapRect* sourceRect, const MRV2::BitmapRect* destRect) {
  if (!source || !mRenderTarget) return 0;
  MRV2::BitmapRect from = sourceRect ? *sourceRect
                                     : MRV2::BitmapRect{0, 0, source->GetBitmapWidth(), source->GetBitmapHeight()};
  MRV2::BitmapRect to = destRect ? *destRect : MRV2::BitmapRect{0, 0, GetWidth(), GetHeight()};
  // The destination is in window coordinates and is doubled for a supersampled target, whether
  // given or default: (10, 20, 110, 70) becomes (20, 40, 220, 140). The source rectangle stays in
  // the bitmap's own pixels.
  if (Supersampled()) {
    to.left *= 2;
    to.top *= 2;
    to.right *= 2;
    to.bottom *= 2;
  }
  if (!SurfaceOf(source)) return 0;
  auto* copy = MRV2::InterfaceOf<MRV2::BitmapCopy>(source);
  if (!copy) return 0;
  return copy->CopyTo(mRenderTarget, &from, &to);
}

int DX7Device::GetRenderPass() { return mFramework->RenderPass(); }

int DX7Device::SetRenderPass(int pass) {
  // The pass also feeds Supersampled, but a viewport already set is not rescaled; it has to be set
  // again after a change that switches the doubling.
  mFramework->SetRenderPass(pass);
  return 0;
}

int DX7Device::SetPresentMode(int mode) {
  // A mode outside the range answers 1 and changes neither the member nor the framework.
  if (mode < PresentMode::kNormal || mode > PresentMode::kPreview) return 1;
  mPresentMode = mode;
  mFramework->SetPresentMode(mode);
  return 0;
}

}  // namespace VideoDX7
