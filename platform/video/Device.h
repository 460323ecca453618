// Drawing layer internals: the Direct3D 7 device over an OpenGL context.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "platform/video/Context.h"
#include "platform/video/Objects.h"

namespace Platform::Video::Internal {

/// Where each vertex component of a draw comes from.
struct VertexStreams {
  D3DDP_PTRSTRIDE position{};
  D3DDP_PTRSTRIDE normal{};
  D3DDP_PTRSTRIDE diffuse{};
  D3DDP_PTRSTRIDE specular{};
  D3DDP_PTRSTRIDE tex[kMaxTexSets]{};
};

/// What a flexible vertex format holds.
struct FvfLayout {
  bool rhw = false;
  int weights = 0;
  bool normal = false;
  bool diffuse = false;
  bool specular = false;
  int texCount = 0;
  int texSize[kMaxTexSets] = {};
  int stride = 0;  // bytes of one interleaved vertex
  int offsetNormal = 0, offsetDiffuse = 0, offsetSpecular = 0;
  int offsetTex[kMaxTexSets] = {};
};
/// False when fvf is not a format the device draws.
bool DecodeFvf(DWORD fvf, FvfLayout* layout);

class DeviceImp final : public IDirect3DDevice7 {
public:
  /// Makes a device of the described class drawing into target with the
  /// calling thread's context in the backend's share group (made on the
  /// thread's first device). The device owns its framebuffers, samplers,
  /// the GL objects of the surfaces it draws and its states; the context and
  /// the compiled programs outlive it.
  static HRESULT Create(DirectDrawImp* directDraw, const DeviceInfo& info, SurfaceImp* target,
                        const EglBackend& backend, IDirect3DDevice7** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override;
  HRESULT GetCaps(D3DDEVICEDESC7* desc) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT GetDirect3D(IDirect3D7** out) override;
  HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) override;
  HRESULT GetRenderTarget(IDirectDrawSurface7** out) override;
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT SetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetMaterial(D3DMATERIAL7* material) override;
  HRESULT GetMaterial(D3DMATERIAL7* material) override;
  HRESULT SetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                        DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                               const WORD* indices, DWORD indexCount, DWORD flags) override;
  HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                               DWORD vertexCount, DWORD flags) override;
  HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                      DWORD vertexCount, const WORD* indices, DWORD indexCount,
                                      DWORD flags) override;
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** out) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
  HRESULT PreLoad(IDirectDrawSurface7* texture) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enabled) override;

  /// Reads the pixels this device drew into a surface back into its memory.
  /// Owner thread only; the surface's mutex is held by the caller.
  HRESULT ReadBackLocked(SurfaceState& state);

