// The Direct3D 7 device: states, transforms, lights, textures and draws,
// sent to an OpenGL context owned by the creating thread.
#include "platform/video/Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Platform::Video::Internal {

namespace {

// Must stay clear of the units the texture stages use, which count up from 0. Uploads can then
// bind here without upsetting the bindings that mApplied.units remembers.
constexpr int kScratchUnit = 15;  // texture unit used for uploads

// Starts at 1 because 0 stands for no device in ThreadContext::lastDevice and Program::user. It is
// atomic since devices may be made on several threads at once.
std::atomic<std::uint64_t> gNextDeviceSerial{1};

// Direct3D passes float states as the bits of a DWORD: 0x3F800000 is 1.0. The copy reads them
// without breaking the aliasing rules, as a pointer cast would.
float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// Unpacks 0xAARRGGBB into r, g, b, a order. 0x80FF4000 gives 1.0, about 0.251, 0.0 and about
// 0.502.
void ColourToFloats(D3DCOLOR c, float out[4]) {
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(c & 0xFF) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// a x b with row vectors (a applied first).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  // Both matrices are read as 16 floats in a row, so element (i, j) is at i * 4 + j. With row
  // vectors v(ab) = (va)b, which is why callers pass world before view and view before projection.
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      o[i * 4 + j] = x[i * 4 + 0] * y[0 * 4 + j] + x[i * 4 + 1] * y[1 * 4 + j] + x[i * 4 + 2] * y[2 * 4 + j] +
                     x[i * 4 + 3] * y[3 * 4 + j];
  return r;
}

// Treats the point as having w = 1, so the fourth row adds the translation. The resulting w is not
// computed, which fits view matrices but not projections.
void TransformPoint(const D3DVECTOR& p, const D3DMATRIX& m, float out[3]) {
  out[0] = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
  out[1] = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
  out[2] = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
}

// Leaves out the fourth row, since moving the camera must not turn a direction, and brings the
// result to length 1.
void TransformDirection(const D3DVECTOR& d, const D3DMATRIX& m, float out[3]) {
  out[0] = d.x * m._11 + d.y * m._21 + d.z * m._31;
  out[1] = d.x * m._12 + d.y * m._22 + d.z * m._32;
  out[2] = d.x * m._13 + d.y * m._23 + d.z * m._33;
  float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  // A direction of length zero stays zero here; dividing it would fill the uniforms with NaN.
  if (len > 0.0f)
    for (int i = 0; i < 3; ++i) out[i] /= len;
}

// The inverse of the upper 3x3 of m, row-major (zero when singular).
void Inverse3x3(const D3DMATRIX& m, float out[9]) {
  float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  // A, B and C are the cofactors of the first row with their signs in place, so they serve both
  // for the determinant and for the first column of the result.
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  // A world matrix that flattens an axis has no inverse. Zeros keep infinities out of the normal
  // matrix. A uniform scale of 1e-9 (determinant 1e-27) is still inverted, one of 1e-11 is not.
  if (std::fabs(det) < 1e-30f) {
    std::fill(out, out + 9, 0.0f);
    return;
  }
  float inv = 1.0f / det;
  // Cofactors are written transposed, so B, from row 0 and column 1, lands in out[3]. For a scale
  // of 2 on each axis, det is 8, A is 4 and out[0] becomes 0.5.
  out[0] = A * inv;
  out[1] = -(b * i - c * h) * inv;
  out[2] = (b * f - c * e) * inv;
  out[3] = B * inv;
  out[4] = (a * i - c * g) * inv;
  out[5] = -(a * f - c * d) * inv;
  out[6] = C * inv;
  out[7] = -(a * h - b * g) * inv;
  out[8] = (a * e - b * d) * inv;
}

// The default serves D3DCMP_ALWAYS and also unknown numbers, which SetRenderState stores
// unchecked: such a test passes every pixel.
GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The same state value can mean different factors on the two sides, hence dest. An unknown value
// becomes ONE as source and ZERO as destination, which writes the source colour as if blending
// were off.
GLenum BlendFactor(DWORD b, bool dest) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The two pair factors name both sides; as a destination factor each
    // means the destination half of its pair.
    case D3DBLEND_BOTHSRCALPHA: return dest ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return dest ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    default: return dest ? GL_ZERO : GL_ONE;
  }
}

// Repeating is the answer for D3DTADDRESS_WRAP and for numbers that are no address mode.
GLint WrapMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

struct StateDefault {
  DWORD state;
  DWORD value;
};

// The table has two uses: ResetDefaults copies its values, and KnownRenderState takes its rows as
// the list of states the device accepts. A state without a row is refused, so support for a new
// one starts here. Float states are given as their bits.
const StateDefault kRenderStateDefaults[] = {
    {D3DRENDERSTATE_ANTIALIAS, 0},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1},
    {D3DRENDERSTATE_ZENABLE, D3DZB_TRUE},
    {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
    {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRENDERSTATE_LINEPATTERN, 0},
    {D3DRENDERSTATE_ZWRITEENABLE, 1},
    {D3DRENDERSTATE_ALPHATESTENABLE, 0},
    {D3DRENDERSTATE_LASTPIXEL, 1},
    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
    {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
    {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRENDERSTATE_ALPHAREF, 0},
    {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRENDERSTATE_DITHERENABLE, 0},
    {D3DRENDERSTATE_ALPHABLENDENABLE, 0},
    {D3DRENDERSTATE_FOGENABLE, 0},
    {D3DRENDERSTATE_SPECULARENABLE, 0},
    {D3DRENDERSTATE_ZVISIBLE, 0},
    {D3DRENDERSTATE_STIPPLEDALPHA, 0},
    {D3DRENDERSTATE_FOGCOLOR, 0},
    {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRENDERSTATE_FOGSTART, 0x00000000u},   // 0.0f
    {D3DRENDERSTATE_FOGEND, 0x3F800000u},     // 1.0f
    {D3DRENDERSTATE_FOGDENSITY, 0x3F800000u}, // 1.0f
    {D3DRENDERSTATE_EDGEANTIALIAS, 0},
    {D3DRENDERSTATE_COLORKEYENABLE, 0},
    {D3DRENDERSTATE_ZBIAS, 0},
    {D3DRENDERSTATE_RANGEFOGENABLE, 0},
    {D3DRENDERSTATE_STENCILENABLE, 0},
    {D3DRENDERSTATE_STENCILFAIL, 1},
    {D3DRENDERSTATE_STENCILZFAIL, 1},
    {D3DRENDERSTATE_STENCILPASS, 1},
    {D3DRENDERSTATE_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRENDERSTATE_STENCILREF, 0},
    {D3DRENDERSTATE_STENCILMASK, 0xFFFFFFFFu},
    {D3DRENDERSTATE_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRENDERSTATE_CLIPPING, 1},
    {D3DRENDERSTATE_LIGHTING, 1},
    {D3DRENDERSTATE_EXTENTS, 0},
    {D3DRENDERSTATE_AMBIENT, 0},
    {D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRENDERSTATE_COLORVERTEX, 1},
    {D3DRENDERSTATE_LOCALVIEWER, 1},
    {D3DRENDERSTATE_NORMALIZENORMALS, 0},
    {D3DRENDERSTATE_COLORKEYBLENDENABLE, 0},
    {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRENDERSTATE_VERTEXBLEND, 0},
    {D3DRENDERSTATE_CLIPPLANEENABLE, 0},
};

// The eight wrap states have no row in the table and are accepted by range.
bool KnownRenderState(DWORD state) {
  if (state >= D3DRENDERSTATE_WRAP0 && state <= D3DRENDERSTATE_WRAP7) return true;
  for (const auto& d : kRenderStateDefaults)
    if (d.state == state) return true;
  return false;
}

// A colour source the vertex does not carry falls back to the material: D3DMCS_COLOR1 on a vertex
// without diffuse gives Material, so the shader is not asked to read a missing attribute.
ColorSource SourceOf(DWORD value, bool hasDiffuse, bool hasSpecular) {
  if (value == D3DMCS_COLOR1 && hasDiffuse) return ColorSource::Diffuse;
  if (value == D3DMCS_COLOR2 && hasSpecular) return ColorSource::Specular;
  return ColorSource::Material;
}

}  // namespace

// Walks the vertex elements in their fixed memory order, adding each size to offset. Position,
// normal and one texture set of two floats give offsets 0, 12 and 24 and a stride of 32. out is
// written only on success, so a refused format leaves it as it was.
bool DecodeFvf(DWORD fvf, FvfLayout* out) {
  FvfLayout l;
  if (fvf & 0xF000u) return false;
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  int offset = 0;
  if (position == D3DFVF_XYZ) {
    offset = 12;
  } else if (position == D3DFVF_XYZRHW) {
    l.rhw = true;
    offset = 16;
  } else if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
    // The blend formats are two apart: D3DFVF_XYZB1 is 6 and gives 1 weight, D3DFVF_XYZB5 is 14
    // and gives 5. The weights count towards the offsets, but SetAttributes sends only the three
    // position floats before them.
    l.weights = static_cast<int>((position - 4) / 2);
    offset = 12 + 4 * l.weights;
  } else {
    return false;
  }
  if (fvf & 1u) return false;
  if (fvf & D3DFVF_NORMAL) {
    // Vertices already in screen space are not lit, so a normal with them is refused as a
    // contradiction.
    if (l.rhw) return false;
    l.normal = true;
    l.offsetNormal = offset;
    offset += 12;
  }
  // This element carries nothing the device uses, yet its four bytes lie in the vertex. Without
  // the step the colours and coordinates after it would be read from the wrong place.
  if (fvf & D3DFVF_RESERVED1) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = true;
    l.offsetDiffuse = offset;
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = true;
    l.offsetSpecular = offset;
    offset += 4;
  }
  l.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // The count comes from a four-bit field and can be larger than the arrays of the layout, so it
  // is checked before the loop writes to them.
  if (l.texCount > kMaxTexSets) return false;
  for (int t = 0; t < l.texCount; ++t) {
    static const int sizes[4] = {2, 3, 4, 1};
    // Each set has a two-bit code from bit 16 up, and the codes are not in size order: 0 means 2
    // floats, 1 means 3, 2 means 4 and 3 means 1. Set 1 has its code in bits 18 and 19.
    l.texSize[t] = sizes[(fvf >> (16 + 2 * t)) & 3u];
    l.offsetTex[t] = offset;
    offset += 4 * l.texSize[t];
  }
  for (int t = l.texCount; t < kMaxTexSets; ++t)
    if ((fvf >> (16 + 2 * t)) & 3u) return false;  // sizes given for sets that are not there
  l.stride = offset;
  *out = l;
  return true;
}

// ---------------------------------------------------------------------------
DeviceImp::DeviceImp(DirectDrawImp* directDraw, const DeviceInfo& info)
    : mDirectDraw(directDraw), mInfo(info), mSerial(gNextDeviceSerial.fetch_add(1)) {
  // Held until the end of the destructor, since the device hands this object out in GetDirect3D.
  mDirectDraw->AddRef();
  mDesc = DescribeDevice(info);
}

DeviceImp::~DeviceImp() {
  // Comes before the target is released, so that pixels drawn into it can still be read back to
  // its memory.
  Shutdown();
  if (mTarget) mTarget->Release();
  mDirectDraw->Release();
}

HRESULT DeviceImp::Create(DirectDrawImp* directDraw, const DeviceInfo& info, SurfaceImp* target,
                          const EglBackend& backend, IDirect3DDevice7** out) {
  auto* device = new DeviceImp(directDraw, info);
  HRESULT hr = device->Init(target, backend);
  // Init may stop before there is a context or a target. The destructor copes with that: Shutdown
  // returns at once without mContext, and a null mTarget is not released. out is left untouched.
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  *out = device;
  return D3D_OK;
}

HRESULT DeviceImp::Init(SurfaceImp* target, const EglBackend& backend) {
  ShareGroup* group = ShareGroup::For(backend);
  if (group) mGL = group->ContextForThisThread();
  // A missing group, a thread without a context and a context that will not become current end
  // alike, before a GL object is made.
  if (!mGL || !mGL->MakeCurrent()) return D3DERR_INITFAILED;
  // Made only once a context is current. Shutdown takes its presence as the sign that there are GL
  // objects to give back.
  mContext = std::make_shared<ContextShared>();
  mContext->group = group;
  mContext->owner = std::this_thread::get_id();
  mContext->device = this;

  const GLFunctions& gl = GL();
  // Framebuffers are not shared between contexts, so these two belong to this thread's. The second
  // is for reading back and leaves the attachments of the drawing one alone.
  gl.glGenFramebuffers(1, &mFramebuffer);
  gl.glGenFramebuffers(1, &mReadFramebuffer);
  // One sampler per stage. Filters and wrapping then belong to the stage, as Direct3D has it, and
  // one texture can be used by two stages with different settings.
  gl.glGenSamplers(kMaxStages, mSamplers);
  // The serial is new and cannot equal lastDevice, so this call goes through TakeOverContext.
  MakeCurrent();  // binds them

  // mTarget is a plain pointer, so the device counts its own reference. SetRenderTarget or the
  // destructor gives it back.
  target->AddRef();
  mTarget = target;
  mTargetState = target->State();
  mDepthState = target->DepthState();
  // Needs mTargetState and mDepthState, which decide the first viewport and whether depth testing
  // starts on.
  ResetDefaults();
  return D3D_OK;
}

void DeviceImp::ResetDefaults() {
  for (const auto& d : kRenderStateDefaults) mRenderStates[d.state] = d.value;
  // Overrides the table's value, so a device without a depth buffer reports depth testing as off.
  mRenderStates[D3DRENDERSTATE_ZENABLE] = mDepthState ? D3DZB_TRUE : D3DZB_FALSE;
  for (int s = 0; s < kMaxStages; ++s) {
    DWORD* st = mStageStates[s];
    // Stage 0 multiplies the texture with the incoming colour and the later stages start disabled.
    // BuildKey stops at the first disabled stage, so a new device uses one stage.
    st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage 0 reads coordinate set 0, stage 1 reads set 1, and so on until the engine says
    // otherwise.
    st[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    st[D3DTSS_ADDRESS] = st[D3DTSS_ADDRESSU] = st[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    st[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    st[D3DTSS_MINFILTER] = D3DTFN_POINT;
    st[D3DTSS_MIPFILTER] = D3DTFP_NONE;
    st[D3DTSS_MAXANISOTROPY] = 1;
  }
  for (auto& w : mWorld) w = Identity();
  mView = mProjection = Identity();
  for (auto& t : mTexture) t = Identity();
  mViewport = {0, 0, mTargetState->width, mTargetState->height, 0.0f, 1.0f};
}

void DeviceImp::Shutdown() {
  // Without mContext either Init did not get that far or the device was shut down already.
  if (!mContext) return;
  // Decides between two ways of ending: the owner can read pixels back and delete objects itself,
  // while another thread can only hand names over.
  bool owner = OnOwnerThread();
  if (owner) {
    MakeCurrent();
    // Pixels drawn by this device survive it: they go back to memory.
    for (const auto& weak : mDrawnSurfaces) {
      if (auto s = weak.lock()) {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Reads the pixels while the surface's mutex is held, as ReadBackLocked expects.
        if (s->gpuDirty) ReadBackLocked(*s);
      }
    }
  } else {
    for (const auto& weak : mDrawnSurfaces) {
      if (auto s = weak.lock()) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->gpuDirty = false;  // drawn pixels cannot be read on this thread
      }
    }
  }
  // The context and its group outlive the device: everything it made goes
  // to the group for deletion (at once on this thread, else by the next
  // thread drawing with the group).
  ShareGroup& group = mGL->Group();
  std::vector<GLuint> textures, renderbuffers;
  {
    // Emptying the lists and marking the context dead happen under one lock, so the names waiting
    // here are taken once and a thread holding the lock sees either a live device or a dead one,
    // not a mixture.
    std::lock_guard<std::mutex> lock(mContext->mutex);
    mContext->alive = false;
    mContext->device = nullptr;
    textures.swap(mContext->deadTextures);
    renderbuffers.swap(mContext->deadRenderbuffers);
  }
  // The samplers live in the share group too, so they take the same way out as textures and
  // renderbuffers.
  group.Discard(textures, renderbuffers, std::vector<GLuint>(mSamplers, mSamplers + kMaxStages));
  for (const auto& weak : mOwnedSurfaces) {
    if (auto s = weak.lock()) {
      std::lock_guard<std::mutex> lock(s->mutex);
      // A surface noted here may have moved to another device since. Its glContext then points
      // elsewhere and its objects are left to that device.
      if (s->glContext.lock() == mContext) s->DropGLObjectsLocked();
    }
  }
  if (owner) {
    // Framebuffers belong to the thread's context, which only this thread
    // may make current. A device released on another thread leaves its two,
    // and what they hold, for the life of the process: the driver keeps
    // framebuffers with the share group, past the context's end. The
    // programs release every device on its own thread.
    const GLFunctions& gl = GL();
    gl.glDeleteFramebuffers(1, &mFramebuffer);
    gl.glDeleteFramebuffers(1, &mReadFramebuffer);
    // Deletes at once what was just handed over, while this thread's context is still current.
    group.CollectGarbage();
    if (mGL->lastDevice == mSerial) mGL->lastDevice = 0;
  }
  // Letting go of mContext also makes a second Shutdown return at its first test.
  mContext.reset();
  mGL.reset();
}

// The way into GL for methods that touch it. The order matters: the context must be current before
// TakeOverContext sends state, and names are deleted only once this device's state is in place.
// The atomic flag spares the usual draw a lock.
void DeviceImp::MakeCurrent() {
  mGL->MakeCurrent();
  if (mGL->lastDevice != mSerial) TakeOverContext();
  if (mContext->hasGarbage.load()) CollectGarbage();
}

void DeviceImp::TakeOverContext() {
  // Another device of this thread drew last: the context's bindings and
  // switches are its, so everything is sent again.
  mGL->lastDevice = mSerial;
  const GLFunctions& gl = GL();
  // PrepareTarget attaches to whatever framebuffer is bound for drawing and does not bind one
  // itself, so this binding has to hold for as long as the device owns the context.
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFramebuffer);
  for (int i = 0; i < kMaxStages; ++i) gl.glBindSampler(static_cast<GLuint>(i), mSamplers[i]);
  // SetAttributes switches only the arrays that differ from mApplied.enabledAttribs. Arrays
  // another device left on would not show in the fresh record, so the real switches are brought in
  // line first.
  for (int i = 0; i < 16; ++i) gl.glDisableVertexAttribArray(static_cast<GLuint>(i));
  mApplied = Applied{};
  mLastProgram = nullptr;
}

void DeviceImp::NoteOwned(SurfaceState& state) {
  // Surfaces that no longer exist are dropped whenever one is added, so the list does not grow
  // with each texture a long session loads and frees.
  mOwnedSurfaces.erase(std::remove_if(mOwnedSurfaces.begin(), mOwnedSurfaces.end(),
                                      [](const auto& w) { return w.expired(); }),
                       mOwnedSurfaces.end());
  mOwnedSurfaces.push_back(state.weak_from_this());
}

void DeviceImp::CollectGarbage() {
  std::vector<GLuint> textures, renderbuffers;
  {
    // The names are swapped out under the lock and deleted after it. The flag is cleared under the
    // same lock, so it cannot wipe out the notice of a name added later.
    std::lock_guard<std::mutex> lock(mContext->mutex);
    textures.swap(mContext->deadTextures);
    renderbuffers.swap(mContext->deadRenderbuffers);
    mContext->hasGarbage.store(false);
  }
  if (textures.empty() && renderbuffers.empty()) return;
  const GLFunctions& gl = GL();
  if (!textures.empty()) gl.glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  if (!renderbuffers.empty())
    gl.glDeleteRenderbuffers(static_cast<GLsizei>(renderbuffers.size()), renderbuffers.data());
  // Deleted names may come back for new objects: forget what is bound.
  mAttachedColour = mAttachedDepth = 0;
  // Suppose texture 7 is deleted and a new texture gets the name 7. With 7 still recorded for a
  // unit, Draw would skip the bind and the unit would not show the new texture.
  for (auto& unit : mApplied.units) unit = 0;
}

ULONG DeviceImp::Release() {
  // The count is kept in a local because the object is gone after the delete. The last release
  // runs the destructor, and with it Shutdown, on the releasing thread.
  ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT DeviceImp::QueryInterface(REFIID, void** out) {
  // Clears out before refusing, so a caller that overlooks the result finds null and not an old
  // pointer.
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT DeviceImp::GetCaps(D3DDEVICEDESC7* desc) {
  // Device state has no lock of its own; what protects it is that calls from other threads are
  // turned away here, before they read or change a member. The other state and drawing calls start
  // the same way.
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = mDesc;
  return D3D_OK;
}

HRESULT DeviceImp::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!callback) return DDERR_INVALIDPARAMS;
  // The loop variable is a copy, so a callback that writes to its format changes neither mInfo nor
  // the next format. A cancelled enumeration still counts as a success.
  for (DDPIXELFORMAT format : mInfo.textureFormats)
    if (callback(&format, context) == D3DENUMRET_CANCEL) break;
  return D3D_OK;
}

HRESULT DeviceImp::BeginScene() {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  // Scenes do not nest. The flag is what Draw checks; Clear works outside a scene as well.
  if (mInScene) return D3DERR_SCENE_IN_SCENE;
  mInScene = true;
  return D3D_OK;
}

HRESULT DeviceImp::EndScene() {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!mInScene) return D3DERR_SCENE_NOT_IN_SCENE;
  mInScene = false;
  // A flush acts on the current context, so this one is made current first. The flush hands the
  // commands to the driver without waiting for them to finish.
  MakeCurrent();
  GL().glFlush();
  return D3D_OK;
}