private:
  enum Group { kGroupTransform, kGroupLighting, kGroupFog, kGroupTexMatrix, kGroupMisc, kGroupCount };
  static_assert(kGroupCount == kUniformGroupCount);

  struct LightSlot {
    D3DLIGHT7 light{};
    bool enabled = false;
  };

  // GL fixed-function state as last sent, so only changes are sent.
  struct Applied {
    int depthTest = -1;
    int depthMask = -1;
    GLenum depthFunc = 0;
    float bias = -1.0f;
    int blend = -1;
    GLenum blendSrc = 0xFFFFFFFFu, blendDst = 0xFFFFFFFFu;  // GL_ZERO is 0: start with no value
    int cull = -1;
    GLenum frontFace = 0;
    GLenum polygonMode = 0;
    DWORD linePattern = 0xFFFFFFFFu;
    int viewport[4] = {-1, -1, -1, -1};
    int scissor[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1.0f, -1.0f};
    int alphaWrites = -1;
    GLuint program = 0;
    GLuint units[kMaxStages] = {};
    unsigned enabledAttribs = 0;
  };

  struct SamplerParams {
    GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1;
    float minLod = -1.0f, lodBias = -1.0f;
    DWORD border = 0xFFFFFFFFu;
    bool borderSet = false;
  };

  DeviceImp(DirectDrawImp* directDraw, const DeviceInfo& info);
  ~DeviceImp() override;
  HRESULT Init(SurfaceImp* target, const EglBackend& backend);
  void Shutdown();
  bool OnOwnerThread() const { return mContext && mContext->OnOwnerThread(); }
  void MakeCurrent();
  void TakeOverContext();
  void CollectGarbage();
  void NoteOwned(SurfaceState& state);
  void ResetDefaults();
  void Bump(Group g) { ++mGen[g]; }

  /// Binds the target (and depth buffer) for drawing. replacedVersion
  /// given: the caller overwrites every pixel of the target next, so the
  /// target's memory copy is not sent first; *replacedVersion receives the
  /// version of the memory copy left unsent (0: none was due), which the
  /// caller hands to MarkTargetDrawn once it did overwrite the pixels.
  HRESULT PrepareTarget(std::uint64_t* replacedVersion = nullptr);
  /// Notes that the target holds pixels its memory copy lacks; a
  /// replacedVersion from PrepareTarget counts as sent (the pixels drawn
  /// replaced all of it).
  void MarkTargetDrawn(std::uint64_t replacedVersion = 0);
  /// The GL texture of state with its memory copy sent, but for the top
  /// level when skippedTop is given (it is about to be overwritten whole):
  /// *skippedTop receives the top level's version left unsent (0: none was
  /// due), still to be counted as sent by whoever overwrites it.
  HRESULT EnsureTextureLocked(SurfaceState& state, GLuint* texture, std::uint64_t* skippedTop = nullptr);
  HRESULT EnsureDepthLocked(SurfaceState& state, GLuint* renderbuffer);
  void Upload(SurfaceState& top, int level, SurfaceState& data);

  HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const FvfLayout& layout, const VertexStreams& streams,
               DWORD vertexCount, const WORD* indices, DWORD indexCount);
  /// The driver's draw call of Draw, its state all set.
  void DrawCall(GLenum mode, DWORD vertexCount, const WORD* indices, DWORD indexCount);
  void BuildKey(const FvfLayout& layout, ShaderKey* key, std::shared_ptr<SurfaceState>* textures);
  Program* GetProgram(const ShaderKey& key);
  void UploadUniforms(Program& p, const ShaderKey& key);
  void ApplyFixedState();
  /// Lets draws and clears write the target's alpha or not (colour always).
  void ApplyColourMask(bool alpha);
  void ApplySampler(int unit);
  void SetAttributes(const ShaderKey& key, const FvfLayout& layout, const VertexStreams& streams);
  /// The enabled lights (at most kMaxLights, by index) into mActiveLights;
  /// their count.
  int ActiveLights();
  void ApplyViewportAndScissor();

  std::atomic<ULONG> mRefs{1};
  DirectDrawImp* mDirectDraw;  // one reference
  DeviceInfo mInfo;
  D3DDEVICEDESC7 mDesc{};
  const std::uint64_t mSerial;               // tells this device's state apart in shared GL objects
  std::shared_ptr<ThreadContext> mGL;         // the thread's context in the share group
  std::shared_ptr<ContextShared> mContext;  // this device's GL ownership as surfaces see it
  std::vector<std::weak_ptr<SurfaceState>> mOwnedSurfaces;  // surfaces given GL objects here

  SurfaceImp* mTarget = nullptr;  // one reference
  std::shared_ptr<SurfaceState> mTargetState;
  std::shared_ptr<SurfaceState> mDepthState;
  bool mTargetChanged = true;
  std::vector<std::weak_ptr<SurfaceState>> mDrawnSurfaces;

  bool mInScene = false;
  DWORD mRenderStates[256] = {};
  DWORD mStageStates[kMaxStages][32] = {};
  D3DMATRIX mWorld[4]{}, mView{}, mProjection{}, mTexture[kMaxStages]{};
  D3DVIEWPORT7 mViewport{};
  D3DMATERIAL7 mMaterial{};
  std::map<DWORD, LightSlot> mLights;
  const LightSlot* mActiveLights[kMaxLights] = {};
  int mActiveLightCount = 0;
  bool mActiveLightsStale = true;
  std::weak_ptr<SurfaceState> mTextures[kMaxStages];

  std::uint32_t mGen[kGroupCount] = {1, 1, 1, 1, 1};
  ShaderKey mLastKey{};
  Program* mLastProgram = nullptr;
  Applied mApplied;
  SamplerParams mSamplerParams[kMaxStages];
  GLuint mSamplers[kMaxStages] = {};
  GLuint mFramebuffer = 0, mReadFramebuffer = 0;
  GLuint mAttachedColour = 0, mAttachedDepth = 0;
  std::vector<std::uint32_t> mConvert;  // scratch for converted uploads and read-backs
};

}  // namespace Platform::Video::Internal