HRESULT DeviceImp::GetDirect3D(IDirect3D7** out) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = mDirectDraw->Direct3D();
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceImp::SetRenderTarget(IDirectDrawSurface7* surface, DWORD) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  SurfaceImp* target = AsSurface(surface);
  if (!target) return DDERR_INVALIDPARAMS;
  const auto& state = target->State();
  // A target is a plain surface or the top level of a texture, with at least two bytes per pixel.
  // All checks come before the first change, so a refused call leaves the old target in place.
  if ((state->kind != SurfaceKind::Plain && state->kind != SurfaceKind::Texture) || state->level != 0 ||
      state->layout.bytes < 2)
    return DDERR_INVALIDPIXELFORMAT;
  std::shared_ptr<SurfaceState> depth = target->DepthState();
  // The depth buffer may be larger than the target but not smaller: a 640 x 480 depth buffer with
  // an 800 x 600 target is refused.
  if (depth && (depth->width < state->width || depth->height < state->height)) return DDERR_INVALIDPARAMS;
  // The new reference is taken before the old one is released. Setting the same target again could
  // otherwise destroy it in between.
  target->AddRef();
  if (mTarget) mTarget->Release();
  mTarget = target;
  mTargetState = state;
  mDepthState = depth;
  // Has the next MarkTargetDrawn enter this surface in the list Shutdown reads back. The GL
  // attachment itself changes in PrepareTarget at the next draw or clear.
  mTargetChanged = true;
  mViewport = {0, 0, state->width, state->height, 0.0f, 1.0f};
  // The viewport was just reset to the whole target, and the pixel offset and viewport uniforms in
  // this group are computed from its size.
  Bump(kGroupTransform);
  return D3D_OK;
}

HRESULT DeviceImp::GetRenderTarget(IDirectDrawSurface7** out) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!out) return DDERR_INVALIDPARAMS;
  mTarget->AddRef();
  *out = mTarget;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Surfaces on the GL side.

void DeviceImp::Upload(SurfaceState& top, int level, SurfaceState& data) {
  // Sends one level into the texture bound on the active unit, so the caller binds it first and
  // holds the mutex of data. The format comes from top, since all levels share it; size and pixels
  // come from data. mConvert is kept between calls to save allocations.
  const GLFunctions& gl = GL();
  const GLPixelFormat& f = top.glFormat;
  int w = static_cast<int>(data.width), h = static_cast<int>(data.height);
  if (f.pinnedAlpha) {
    // The unused top byte of each word becomes an alpha of 1.
    mConvert.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = data.pixels.get() + static_cast<size_t>(y) * data.pitch;
      std::uint32_t* out = &mConvert[static_cast<size_t>(y) * w];
      std::memcpy(out, row, static_cast<size_t>(w) * 4);
      // 0x00336699 becomes 0xFF336699. The work is done on the copy, so the engine's own memory
      // keeps its top byte.
      for (int x = 0; x < w; ++x) out[x] |= 0xFF000000u;
    }
    gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, f.format, f.type, mConvert.data());
    return;
  }
  if (f.direct) {
    // GL is told no pitch here, so the rows in memory must already have the spacing that the
    // context's unpack settings imply.
    gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, f.format, f.type, data.pixels.get());
    return;
  }
  // Formats GL does not take directly are widened pixel by pixel to 0xAARRGGBB words, which is
  // what GL_BGRA with the reversed 8888 type describes.
  mConvert.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = data.pixels.get() + static_cast<size_t>(y) * data.pitch;
    for (int x = 0; x < w; ++x)
      mConvert[static_cast<size_t>(y) * w + x] = DecodeArgb(data.layout, ReadRaw(row + x * data.layout.bytes,
                                                                                  data.layout.bytes));
  }
  gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mConvert.data());
}

HRESULT DeviceImp::EnsureTextureLocked(SurfaceState& state, GLuint* texture, std::uint64_t* skippedTop) {
  const GLFunctions& gl = GL();
  if (skippedTop) *skippedTop = 0;
  // GL objects made for another device, or for one that has ended, are not used here. They are
  // dropped, and the steps below build new ones.
  if (state.glContext.lock() != mContext) state.DropGLObjectsLocked();
  int levels = state.LevelCount();
  if (!state.texture) {
    gl.glGenTextures(1, &state.texture);
    state.glContext = mContext;
    NoteOwned(state);
    state.glAllocated = false;
    // Version 0 stands for never sent, so each level is due for upload once the storage exists.
    state.uploadedVersions.assign(static_cast<size_t>(levels), 0);
  }
  // The scratch unit gets the texture only when something is sent to it:
  // a bind changes the context's texture state, which every later draw
  // would check again.
  bool bound = false;
  auto bind = [&] {
    if (bound) return;
    // The active unit stays on the scratch one afterwards. Draw selects its own unit before it
    // binds, so this does no harm there.
    gl.glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    gl.glBindTexture(GL_TEXTURE_2D, state.texture);
    bound = true;
  };
  if (!state.glAllocated) {
    bind();
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL expects a chain down to 1 x 1 unless told where it ends. A 256 x 256 texture with 3
    // levels gets a maximum of 2; without this it would be incomplete and could not be sampled
    // with mipmaps.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // Sampling then returns an alpha of 1, whatever the stored texel has there.
    if (state.glFormat.opaque) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    for (int l = 0; l < levels; ++l) {
      SurfaceState* level = state.Level(l);
      // The null pointer reserves storage without filling it. Pixels follow in the loop below,
      // which also handles later changes.
      gl.glTexImage2D(GL_TEXTURE_2D, l, static_cast<GLint>(state.glFormat.internalFormat),
                      static_cast<GLsizei>(level->width), static_cast<GLsizei>(level->height), 0,
                      state.glFormat.direct ? state.glFormat.format : GL_BGRA,
                      state.glFormat.direct ? state.glFormat.type : GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    }
    // One check after the loop covers all levels. On an error the half-made texture is dropped, so
    // the next use starts again from nothing.
    if (gl.glGetError() != GL_NO_ERROR) {
      state.DropGLObjectsLocked();
      return DDERR_OUTOFVIDEOMEMORY;
    }
    state.glAllocated = true;
  }
  for (int l = 0; l < levels; ++l) {
    if (l == 0) {
      // Memory is sent only when it is newer than the texture. While gpuDirty is set the newest
      // pixels are in GL and an upload would destroy them; while the surface is locked the engine
      // may still be writing.
      if (state.uploadedVersions[0] != state.version && !state.gpuDirty && !state.locked) {
        // A skipped version is marked sent only once its pixels were
        // overwritten: the overwrite may still fail to happen.
        if (skippedTop) {
          *skippedTop = state.version;
        } else {
          bind();
          Upload(state, 0, state);
          state.uploadedVersions[0] = state.version;
        }
      }
      continue;
    }
    SurfaceState& level = *state.Level(l);
    // Smaller levels have a mutex of their own, taken while the caller holds the top level's. Code
    // that needs both must keep this order or risk a deadlock. There is no gpuDirty test because
    // SetRenderTarget accepts top levels only.
    std::lock_guard<std::mutex> lock(level.mutex);
    if (state.uploadedVersions[static_cast<size_t>(l)] != level.version && !level.locked) {
      bind();
      Upload(state, l, level);
      state.uploadedVersions[static_cast<size_t>(l)] = level.version;
    }
  }
  *texture = state.texture;
  return DD_OK;
}

// Expects the mutex of state to be held and the context to be current. Depth values are not copied
// from memory: the storage starts undefined and gets its content from clears and draws.
HRESULT DeviceImp::EnsureDepthLocked(SurfaceState& state, GLuint* renderbuffer) {
  const GLFunctions& gl = GL();
  if (state.glContext.lock() != mContext) state.DropGLObjectsLocked();
  if (!state.renderbuffer) {
    gl.glGenRenderbuffers(1, &state.renderbuffer);
    state.glContext = mContext;
    NoteOwned(state);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, state.renderbuffer);
    // A 16-bit buffer gets 16 bits, and one of 24 or 32 bits gets 24. Neither format has stencil
    // bits, which agrees with Clear refusing a stencil clear.
    GLenum format = state.format.dwZBufferBitDepth <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
    gl.glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(state.width),
                             static_cast<GLsizei>(state.height));
    // Unbound at once: the driver never lets go of the renderbuffer a
    // context has bound when the context ends. Were this one still bound
    // here when another thread's context deletes it (a dead device's, from
    // the group's list), it would be lost with its storage.
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
      state.DropGLObjectsLocked();
      return DDERR_OUTOFVIDEOMEMORY;
    }
  }
  *renderbuffer = state.renderbuffer;
  return DD_OK;
}

// Readies the framebuffer for a draw or a clear. With replacedVersion the caller promises to
// overwrite the whole target, and the upload of its memory pixels is left out; a null pointer has
// them sent first.
HRESULT DeviceImp::PrepareTarget(std::uint64_t* replacedVersion) {
  const GLFunctions& gl = GL();
  GLuint colour = 0, depth = 0;
  {
    std::lock_guard<std::mutex> lock(mTargetState->mutex);
    // The engine holds a pointer to the pixels of a locked surface, so drawing into it is refused.
    if (mTargetState->locked) return DDERR_SURFACEBUSY;
    HRESULT hr = EnsureTextureLocked(*mTargetState, &colour, replacedVersion);
    if (FAILED(hr)) return hr;
  }
  if (mDepthState) {
    // The target's mutex was released above, so the two are not held at the same time and their
    // order cannot cause a deadlock.
    std::lock_guard<std::mutex> lock(mDepthState->mutex);
    HRESULT hr = EnsureDepthLocked(*mDepthState, &depth);
    if (FAILED(hr)) return hr;
  }
  // Attaching and checking a framebuffer costs time, so it is done only when a name changed.
  // Without a depth buffer depth is 0, which detaches the previous one.
  if (colour != mAttachedColour || depth != mAttachedDepth) {
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    mAttachedColour = colour;
    mAttachedDepth = depth;
    if (gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // Zero differs from the name of a real texture, so the next call attaches and checks again
      // and does not take the failed attachment for a good one.
      mAttachedColour = mAttachedDepth = 0;
      return DDERR_INVALIDPIXELFORMAT;
    }
  }
  return DD_OK;
}

void DeviceImp::MarkTargetDrawn(std::uint64_t replacedVersion) {
  {
    std::lock_guard<std::mutex> lock(mTargetState->mutex);
    // Say memory is at version 5 and the texture got version 3 before a clear of the whole target.
    // Recording 5 here keeps a later EnsureTextureLocked from sending memory that the clear made
    // obsolete.
    SurfaceState& target = *mTargetState;
    // The texture drawn into is still the target's (nothing dropped it
    // meanwhile): the memory copy it replaced counts as sent.
    if (replacedVersion && target.texture == mAttachedColour && !target.uploadedVersions.empty() &&
        target.uploadedVersions[0] < replacedVersion && target.glContext.lock() == mContext)
      target.uploadedVersions[0] = replacedVersion;
    // From here on the texture is newer than memory: uploads of the top level stop until
    // ReadBackLocked has copied the pixels back.
    target.gpuDirty = true;
  }
  // The list needs a look only after the target changed, so the many draws into one target skip
  // the search. Its entries are weak and do not keep a surface alive.
  if (mTargetChanged) {
    mTargetChanged = false;
    mDrawnSurfaces.erase(std::remove_if(mDrawnSurfaces.begin(), mDrawnSurfaces.end(),
                                        [](const auto& w) { return w.expired(); }),
                         mDrawnSurfaces.end());
    bool known = false;
    for (const auto& w : mDrawnSurfaces)
      if (w.lock() == mTargetState) known = true;
    if (!known) mDrawnSurfaces.push_back(mTargetState);
  }
}

// Copies drawn pixels to the surface's memory. The caller holds the mutex of state and runs on the
// owner thread, because MakeCurrent binds the thread's context.
HRESULT DeviceImp::ReadBackLocked(SurfaceState& state) {
  const GLFunctions& gl = GL();
  MakeCurrent();
  // Without a texture of this device or without memory there is nothing to copy. The flag is
  // cleared even so, and the call counts as a success.
  if (state.glContext.lock() != mContext || !state.texture || !state.pixels) {
    state.gpuDirty = false;
    return DD_OK;
  }
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
  gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, state.texture, 0);
  gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
  int w = static_cast<int>(state.width), h = static_cast<int>(state.height);
  if (state.glFormat.direct) {
    gl.glReadPixels(0, 0, w, h, state.glFormat.format, state.glFormat.type, state.pixels.get());
  } else {
    mConvert.resize(static_cast<size_t>(w) * h);
    gl.glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mConvert.data());
    // Turns the 32-bit words back into the surface's own layout, the reverse of the last part of
    // Upload. Rows are not flipped, since the device draws with GL rows in surface order.
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = state.pixels.get() + static_cast<size_t>(y) * state.pitch;
      for (int x = 0; x < w; ++x)
        WriteRaw(row + x * state.layout.bytes, state.layout.bytes,
                 EncodeArgb(state.layout, mConvert[static_cast<size_t>(y) * w + x]));
    }
  }
  // A texture still attached to a framebuffer can keep its storage after its name is deleted, so
  // it is detached as soon as the pixels are read.
  gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  state.gpuDirty = false;
  return DD_OK;
}

// ---------------------------------------------------------------------------
// States.

HRESULT DeviceImp::Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  // At least one flag is needed, and a bit outside the three known ones is refused.
  if (!flags || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return DDERR_INVALIDPARAMS;
  if (flags & D3DCLEAR_STENCIL) return D3DERR_STENCILBUFFER_NOTPRESENT;
  if ((flags & D3DCLEAR_ZBUFFER) && !mDepthState) return D3DERR_ZBUFFER_NOTPRESENT;
  if (count && !rects) return DDERR_INVALIDPARAMS;
  // Edges are signed because a rectangle may start left of or above the target. A negative edge
  // then loses to the viewport's edge in the max below.
  const LONG vx = static_cast<LONG>(mViewport.dwX), vy = static_cast<LONG>(mViewport.dwY);
  const LONG vr = vx + static_cast<LONG>(mViewport.dwWidth), vb = vy + static_cast<LONG>(mViewport.dwHeight);
  D3DRECT whole = {vx, vy, vr, vb};
  // No rectangles means the whole viewport, handled as a list of one so that a single loop serves
  // both cases.
  DWORD n = count ? count : 1;
  const D3DRECT* list = count ? rects : &whole;
  // A colour clear of one rectangle holding the whole target replaces
  // every pixel: what the target holds in memory need not be sent first.
  bool replaced = false;
  // For a 640 x 480 target, one rectangle from 0, 0 to 640, 480 counts as replacing it, but not
  // with a viewport 320 wide, since the clear is cut to that. Two halves do not count either: a
  // single rectangle must cover everything.
  for (DWORD i = 0; i < n && (flags & D3DCLEAR_TARGET); ++i)
    replaced = replaced || (std::max(list[i].x1, vx) <= 0 && std::max(list[i].y1, vy) <= 0 &&
                            std::min(list[i].x2, vr) >= static_cast<LONG>(mTargetState->width) &&
                            std::min(list[i].y2, vb) >= static_cast<LONG>(mTargetState->height));
  MakeCurrent();
  std::uint64_t replacedVersion = 0;
  HRESULT hr = PrepareTarget(replaced ? &replacedVersion : nullptr);
  if (FAILED(hr)) return hr;
  const GLFunctions& gl = GL();
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColourToFloats(colour, c);
    // A format without real alpha must read as opaque, so the alpha in the clear colour is
    // ignored.
    if (mTargetState->glFormat.pinnedAlpha) c[3] = 1.0f;
    ApplyColourMask(true);  // draws into an earlier target may have masked alpha
    gl.glClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    gl.glClearDepth(std::clamp(z, 0.0f, 1.0f));
    // glClear respects the depth mask. A draw with z writes off would otherwise turn the clear
    // into nothing. The record is updated too, so ApplyFixedState switches the mask off again when
    // the state asks for it.
    if (mApplied.depthMask != 1) {
      gl.glDepthMask(GL_TRUE);
      mApplied.depthMask = 1;
    }
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  for (DWORD i = 0; i < n; ++i) {
    LONG l = std::max(list[i].x1, vx), t = std::max(list[i].y1, vy);
    LONG r = std::min(list[i].x2, vr), b = std::min(list[i].y2, vb);
    // Nothing is left after cutting to the viewport. A negative width would also be an error for
    // glScissor.
    if (r <= l || b <= t) continue;
    // The scissor is what limits glClear; the viewport does not. Since GL rows follow surface
    // rows, the top edge goes in without a flip.
    gl.glScissor(l, t, r - l, b - t);
    gl.glClear(mask);
  }
  mApplied.scissor[0] = -1;  // the draw scissor is set again before the next draw
  // A clear of depth alone leaves the colour pixels as they were, so memory stays valid.
  if (flags & D3DCLEAR_TARGET) MarkTargetDrawn(replacedVersion);
  return D3D_OK;
}

HRESULT DeviceImp::SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (type) {
    // Matrices are stored as given, and the group's generation is raised. Products are worked out
    // in UploadUniforms, so several changes between two draws cost one computation.
    case D3DTRANSFORMSTATE_WORLD: mWorld[0] = *matrix; Bump(kGroupTransform); break;
    case D3DTRANSFORMSTATE_VIEW:
      if (std::memcmp(&mView, matrix, sizeof(mView)) == 0) break;  // lights stay where they are
      mView = *matrix;
      Bump(kGroupTransform);
      // Light positions and directions are sent in view space, so a new view matrix makes them
      // stale as well.
      Bump(kGroupLighting);
      break;
    case D3DTRANSFORMSTATE_PROJECTION: mProjection = *matrix; Bump(kGroupTransform); break;
    case D3DTRANSFORMSTATE_WORLD1:
    case D3DTRANSFORMSTATE_WORLD2:
    // Kept for GetTransform alone: the uniforms are built from mWorld[0], so no generation needs
    // raising.
    case D3DTRANSFORMSTATE_WORLD3: mWorld[type - D3DTRANSFORMSTATE_WORLD1 + 1] = *matrix; break;
    default:
      if (type >= D3DTRANSFORMSTATE_TEXTURE0 && type <= D3DTRANSFORMSTATE_TEXTURE7) {
        mTexture[type - D3DTRANSFORMSTATE_TEXTURE0] = *matrix;
        Bump(kGroupTexMatrix);
        break;
      }
      return DDERR_INVALIDPARAMS;
  }
  return D3D_OK;
}

HRESULT DeviceImp::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (type) {
    case D3DTRANSFORMSTATE_WORLD: *matrix = mWorld[0]; break;
    case D3DTRANSFORMSTATE_VIEW: *matrix = mView; break;
    case D3DTRANSFORMSTATE_PROJECTION: *matrix = mProjection; break;
    case D3DTRANSFORMSTATE_WORLD1:
    case D3DTRANSFORMSTATE_WORLD2:
    case D3DTRANSFORMSTATE_WORLD3: *matrix = mWorld[type - D3DTRANSFORMSTATE_WORLD1 + 1]; break;
    default:
      if (type >= D3DTRANSFORMSTATE_TEXTURE0 && type <= D3DTRANSFORMSTATE_TEXTURE7) {
        *matrix = mTexture[type - D3DTRANSFORMSTATE_TEXTURE0];
        break;
      }
      return DDERR_INVALIDPARAMS;
  }
  return D3D_OK;
}

HRESULT DeviceImp::SetViewport(D3DVIEWPORT7* viewport) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!viewport || viewport->dwWidth == 0 || viewport->dwHeight == 0) return DDERR_INVALIDPARAMS;
  // Added in 64 bits, because in 32 bits an x of 0xFFFFFFFF and a width of 2 would wrap round to 1
  // and pass the check.
  std::uint64_t right = std::uint64_t{viewport->dwX} + viewport->dwWidth;
  std::uint64_t bottom = std::uint64_t{viewport->dwY} + viewport->dwHeight;
  if (right > mTargetState->width || bottom > mTargetState->height) return DDERR_INVALIDPARAMS;
  // Written as the negation of what is allowed, so that a NaN, which fails every comparison, is
  // refused too. Equal depths are allowed, and UploadUniforms handles the zero range.
  if (!(viewport->dvMinZ >= 0.0f && viewport->dvMaxZ <= 1.0f && viewport->dvMinZ <= viewport->dvMaxZ))
    return DDERR_INVALIDPARAMS;
  mViewport = *viewport;
  Bump(kGroupTransform);
  return D3D_OK;
}

HRESULT DeviceImp::GetViewport(D3DVIEWPORT7* viewport) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = mViewport;
  return D3D_OK;
}

HRESULT DeviceImp::SetMaterial(D3DMATERIAL7* material) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!material) return DDERR_INVALIDPARAMS;
  // The same material again (one per mesh drawn) leaves the uniforms as sent.
  if (std::memcmp(&mMaterial, material, sizeof(mMaterial)) == 0) return D3D_OK;
  mMaterial = *material;
  // Material colours share the lighting group with the lights, so a change of either sends both
  // again.
  Bump(kGroupLighting);
  return D3D_OK;
}

HRESULT DeviceImp::GetMaterial(D3DMATERIAL7* material) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!material) return DDERR_INVALIDPARAMS;
  *material = mMaterial;
  return D3D_OK;
}

HRESULT DeviceImp::SetLight(DWORD index, D3DLIGHT7* light) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!light || light->dltType < D3DLIGHT_POINT || light->dltType > D3DLIGHT_DIRECTIONAL) return DDERR_INVALIDPARAMS;
  // The negated form refuses a NaN range as well as a negative one.
  if (!(light->dvRange >= 0.0f)) return DDERR_INVALIDPARAMS;
  // The limit applies to new indices only; a light already in the table can be replaced when it is
  // full.
  if (mLights.find(index) == mLights.end() && mLights.size() >= 4096) return DDERR_OUTOFMEMORY;  // a sane limit
  // Only the light data is written, so a light that is on stays on with its new values.
  mLights[index].light = *light;
  mActiveLightsStale = true;
  Bump(kGroupLighting);
  return D3D_OK;
}

HRESULT DeviceImp::GetLight(DWORD index, D3DLIGHT7* light) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  auto it = mLights.find(index);
  if (!light || it == mLights.end()) return DDERR_INVALIDPARAMS;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT DeviceImp::LightEnable(DWORD index, BOOL enable) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  auto it = mLights.find(index);
  if (it == mLights.end()) {
    // Turning off a light that was not defined has nothing to do and makes no entry. Turning one
    // on creates it with default values.
    if (!enable) return D3D_OK;
    if (mLights.size() >= 4096) return DDERR_OUTOFMEMORY;
    LightSlot slot;  // a white directional light along +z
    slot.light.dltType = D3DLIGHT_DIRECTIONAL;
    slot.light.dcvDiffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.light.dvDirection = {0.0f, 0.0f, 1.0f};
    it = mLights.emplace(index, slot).first;
  }
  // The count is taken only when a light goes from off to on. Enabling one that is on already
  // succeeds even at the limit.
  if (enable && !it->second.enabled) {
    int active = 0;
    for (const auto& l : mLights) active += l.second.enabled ? 1 : 0;
    if (active >= kMaxLights) return D3DERR_LIGHT_SET_FAILED;
  }
  it->second.enabled = enable != 0;
  mActiveLightsStale = true;
  Bump(kGroupLighting);
  return D3D_OK;
}

HRESULT DeviceImp::GetLightEnable(DWORD index, BOOL* enabled) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  auto it = mLights.find(index);
  if (!enabled || it == mLights.end()) return DDERR_INVALIDPARAMS;
  *enabled = it->second.enabled ? 1 : 0;
  return D3D_OK;
}

int DeviceImp::ActiveLights() {
  if (mActiveLightsStale) {
    // Slots of a map keep their place, so the list holds until lights change.
    mActiveLightCount = 0;
    // The order is that of the map, and nothing else may depend on it. What matters is that
    // BuildKey and UploadUniforms both take it from this list, so type i in the shader key and
    // element i of the light uniforms are the same light.
    for (const auto& l : mLights)
      if (l.second.enabled && mActiveLightCount < kMaxLights) mActiveLights[mActiveLightCount++] = &l.second;
    mActiveLightsStale = false;
  }
  return mActiveLightCount;
}

HRESULT DeviceImp::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  // The bound of 256 protects the array of states, and the second test refuses numbers without a
  // meaning here. The value itself is stored unchecked; code that reads it has a fallback for odd
  // ones.
  if (state >= 256 || !KnownRenderState(state)) return DDERR_INVALIDPARAMS;
  mRenderStates[state] = value;
  // Only states that end up in uniforms raise a generation. The others are read afresh for each
  // draw by BuildKey and ApplyFixedState.
  switch (state) {
    case D3DRENDERSTATE_AMBIENT: Bump(kGroupLighting); break;
    case D3DRENDERSTATE_FOGCOLOR:
    case D3DRENDERSTATE_FOGSTART:
    case D3DRENDERSTATE_FOGEND:
    case D3DRENDERSTATE_FOGDENSITY: Bump(kGroupFog); break;
    case D3DRENDERSTATE_TEXTUREFACTOR:
    case D3DRENDERSTATE_ALPHAREF: Bump(kGroupMisc); break;
    default: break;
  }
  return D3D_OK;
}

HRESULT DeviceImp::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!value || state >= 256 || !KnownRenderState(state)) return DDERR_INVALIDPARAMS;
  *value = mRenderStates[state];
  return D3D_OK;
}

HRESULT DeviceImp::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  // stage and state both index mStageStates, so they are checked before use. Values are not:
  // BuildKey and ApplySampler sort out unusable ones.
  if (stage >= kMaxStages || state < D3DTSS_COLOROP || state > D3DTSS_TEXTURETRANSFORMFLAGS)
    return DDERR_INVALIDPARAMS;
  mStageStates[stage][state] = value;
  // D3DTSS_ADDRESS is a shorthand for both directions. The call made last wins: setting U
  // afterwards changes that direction alone.
  if (state == D3DTSS_ADDRESS) mStageStates[stage][D3DTSS_ADDRESSU] = mStageStates[stage][D3DTSS_ADDRESSV] = value;
  return D3D_OK;
}

// D3DTSS_ADDRESS reads back the value last set through it, even if U or V were changed separately
// since.
HRESULT DeviceImp::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!value || stage >= kMaxStages || state < D3DTSS_COLOROP || state > D3DTSS_TEXTURETRANSFORMFLAGS)
    return DDERR_INVALIDPARAMS;
  *value = mStageStates[stage][state];
  return D3D_OK;
}

HRESULT DeviceImp::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (stage >= kMaxStages) return DDERR_INVALIDPARAMS;
  if (!texture) {
    mTextures[stage].reset();
    return D3D_OK;
  }
  SurfaceImp* surface = AsSurface(texture);
  if (!surface || surface->State()->kind != SurfaceKind::Texture || surface->State()->level != 0)
    return DDERR_INVALIDPARAMS;
  // The device keeps a weak link, not a reference. A texture the engine has released simply drops
  // out of its stage at the next draw. GL work also waits until then.
  mTextures[stage] = surface->State();
  return D3D_OK;
}

HRESULT DeviceImp::GetTexture(DWORD stage, IDirectDrawSurface7** out) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  if (!out || stage >= kMaxStages) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The surface object may be on its way out while its state still exists. TryAddRef hands it out
  // only if it can still be referenced; otherwise the caller gets D3D_OK with a null pointer, as
  // for an empty stage.
  if (auto state = mTextures[stage].lock()) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->com && state->com->TryAddRef()) *out = state->com;
  }
  return D3D_OK;
}

HRESULT DeviceImp::PreLoad(IDirectDrawSurface7* texture) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  SurfaceImp* surface = AsSurface(texture);
  if (!surface || surface->State()->kind != SurfaceKind::Texture || surface->State()->level != 0)
    return DDERR_INVALIDPARAMS;
  // Sends the pixels now, so the first draw with the texture does not have to. The name is not
  // kept: Draw asks again and finds the versions equal.
  MakeCurrent();
  GLuint name = 0;
  std::lock_guard<std::mutex> lock(surface->State()->mutex);
  return EnsureTextureLocked(*surface->State(), &name);
}

// ---------------------------------------------------------------------------
// Drawing.

void DeviceImp::BuildKey(const FvfLayout& layout, ShaderKey* key, std::shared_ptr<SurfaceState>* textures) {
  // Clears fields that the branches below may leave alone. States without effect, such as light
  // settings with lighting off, then do not lead to different keys and needless programs.
  std::memset(key, 0, sizeof(ShaderKey));
  const DWORD* rs = mRenderStates;
  ShaderKey& k = *key;
  k.pretransformed = layout.rhw;
  k.hasNormal = layout.normal && !layout.rhw;
  k.hasDiffuse = layout.diffuse;
  k.hasSpecular = layout.specular;
  k.texSetCount = static_cast<std::uint8_t>(layout.texCount);
  for (int t = 0; t < layout.texCount; ++t) k.texSetSize[t] = static_cast<std::uint8_t>(layout.texSize[t]);
  // Vertices in screen space arrive with their final colours, so lighting is off for them whatever
  // the state says.
  k.lighting = rs[D3DRENDERSTATE_LIGHTING] != 0 && !layout.rhw;
  k.specular = rs[D3DRENDERSTATE_SPECULARENABLE] != 0;
  if (k.lighting) {
    k.localViewer = rs[D3DRENDERSTATE_LOCALVIEWER] != 0;
    k.normalize = rs[D3DRENDERSTATE_NORMALIZENORMALS] != 0;
    if (rs[D3DRENDERSTATE_COLORVERTEX]) {
      k.diffuseSource = SourceOf(rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE], layout.diffuse, layout.specular);
      k.ambientSource = SourceOf(rs[D3DRENDERSTATE_AMBIENTMATERIALSOURCE], layout.diffuse, layout.specular);
      k.specularSource = SourceOf(rs[D3DRENDERSTATE_SPECULARMATERIALSOURCE], layout.diffuse, layout.specular);
      k.emissiveSource = SourceOf(rs[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE], layout.diffuse, layout.specular);
    }
    const int lights = ActiveLights();
    k.lightCount = static_cast<std::uint8_t>(lights);
    // The light types are part of the key, so changing a point light to a spot light picks another
    // program, while moving it only changes uniforms.
    for (int i = 0; i < lights; ++i) k.lightTypes[i] = static_cast<std::uint8_t>(mActiveLights[i]->light.dltType);
  }
  if (rs[D3DRENDERSTATE_FOGENABLE]) {
    DWORD table = rs[D3DRENDERSTATE_FOGTABLEMODE], vertex = rs[D3DRENDERSTATE_FOGVERTEXMODE];
    // Table fog wins when both modes are set. It is computed per pixel, vertex fog per vertex.
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
      k.fogSource = FogSource::Pixel;
      k.fogFormula = static_cast<std::uint8_t>(table);
      // Perspective projections fog on eye depth (w), others on z.
      k.fogUsesW = layout.rhw || mProjection._34 != 0.0f;
    } else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR && !layout.rhw) {
      k.fogSource = FogSource::Vertex;
      k.fogFormula = static_cast<std::uint8_t>(vertex);
      k.rangeFog = rs[D3DRENDERSTATE_RANGEFOGENABLE] != 0;
    } else {
      // With fog on but no usable mode, the factor is the alpha of the vertex's specular colour.
      // Screen-space vertices with only a vertex mode end up here too.
      k.fogSource = FogSource::SpecularAlpha;
    }
  }
  if (rs[D3DRENDERSTATE_ALPHATESTENABLE]) {
    DWORD f = rs[D3DRENDERSTATE_ALPHAFUNC];
    // D3DCMP_ALWAYS leaves the field at zero, so a test that lets everything pass shares its
    // program with a disabled one.
    if (f >= D3DCMP_NEVER && f < D3DCMP_ALWAYS) k.alphaFunc = static_cast<std::uint8_t>(f);
  }
  k.flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
  int s = 0;
  for (; s < kMaxStages; ++s) {
    const DWORD* st = mStageStates[s];
    DWORD op = st[D3DTSS_COLOROP];
    // The first stage whose operation is disabled or unknown ends the chain, and stages behind it
    // are ignored even if they are set up.
    if (op < D3DTOP_SELECTARG1 || op > D3DTOP_DOTPRODUCT3) break;
    StageKey& sk = k.stages[s];
    sk.colorOp = static_cast<std::uint8_t>(op);
    // The six bits kept are the argument's source and its two modifiers, complement (0x10) and
    // alpha replicate (0x20).
    sk.colorArg1 = static_cast<std::uint8_t>(st[D3DTSS_COLORARG1] & 0x3F);
    sk.colorArg2 = static_cast<std::uint8_t>(st[D3DTSS_COLORARG2] & 0x3F);
    DWORD aop = st[D3DTSS_ALPHAOP];
    sk.alphaOp = static_cast<std::uint8_t>(aop >= D3DTOP_SELECTARG1 && aop <= D3DTOP_DOTPRODUCT3 ? aop : D3DTOP_DISABLE);
    sk.alphaArg1 = static_cast<std::uint8_t>(st[D3DTSS_ALPHAARG1] & 0x3F);
    sk.alphaArg2 = static_cast<std::uint8_t>(st[D3DTSS_ALPHAARG2] & 0x3F);
    // The weak link becomes a real reference here, held by Draw's array until the draw is over, so
    // another thread cannot free the texture half way.
    textures[s] = mTextures[s].lock();
    if (textures[s]) {
      sk.texture = 1;
      // The low word is the set's number; the high word has flags for generated coordinates and is
      // not used here.
      DWORD set = st[D3DTSS_TEXCOORDINDEX] & 0xFFFFu;
      // kMaxTexSets lies one past the last real set and marks a set the vertex does not have. With
      // one set, index 0 stays 0 and index 1 becomes the mark.
      sk.coordSet = static_cast<std::uint8_t>(set < static_cast<DWORD>(layout.texCount) ? set : kMaxTexSets);
      DWORD flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
      sk.transformCount = static_cast<std::uint8_t>(std::min<DWORD>(flags & 0xFFu, 4));
      // Projection divides by the last coordinate, so it needs at least two of them.
      sk.projected = (flags & D3DTTFF_PROJECTED) && sk.transformCount > 1 ? 1 : 0;
    }
  }
  for (int rest = s; rest < kMaxStages; ++rest) textures[rest].reset();
  k.stageCount = static_cast<std::uint8_t>(s);
}

Program* DeviceImp::GetProgram(const ShaderKey& key) {
  // Consecutive draws often use the same states, and one key comparison then saves the lookup.
  // TakeOverContext clears the shortcut.
  if (mLastProgram && key == mLastKey) return mLastProgram;
  Program* program = mGL->GetProgram(key);
  // A failure is not remembered, so the previous program stays the shortcut for its own key.
  if (!program) return nullptr;
  mLastKey = key;
  mLastProgram = program;
  return program;
}

// Sends the groups whose generation differs from the one the program last saw. With the transform
// group at 7 and the program at 5, it is sent once and 7 noted; the step in between is skipped.
// glUniform calls act on the program in use, so Draw selects it first.
void DeviceImp::UploadUniforms(Program& p, const ShaderKey& key) {
  const GLFunctions& gl = GL();
  if (p.user != mSerial) {
    // The program's uniforms hold another device's values.
    p.user = mSerial;
    // Zero means nothing seen, so every group the shader uses is sent. This relies on a device's
    // generations not being zero.
    std::fill(std::begin(p.seen), std::end(p.seen), 0u);
  }
  if (p.seen[kGroupTransform] != mGen[kGroupTransform]) {
    p.seen[kGroupTransform] = mGen[kGroupTransform];
    // The world matrix applies first, then the view, then the projection. Direct3D's rows lie in
    // memory just as GL's columns do for column vectors, so the matrices go out without a
    // transpose.
    D3DMATRIX worldView = Multiply(mWorld[0], mView);
    D3DMATRIX wvp = Multiply(worldView, mProjection);
    gl.glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &wvp._11);
    gl.glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView._11);
    // The location is -1 when the shader has no such uniform, which saves computing the inverse.
    if (p.normalMatrix >= 0) {
      float inverse[9];
      Inverse3x3(worldView, inverse);
      // The array holds rows, hence GL_TRUE. Multiplying a column normal by the inverse equals a
      // row normal times the inverse transpose, which keeps normals upright on surfaces under
      // uneven scaling.
      gl.glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, inverse);
    }
    float w = static_cast<float>(mViewport.dwWidth), h = static_cast<float>(mViewport.dwHeight);
    // Clip space is 2 wide, so 1 / w is half a pixel: for 640 pixels, a pixel is 2 / 640 and the
    // offset 1 / 640. Direct3D 7 and OpenGL place pixel centres half a pixel apart.
    gl.glUniform2f(p.pixelOffset, 1.0f / w, 1.0f / h);
    gl.glUniform4f(p.viewport, static_cast<float>(mViewport.dwX), static_cast<float>(mViewport.dwY), 2.0f / w,
                   2.0f / h);
    // Depths from 0.25 to 0.75 give a range of 0.5 and a scale of 2. An empty range gives scale 0,
    // avoiding a division by zero.
    float range = mViewport.dvMaxZ - mViewport.dvMinZ;
    gl.glUniform2f(p.depthMap, mViewport.dvMinZ, range > 0.0f ? 1.0f / range : 0.0f);
  }
  if (key.lighting && p.seen[kGroupLighting] != mGen[kGroupLighting]) {
    p.seen[kGroupLighting] = mGen[kGroupLighting];
    float ambient[4];
    ColourToFloats(mRenderStates[D3DRENDERSTATE_AMBIENT], ambient);
    gl.glUniform4fv(p.globalAmbient, 1, ambient);
    // The address of r stands for four floats in a row: r, g, b and a.
    gl.glUniform4fv(p.matDiffuse, 1, &mMaterial.dcvDiffuse.r);
    gl.glUniform4fv(p.matAmbient, 1, &mMaterial.dcvAmbient.r);
    gl.glUniform4fv(p.matSpecular, 1, &mMaterial.dcvSpecular.r);
    gl.glUniform4fv(p.matEmissive, 1, &mMaterial.dcvEmissive.r);
    gl.glUniform1f(p.matPower, mMaterial.dvPower);
    const int n = ActiveLights();
    if (n > 0) {
      // Each array has four floats per light, the layout of a vec4 array. Only the first n entries
      // are filled and sent, and the shader's light count comes from the same list.
      float pos[kMaxLights * 4] = {}, dir[kMaxLights * 4] = {}, dif[kMaxLights * 4], spe[kMaxLights * 4],
            amb[kMaxLights * 4], att[kMaxLights * 4] = {}, spot[kMaxLights * 4] = {};
      for (int i = 0; i < n; ++i) {
        const D3DLIGHT7& l = mActiveLights[i]->light;
        // Brought into view space on the CPU, once per change, with the range travelling in the
        // fourth component.
        TransformPoint(l.dvPosition, mView, &pos[i * 4]);
        pos[i * 4 + 3] = l.dvRange;
        TransformDirection(l.dvDirection, mView, &dir[i * 4]);
        dir[i * 4 + 3] = l.dvFalloff;
        std::memcpy(&dif[i * 4], &l.dcvDiffuse, 16);
        std::memcpy(&spe[i * 4], &l.dcvSpecular, 16);
        std::memcpy(&amb[i * 4], &l.dcvAmbient, 16);
        att[i * 4 + 0] = l.dvAttenuation0;
        att[i * 4 + 1] = l.dvAttenuation1;
        att[i * 4 + 2] = l.dvAttenuation2;
        // The angles span the whole cone, so half is taken. A phi of 90 degrees gives cos 45,
        // about 0.707. Sending cosines lets them be compared with a dot product.
        spot[i * 4 + 0] = std::cos(l.dvTheta * 0.5f);
        spot[i * 4 + 1] = std::cos(l.dvPhi * 0.5f);
        spot[i * 4 + 2] = l.dvFalloff;
      }
      const GLsizei count = n;
      gl.glUniform4fv(p.lightPosition, count, pos);
      gl.glUniform4fv(p.lightDirection, count, dir);
      gl.glUniform4fv(p.lightDiffuse, count, dif);
      gl.glUniform4fv(p.lightSpecular, count, spe);
      gl.glUniform4fv(p.lightAmbient, count, amb);
      gl.glUniform4fv(p.lightAttenuation, count, att);
      gl.glUniform4fv(p.lightSpot, count, spot);
    }
  }
  if (key.fogSource != FogSource::None && p.seen[kGroupFog] != mGen[kGroupFog]) {
    p.seen[kGroupFog] = mGen[kGroupFog];
    float colour[4];
    ColourToFloats(mRenderStates[D3DRENDERSTATE_FOGCOLOR], colour);
    gl.glUniform4fv(p.fogColor, 1, colour);
    float start = AsFloat(mRenderStates[D3DRENDERSTATE_FOGSTART]);
    float end = AsFloat(mRenderStates[D3DRENDERSTATE_FOGEND]);
    float density = AsFloat(mRenderStates[D3DRENDERSTATE_FOGDENSITY]);
    float span = end - start;
    // A start of 10 and an end of 50 give 1 / 40 = 0.025. With equal ends the huge factor stands
    // in for a division by zero and makes the ramp a sudden step.
    gl.glUniform4f(p.fogParams, start, end, span != 0.0f ? 1.0f / span : 1e30f, density);
  }
  if (p.seen[kGroupTexMatrix] != mGen[kGroupTexMatrix]) {
    p.seen[kGroupTexMatrix] = mGen[kGroupTexMatrix];
    for (int i = 0; i < key.stageCount; ++i)
      if (key.stages[i].transformCount && p.texMatrix[i] >= 0)
        gl.glUniformMatrix4fv(p.texMatrix[i], 1, GL_FALSE, &mTexture[i]._11);
  }
  if (p.seen[kGroupMisc] != mGen[kGroupMisc]) {
    p.seen[kGroupMisc] = mGen[kGroupMisc];
    float factor[4];
    ColourToFloats(mRenderStates[D3DRENDERSTATE_TEXTUREFACTOR], factor);
    gl.glUniform4fv(p.tfactor, 1, factor);
    // Sent as a number from 0 to 255, not scaled down to 1 as colours are: 0x80 goes out as 128.0.
    // Bits above the low byte are ignored.
    gl.glUniform1f(p.alphaRef, static_cast<float>(mRenderStates[D3DRENDERSTATE_ALPHAREF] & 0xFFu));
  }
}

void DeviceImp::ApplyViewportAndScissor() {
  const GLFunctions& gl = GL();
  int v[4] = {static_cast<int>(mViewport.dwX), static_cast<int>(mViewport.dwY),
              static_cast<int>(mViewport.dwWidth), static_cast<int>(mViewport.dwHeight)};
  if (std::memcmp(v, mApplied.viewport, sizeof(v)) != 0) {
    gl.glViewport(v[0], v[1], v[2], v[3]);
    std::memcpy(mApplied.viewport, v, sizeof(v));
  }
  // Drawing is cut to the viewport by a scissor of the same rectangle, because wide lines and
  // points can reach beyond the viewport. Clear moves the scissor and spoils the record with -1,
  // which no real viewport equals.
  if (std::memcmp(v, mApplied.scissor, sizeof(v)) != 0) {
    gl.glScissor(v[0], v[1], v[2], v[3]);
    std::memcpy(mApplied.scissor, v, sizeof(v));
  }
  if (mApplied.depthRange[0] != mViewport.dvMinZ || mApplied.depthRange[1] != mViewport.dvMaxZ) {
    gl.glDepthRange(mViewport.dvMinZ, mViewport.dvMaxZ);
    mApplied.depthRange[0] = mViewport.dvMinZ;
    mApplied.depthRange[1] = mViewport.dvMaxZ;
  }
}

// Red, green and blue stay writable; only alpha is switched. Clear and the draws share the record,
// so a change made by one is seen by the other.
void DeviceImp::ApplyColourMask(bool alpha) {
  const int value = alpha ? 1 : 0;
  if (value == mApplied.alphaWrites) return;
  GL().glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, alpha ? GL_TRUE : GL_FALSE);
  mApplied.alphaWrites = value;
}

// Compares each state with what this context was last sent and calls GL only for differences. A GL
// call that bypasses mApplied would make the record wrong and let later changes be skipped.
void DeviceImp::ApplyFixedState() {
  const GLFunctions& gl = GL();
  const DWORD* rs = mRenderStates;
  // A pinned alpha stays 1 whatever the draws compute.
  ApplyColourMask(!mTargetState->glFormat.pinnedAlpha);
  // The state may ask for a depth test while the target has no depth buffer; the test is then off.
  int depthTest = (mDepthState && rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE) ? 1 : 0;
  if (depthTest != mApplied.depthTest) {
    depthTest ? gl.glEnable(GL_DEPTH_TEST) : gl.glDisable(GL_DEPTH_TEST);
    mApplied.depthTest = depthTest;
  }
  int depthMask = rs[D3DRENDERSTATE_ZWRITEENABLE] ? 1 : 0;
  if (depthMask != mApplied.depthMask) {
    gl.glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    mApplied.depthMask = depthMask;
  }
  GLenum func = CompareFunc(rs[D3DRENDERSTATE_ZFUNC]);
  if (func != mApplied.depthFunc) {
    gl.glDepthFunc(func);
    mApplied.depthFunc = func;
  }
  // Held to the range 0 to 16, the one Direct3D defines.
  float bias = static_cast<float>(std::min<DWORD>(rs[D3DRENDERSTATE_ZBIAS], 16));
  if (bias != mApplied.bias) {
    if (bias > 0.0f) {
      // Fill, line and point each have a switch, since the fill mode decides which one applies to
      // a polygon. A bias of 3 gives an offset of -3, which brings the surface nearer to the
      // viewer.
      gl.glEnable(GL_POLYGON_OFFSET_FILL);
      gl.glEnable(GL_POLYGON_OFFSET_LINE);
      gl.glEnable(GL_POLYGON_OFFSET_POINT);
      gl.glPolygonOffset(-bias, -bias);
    } else {
      gl.glDisable(GL_POLYGON_OFFSET_FILL);
      gl.glDisable(GL_POLYGON_OFFSET_LINE);
      gl.glDisable(GL_POLYGON_OFFSET_POINT);
    }
    mApplied.bias = bias;
  }
  int blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] ? 1 : 0;
  if (blend != mApplied.blend) {
    blend ? gl.glEnable(GL_BLEND) : gl.glDisable(GL_BLEND);
    mApplied.blend = blend;
  }
  // With blending off the factors have no effect, so they are neither sent nor recorded until it
  // is on again.
  if (blend) {
    DWORD srcState = rs[D3DRENDERSTATE_SRCBLEND];
    GLenum src = BlendFactor(srcState, false);
    GLenum dst = BlendFactor(rs[D3DRENDERSTATE_DESTBLEND], true);
    // A pair factor set as source decides both sides and overrides the destination state.
    if (srcState == D3DBLEND_BOTHSRCALPHA) dst = GL_ONE_MINUS_SRC_ALPHA;
    if (srcState == D3DBLEND_BOTHINVSRCALPHA) dst = GL_SRC_ALPHA;
    if (src != mApplied.blendSrc || dst != mApplied.blendDst) {
      gl.glBlendFunc(src, dst);
      mApplied.blendSrc = src;
      mApplied.blendDst = dst;
    }
  }
  // Frames are drawn upside down (OpenGL rows follow surface rows), which
  // keeps the screen-space winding: D3D's clockwise is OpenGL's
  // counter-clockwise in these window coordinates.
  DWORD cullMode = rs[D3DRENDERSTATE_CULLMODE];
  // No culling is also the result for an unknown mode.
  int cull = cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW ? 1 : 0;
  if (cull != mApplied.cull) {
    cull ? gl.glEnable(GL_CULL_FACE) : gl.glDisable(GL_CULL_FACE);
    if (cull) gl.glCullFace(GL_BACK);
    mApplied.cull = cull;
  }
  if (cull) {
    // The back faces are the ones removed, and the choice is made by naming the front. To remove
    // Direct3D's clockwise triangles, which are GL's counter-clockwise ones here, the front must
    // be GL_CW.
    GLenum front = cullMode == D3DCULL_CW ? GL_CW : GL_CCW;
    if (front != mApplied.frontFace) {
      gl.glFrontFace(front);
      mApplied.frontFace = front;
    }
  }
  DWORD fill = rs[D3DRENDERSTATE_FILLMODE];
  GLenum mode = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
  if (mode != mApplied.polygonMode) {
    gl.glPolygonMode(GL_FRONT_AND_BACK, mode);
    mApplied.polygonMode = mode;
  }
  DWORD pattern = rs[D3DRENDERSTATE_LINEPATTERN];
  if (pattern != mApplied.linePattern) {
    // The low word is the repeat count and the high word the pattern: 0x0F0F0002 draws each bit of
    // 0x0F0F over two pixels. A count of 0 means solid lines, and GL takes at most 256.
    DWORD repeat = pattern & 0xFFFFu;
    if (repeat) {
      gl.glEnable(GL_LINE_STIPPLE);
      gl.glLineStipple(static_cast<GLint>(std::min<DWORD>(repeat, 256)), static_cast<GLushort>(pattern >> 16));
    } else {
      gl.glDisable(GL_LINE_STIPPLE);
    }
    mApplied.linePattern = pattern;
  }
  ApplyViewportAndScissor();
}

void DeviceImp::ApplySampler(int unit) {
  const GLFunctions& gl = GL();
  const DWORD* st = mStageStates[unit];
  // Parameters are stored in the sampler object, which is this device's own. Their record is
  // therefore separate from mApplied and stays true when another device takes over the context.
  SamplerParams& applied = mSamplerParams[unit];
  GLuint sampler = mSamplers[unit];
  // Modes other than point, such as the anisotropic one, are drawn as linear.
  GLint mag = st[D3DTSS_MAGFILTER] == D3DTFG_POINT ? GL_NEAREST : GL_LINEAR;
  bool linearMin = st[D3DTSS_MINFILTER] != D3DTFN_POINT;
  GLint min;
  // GL joins the filter within a level and the one between levels into a single value. Linear
  // within and point between gives GL_LINEAR_MIPMAP_NEAREST; without a mip filter only the top
  // level is read.
  switch (st[D3DTSS_MIPFILTER]) {
    case D3DTFP_POINT: min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    case D3DTFP_LINEAR: min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    default: min = linearMin ? GL_LINEAR : GL_NEAREST; break;
  }
  if (mag != applied.magFilter) gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, applied.magFilter = mag);
  if (min != applied.minFilter) gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, applied.minFilter = min);
  GLint s = WrapMode(st[D3DTSS_ADDRESSU]), t = WrapMode(st[D3DTSS_ADDRESSV]);
  if (s != applied.wrapS) gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, applied.wrapS = s);
  if (t != applied.wrapT) gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, applied.wrapT = t);
  // Direct3D's highest level to use is GL's lowest level of detail: a value of 2 keeps the two
  // largest levels from being sampled.
  float minLod = static_cast<float>(std::min<DWORD>(st[D3DTSS_MAXMIPLEVEL], 16));
  if (minLod != applied.minLod) gl.glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, applied.minLod = minLod);
  float bias = AsFloat(st[D3DTSS_MIPMAPLODBIAS]);
  // The bits come unchecked from the engine. A NaN would not equal the recorded value and would be
  // sent again at every draw.
  if (!std::isfinite(bias)) bias = 0.0f;
  if (bias != applied.lodBias) gl.glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, applied.lodBias = bias);
  DWORD border = st[D3DTSS_BORDERCOLOR];
  // Any 32-bit value is a valid colour, so none can mark the record as empty. The extra flag does
  // that for the first call.
  if (!applied.borderSet || border != applied.border) {
    float c[4];
    ColourToFloats(border, c);
    gl.glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
    applied.border = border;
    applied.borderSet = true;
  }
}

void DeviceImp::SetAttributes(const ShaderKey& key, const FvfLayout& layout, const VertexStreams& streams) {
  const GLFunctions& gl = GL();
  unsigned wanted = 0;
  auto attrib = [&](int location, GLint size, GLenum type, GLboolean normalized, const D3DDP_PTRSTRIDE& stream) {
    // To Direct3D a stride of 0 repeats one element, but to GL it means tightly packed data. The
    // element is therefore read here and set as a constant.
    if (stream.dwStride == 0) {
      // One element for every vertex.
      float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      if (type == GL_FLOAT) {
        // Components the element lacks keep their defaults: two floats u and v become u, v, 0, 1.
        std::memcpy(v, stream.lpvData, static_cast<size_t>(size) * 4);
      } else {
        std::uint32_t c;
        std::memcpy(&c, stream.lpvData, 4);
        ColourToFloats(c, v);
      }
      gl.glVertexAttrib4f(static_cast<GLuint>(location), v[0], v[1], v[2], v[3]);
      return;
    }
    gl.glVertexAttribPointer(static_cast<GLuint>(location), size, type, normalized,
                             static_cast<GLsizei>(stream.dwStride), stream.lpvData);
    // Only streams with a real array set their bit. For a constant the bit stays clear, and the
    // loop at the end turns the array off, without which GL would ignore the constant.
    wanted |= 1u << location;
  };
  attrib(kAttribPosition, layout.rhw ? 4 : 3, GL_FLOAT, GL_FALSE, streams.position);
  if (key.hasNormal) attrib(kAttribNormal, 3, GL_FLOAT, GL_FALSE, streams.normal);
  // The bytes of a D3DCOLOR lie as blue, green, red, alpha in memory. GL_BGRA reorders them, and
  // normalizing maps 255 to 1.0.
  if (key.hasDiffuse) attrib(kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, streams.diffuse);
  if (key.hasSpecular) attrib(kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, streams.specular);
  for (int t = 0; t < layout.texCount; ++t)
    attrib(kAttribTex0 + t, layout.texSize[t], GL_FLOAT, GL_FALSE, streams.tex[t]);
  // The exclusive or leaves the bits that differ. With 0011 enabled and 0101 wanted, 0110 changes:
  // array 1 goes off and array 2 goes on.
  unsigned changed = wanted ^ mApplied.enabledAttribs;
  for (int i = 0; i < 16; ++i) {
    if (!(changed & (1u << i))) continue;
    if (wanted & (1u << i))
      gl.glEnableVertexAttribArray(static_cast<GLuint>(i));
    else
      gl.glDisableVertexAttribArray(static_cast<GLuint>(i));
  }
  mApplied.enabledAttribs = wanted;
}

// Draw has checked every index against vertexCount and turned away a count of zero, so the
// promised range 0 to vertexCount - 1 holds and does not wrap.
void DeviceImp::DrawCall(GLenum mode, DWORD vertexCount, const WORD* indices, DWORD indexCount) {
  const GLFunctions& gl = GL();
  if (indices)
    gl.glDrawRangeElements(mode, 0, vertexCount - 1, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, indices);
  else
    gl.glDrawArrays(mode, 0, static_cast<GLsizei>(vertexCount));
}

HRESULT DeviceImp::Draw(D3DPRIMITIVETYPE type, DWORD, const FvfLayout& layout, const VertexStreams& streams,
                        DWORD vertexCount, const WORD* indices, DWORD indexCount) {
  // Arguments are checked first, before GL is touched. Then come the target, the key with its
  // program, the uniforms, the fixed state, the textures and the vertex arrays, and after the draw
  // the target is marked as newer than its memory.
  GLenum mode;
  switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; break;
    case D3DPT_LINELIST: mode = GL_LINES; break;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; break;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; break;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; break;
    default: return D3DERR_INVALIDPRIMITIVETYPE;
  }
  if (!mInScene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (vertexCount > D3DMAXNUMVERTICES) return DDERR_INVALIDPARAMS;
  if (indexCount && !indices) return DDERR_INVALIDPARAMS;
  // GL reads vertices straight from the caller's memory. One index too large would read past its
  // end, so each is compared here.
  for (DWORD i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
  if (vertexCount == 0 || (indices && indexCount == 0)) return D3D_OK;

  MakeCurrent();
  // No replacedVersion is passed: a draw may cover only part of the target, so pixels changed in
  // memory are sent first.
  HRESULT hr = PrepareTarget();
  if (FAILED(hr)) return hr;
  ShaderKey key;
  std::shared_ptr<SurfaceState> textures[kMaxStages];
  BuildKey(layout, &key, textures);
  Program* program = GetProgram(key);
  if (!program) return DDERR_GENERIC;
  const GLFunctions& gl = GL();
  if (mApplied.program != program->id) {
    gl.glUseProgram(program->id);
    mApplied.program = program->id;
  }
  UploadUniforms(*program, key);
  ApplyFixedState();
  for (int s = 0; s < key.stageCount; ++s) {
    if (!key.stages[s].texture) continue;
    GLuint name = 0;
    {
      // Each texture is locked only while it is brought up to date. Its upload binds on the
      // scratch unit, so the units bound in earlier rounds keep their textures.
      std::lock_guard<std::mutex> lock(textures[s]->mutex);
      hr = EnsureTextureLocked(*textures[s], &name);
    }
    // Leaves before the draw call, so the target is not marked as drawn.
    if (FAILED(hr)) return hr;
    if (mApplied.units[s] != name) {
      gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
      gl.glBindTexture(GL_TEXTURE_2D, name);
      mApplied.units[s] = name;
    }
    ApplySampler(s);
  }
  SetAttributes(key, layout, streams);
  if (!program->drawn) {
    // The driver compiles its code for the program now: with room to spare
    // (else std::bad_alloc ends the frame).
    DriverWork work;
    DrawCall(mode, vertexCount, indices, indexCount);
    // Set after the call, so if asking for room throws, the next draw with this program asks
    // again.
    program->drawn = true;
  } else {
    DrawCall(mode, vertexCount, indices, indexCount);
  }
  MarkTargetDrawn();
  return D3D_OK;
}

HRESULT DeviceImp::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount, DWORD) {
  // Null indices make DrawCall take the vertices in order. The checks are made by the function
  // called.
  return DrawIndexedPrimitive(type, fvf, vertices, vertexCount, nullptr, 0, 0);
}

HRESULT DeviceImp::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                        const WORD* indices, DWORD indexCount, DWORD) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  FvfLayout layout;
  if (!DecodeFvf(fvf, &layout)) return D3DERR_INVALIDVERTEXTYPE;
  if (!vertices && vertexCount) return DDERR_INVALIDPARAMS;
  // The vertices are interleaved, so the streams start at different offsets into one block and
  // share one stride. Streams the layout lacks are filled in too, but SetAttributes does not look
  // at them.
  const auto* base = static_cast<const std::uint8_t*>(vertices);
  DWORD stride = static_cast<DWORD>(layout.stride);
  VertexStreams s;
  s.position = {base, stride};
  s.normal = {base + layout.offsetNormal, stride};
  s.diffuse = {base + layout.offsetDiffuse, stride};
  s.specular = {base + layout.offsetSpecular, stride};
  for (int t = 0; t < layout.texCount; ++t) s.tex[t] = {base + layout.offsetTex[t], stride};
  return Draw(type, fvf, layout, s, vertexCount, indexCount ? indices : nullptr, indexCount);
}

HRESULT DeviceImp::DrawPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                        DWORD vertexCount, DWORD) {
  return DrawIndexedPrimitiveStrided(type, fvf, data, vertexCount, nullptr, 0, 0);
}

HRESULT DeviceImp::DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                               DWORD vertexCount, const WORD* indices, DWORD indexCount, DWORD) {
  if (!OnOwnerThread()) return DDERR_WRONGTHREAD;
  FvfLayout layout;
  if (!DecodeFvf(fvf, &layout)) return D3DERR_INVALIDVERTEXTYPE;
  if (!data) return DDERR_INVALIDPARAMS;
  if (vertexCount) {
    // Only the streams the format names need a pointer, and only if there are vertices to read.
    if (!data->position.lpvData || (layout.normal && !data->normal.lpvData) ||
        (layout.diffuse && !data->diffuse.lpvData) || (layout.specular && !data->specular.lpvData))
      return DDERR_INVALIDPARAMS;
    for (int t = 0; t < layout.texCount; ++t)
      if (!data->textureCoords[t].lpvData) return DDERR_INVALIDPARAMS;
  }
  VertexStreams s;
  // Each stream keeps the caller's own stride, and a stride of 0 reaches SetAttributes as one
  // value for all vertices. The format still decides the type and size of the elements.
  s.position = data->position;
  s.normal = data->normal;
  s.diffuse = data->diffuse;
  s.specular = data->specular;
  for (int t = 0; t < layout.texCount; ++t) s.tex[t] = data->textureCoords[t];
  return Draw(type, fvf, layout, s, vertexCount, indexCount ? indices : nullptr, indexCount);
}

}  // namespace Platform::Video::Internal
