/*
 * Makes and ends a Core: it builds elements through a table of creators, keeps one unowned pointer
 * per kind as a registry, and finds the calling thread's Core through a single process-wide
 * thread-local index. StartCoreWith makes the Core, binds it to the thread, stores the module
 * path, then makes, initialises and registers the system service, in that order. AcquireInstance
 * looks in the registry first and falls back on Create. When the last reference is dropped,
 * Destroy ends the service, runs the hooks and frees the Core.
 */
#include "core/CoreImp.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/String.h"
#include "core/SystemAppImp.h"
#include "platform/Module.h"
#include "platform/ProcessMemory.h"
#include "platform/System.h"
#include "platform/Thread.h"

namespace MRV2 {

namespace {

// Index of the process-wide thread-local slot that holds each thread's Core;
// -1 until the first StartCore allocates it.
std::atomic<int> gSlotIndex{-1};
// Guards the slot allocation and InitProcessMemory in StartCoreWith, so both run once however many
// Cores are started.
std::once_flag gSlotOnce;

// The position is the kind number: an entry inserted or removed in the middle would shift the name
// of each later kind, so numbers without a name keep a nullptr.
const char* const kKindNames[Kind::kLastCreatable] = {
    "Void",  // 0
    nullptr,  // 1
    "String",  // 2
    "ElementContainer",  // 3
    "StaticSizeElementIterator",  // 4
    "DynamicSizeElementIterator",  // 5
    "ElementTypeFilter",  // 6
    "ElementNameFilter",  // 7
    "StaticElementArray",  // 8
    "List",  // 9
    "ListEntry",  // 10
    "SystemApp",  // 11
    "SystemTime",  // 12
    "FilePath",  // 13
    "FileFunc",  // 14
    "FileSystemIterator",  // 15
    "BinaryStream",  // 16
    "Archive",  // 17
    "ArchiveEntry",  // 18
    "CompressDevice",  // 19
    "CompressStream",  // 20
    "MemoryStream",  // 21
    "InetFile",  // 22
    "SceneGraph",  // 23
    "GroupCache",  // 24
    "Viewport",  // 25
    "ViewportFrame",  // 26
    "Node",  // 27
    "Matrix",  // 28
    "Mesh",  // 29
    "MeshFrame",  // 30
    "Camera",  // 31
    "CameraFrame",  // 32
    "Light",  // 33
    "LightFrame",  // 34
    "FaceSegment",  // 35
    "VertexSegment",  // 36
    "TextureFragment",  // 37
    "Material",  // 38
    "Texture",  // 39
    "Bitmap",  // 40
    "Wave",  // 41
    "PositionArray",  // 42
    "NormalArray",  // 43
    "Quaternion",  // 44
    "Translation",  // 45
    "UVArray",  // 46
    "ColorArray",  // 47
    "FaceArray",  // 48
    "File",  // 49
    "Physics",  // 50
    "PrimitiveSphere",  // 51
    nullptr,  // 52
    nullptr,  // 53
    "Animation",  // 54
    "PlanTool",  // 55
    "PlanUtil",  // 56
    "Floor",  // 57
    "Room",  // 58
    "RoomObject",  // 59
    "RoomManager",  // 60
    "Point",  // 61
    "Wall",  // 62
    "WallObject",  // 63
    "Hole",  // 64
    "CategoryNameFilter",  // 65
    "Polygonizer",  // 66
    "BPlanTool",  // 67
    "BPlanUtil",  // 68
    "BFloor",  // 69
    "BRoom",  // 70
    "BRoomManager",  // 71
    "BPoint",  // 72
    "BWall",  // 73
    "BHole",  // 74
    "BPolygonizer",  // 75
    "Encode",  // 76
    "FFT",  // 77
    "Allocate",  // 78
    "BlokData",  // 79
    "CombineFrames",  // 80
    "HannMultiWindow",  // 81
    "Masking",  // 82
    "ReadWriteFrame",  // 83
    "Scale",  // 84
    "Profiles",  // 85
    "UnAllocate",  // 86
    "UnScale",  // 87
    "TextBitmap",  // 88
    "Decode",  // 89
    nullptr,  // 90
    nullptr,  // 91
    nullptr,  // 92
    nullptr,  // 93
    nullptr,  // 94
    "WaveConvert",  // 95
    "HtmlManager",  // 96
    "ImageGenerator",  // 97
    "Triangulator",  // 98
    "StringSpliter",  // 99
    "MarevoBoxInstall",  // 100
    "Uninstaller",  // 101
    "VideoDriver",  // 102
    "Window",  // 103
    "GUI_MarevoBoxInstall",  // 104
    nullptr,  // 105
    nullptr,  // 106
    "Screen",  // 107
    "Renderer",  // 108
    "BitmapDX7",  // 109
    "SceneGraphUtil",  // 110
    "GeometryUtil",  // 111
    "StringUtil",  // 112
    "Keyboard",  // 113
    "Mouse",  // 114
    "CubeToSphereMapConverter",  // 115
    "Roomvisor",  // 116
    "RayIntersect",  // 117
    "SystemConf",  // 118
    "Buffer",  // 119
    "VirtualMachine",  // 120
    "SAXXMLReader",  // 121
    "PropertyReader",  // 122
    "Property",  // 123
    "PropertySet",  // 124
    "GridObject",  // 125
    "Command",  // 126
    "MessageQueue",  // 127
    "LightRender",  // 128
    "ScriptEngine",  // 129
    nullptr,  // 130
    "SGOptimizer",  // 131
    "FileDownloader",  // 132
    nullptr,  // 133
    "ObjectLibrary",  // 134
    "SceneGraphScript",  // 135
    nullptr,  // 136
    "PropertyWriter",  // 137
    "MemoryProfile",  // 138
    "ObjectGroupFilter",  // 139
    "ObjectCategoryFilter",  // 140
    "CompositeElementFilter",  // 141
    "EditorSelection",  // 142
    "ObjectTypeFilter",  // 143
    "FileDownloadQueue",  // 144
    "StillGenerator",  // 145
    "ModuleContainer",  // 146
    "RoomvisorFactory",  // 147
    "ViewerModule",  // 148
    "ViewerFactory",  // 149
    "MessageModule",  // 150
    "DownloadModule",  // 151
    "ScriptModule",  // 152
    "MainWindowModule",  // 153
    "CameraTourGenerator",  // 154
    "Integer",  // 155
    "TimeLine",  // 156
    "TimeLinePosKey",  // 157
    "InputManager",  // 158
    "InformationProbe",  // 159
    "DiscreteLOD",  // 160
    "LODRangeInfo",  // 161
    "DownloadItem",  // 162
    "EventHandler",  // 163
    "NodeDistEvent",  // 164
    "Selection",  // 165
    "NetClient",  // 166
    "Player",  // 167
    "Collider",  // 168
    "InsideSphereResult",  // 169
    "UploadModule",  // 170
    nullptr,  // 171
    "FormPoster",  // 172
    "Case",  // 173
    "ViewerShell",  // 174
    "InterpolationManager",  // 175
    "FilePathManager",  // 176
    "FileManager",  // 177
    nullptr,  // 178
    "EventManager",  // 179
};

// Kinds used as per-Core singletons.
constexpr int kSingletonKinds[] = {0,   11,  12,  14,  23,  24,  55,  56,  60,  102, 103, 107,
                                   108, 110, 111, 112, 113, 114, 124, 129, 132, 134, 138, 144,
                                   146, 148, 150, 151, 152, 153, 158, 163, 165, 166, 170, 175,
                                   177, 179};

}  // namespace

// The table is built on the first call, and the language makes concurrent first calls wait for it.
// Changes made through the reference reach only Cores started afterwards, as each CoreImp copies
// the table in its constructor.
CreatorTable& DefaultCreators() {
  static CreatorTable table = [] {
    CreatorTable t;
    RegisterCoreKinds(t);
    return t;
  }();
  return table;
}

CoreImp::CoreImp() : mCreators(DefaultCreators()) {}

CoreImp::~CoreImp() { std::free(mModulePath); }

int CoreImp::Destroy() {
  // The system service holds no count: the Core ends it itself. Every other
  // registered instance is released by its holders before the Core goes.
  if (Element* systemApp = mInstances[Kind::SystemApp].exchange(nullptr, std::memory_order_acq_rel))
    systemApp->Destroy();
  // The list is moved out under the lock and run without it, so a hook may call OnDestroy without
  // blocking on mHooksLock. A hook added that late lands in the emptied member list and is not
  // run.
  std::vector<DestroyHook> hooks;
  {
    std::lock_guard<std::mutex> hold(mHooksLock);
    hooks.swap(mDestroyHooks);
  }
  for (DestroyHook hook : hooks) hook(this);
  // No member may be touched after this; the hooks list is a local and outlives the object.
  delete this;
  return 0;
}

void CoreImp::OnDestroy(DestroyHook hook) {
  if (!hook) return;
  std::lock_guard<std::mutex> hold(mHooksLock);
  for (DestroyHook known : mDestroyHooks)
    if (known == hook) return;
  mDestroyHooks.push_back(hook);
}

int CoreImp::GetRefCount() { return mRefCount.Get(); }

int CoreImp::AddRef() { return mRefCount.Add(); }

// Dropping the last reference returns Destroy's 0, otherwise the count that is left. The Core may
// be gone on return, so a caller that gets 0 must not use it again.
int CoreImp::Release() {
  int remaining = 0;
  return mRefCount.Drop(&remaining) ? Destroy() : remaining;
}

int CoreImp::GetArgument() { return gSlotIndex.load(); }

// Changes the slot index for the whole process, not for this Core alone: Cores bound under the
// earlier index are no longer found by CurrentCore. An index set before the first StartCore is
// kept, since only -1 leads to an allocation.
int CoreImp::SetArgument(int value) {
  gSlotIndex.store(value);
  return 0;
}

Element* CoreImp::Create(int kind, int argument) {
  // The unsigned cast rejects negative kinds with the same test: -1 becomes 4294967295.
  // kLastCreatable itself is accepted, as the table has one entry more than that number.
  if (static_cast<unsigned>(kind) > static_cast<unsigned>(Kind::kLastCreatable)) return nullptr;
  ElementCreator creator = mCreators.entries[kind];
  if (!creator) return nullptr;
  Element* element = creator(this);
  if (!element) return nullptr;
  // Set before Init, so that Init can already use the argument.
  element->SetArgument(argument);
  if (element->Init() != 0) {
    // Nobody holds a reference yet, so the element is ended directly and not through Release.
    element->Destroy();
    return nullptr;
  }
  return element;
}

void CoreImp::ReleaseElement(Element** slot) {
  if (slot && *slot) {
    // The slot is emptied before the release, so code that runs while the element is destroyed
    // finds null there and not a dying element.
    Element* element = *slot;
    *slot = nullptr;
    element->Release();
  }
}

Element* CoreImp::GetInstance(int kind) {
  if (static_cast<unsigned>(kind) >= static_cast<unsigned>(Kind::kInstanceCount)) return nullptr;
  // Pairs with the release store in SetInstance: a thread that sees the pointer also sees what was
  // written to the element before it was registered.
  return mInstances[kind].load(std::memory_order_acquire);
}

void CoreImp::SetInstance(int kind, Element* element) {
  if (static_cast<unsigned>(kind) >= static_cast<unsigned>(Kind::kInstanceCount)) return;
  mInstances[kind].store(element, std::memory_order_release);
}

char* CoreImp::SetModulePath(const char* path) {
  // The old copy is freed before path is read, so path must not point into the string
  // GetModulePath returned. Pointers obtained from it earlier end here too.
  std::free(mModulePath);
  mModulePath = path ? strdup(path) : nullptr;
  return mModulePath;
}

const char* CoreImp::GetKindName(int kind) {
  // Stricter than Create: kLastCreatable can be made but has no entry in the name table, so it
  // yields null.
  if (static_cast<unsigned>(kind) >= static_cast<unsigned>(Kind::kLastCreatable)) return nullptr;
  return kKindNames[kind];
}

// Only answers the question: Create and AcquireInstance do not consult it, and Create makes
// another element of such a kind on each call.
bool CoreImp::IsSingletonKind(int kind) {
  for (int k : kSingletonKinds)
    if (k == kind) return true;
  return false;
}

// The index is common to all threads, the value behind it belongs to one, so a new thread must
// call BindCore first. Relaxed order suffices, because a thread that bound a Core has already read
// the index itself.
Core* CurrentCore() { return static_cast<Core*>(Platform::TlsGetValue(gSlotIndex.load(std::memory_order_relaxed))); }

void BindCore(Core* core) { Platform::TlsSetValue(gSlotIndex.load(), core); }

bool ComposeModulePath(const char* moduleFileName, const char* fileName, char* out, int outSize) {
  if (!moduleFileName || !fileName || !out || outSize <= 0) return false;
  const char* lastSeparator = nullptr;
  for (const char* p = moduleFileName; *p; ++p)
    if (*p == '\\' || *p == '/') lastSeparator = p;
  if (!lastSeparator) return false;
  // Counts the separator too. For "/opt/app/lib.so" and "base.cfg" the last separator is at 8, so
  // the folder takes 9 bytes, the name 8, and with the terminator out needs 18 for
  // "/opt/app/base.cfg".
  size_t folderLength = static_cast<size_t>(lastSeparator - moduleFileName) + 1;
  size_t nameLength = std::strlen(fileName);
  if (folderLength + nameLength + 1 > static_cast<size_t>(outSize)) return false;
  std::memcpy(out, moduleFileName, folderLength);
  // The extra byte copies the terminator of fileName, which ends the joined path.
  std::memcpy(out + folderLength, fileName, nameLength + 1);
  return true;
}

Element* MakeSystemApp(Core* core, ModuleHandle module, const char* commandLine, int showFlag) {
  return new (std::nothrow) SystemAppImp(core, module, commandLine, showFlag);
}

Core* StartCoreWith(ModuleHandle module, const char* commandLine, int showFlag, const char* fileName,
                    SystemAppMaker makeSystemApp) {
  CoreImp* core = new (std::nothrow) CoreImp();
  if (!core) return nullptr;
  // This is the caller's reference, and the one the failure path below gives back.
  core->AddRef();

  std::call_once(gSlotOnce, [] {
    if (gSlotIndex.load() == -1) gSlotIndex.store(Platform::TlsAlloc());
    Platform::InitProcessMemory();
  });
  // Bound before Init and the service maker run, so code they call on this thread finds the new
  // Core through CurrentCore. It replaces any Core the thread had bound.
  BindCore(core);

  // A missing name, or a path that cannot be composed or does not fit, leaves the module path null
  // and does not stop the start.
  if (fileName) {
    char moduleFile[4096];
    char composed[4096];
    if (Platform::GetModuleFileName(module, moduleFile, sizeof(moduleFile)) > 0 &&
        ComposeModulePath(moduleFile, fileName, composed, sizeof(composed)))
      core->SetModulePath(composed);
  }

  Element* systemApp = nullptr;
  // The maker is asked only after the Core's own Init returned 0; a failed Init, a null maker and
  // a maker that returns null all end in the same clean-up.
  if (core->Init() == 0 && makeSystemApp) systemApp = makeSystemApp(core, module, commandLine, showFlag);
  if (!systemApp) {
    // Nothing stays behind: the Core goes and the thread's slot is cleared.
    core->Release();
    BindCore(nullptr);
    return nullptr;
  }
  // The system service's own start-up problems leave folders or names
  // unset; they do not fail the Core.
  systemApp->Init();
  // Registered after its Init, so GetInstance still returns null for SystemApp while that Init
  // runs. No reference is added; Destroy ends the service.
  core->SetInstance(Kind::SystemApp, systemApp);
  return core;
}

Core* StartCore(ModuleHandle module, const char* commandLine, int showFlag, const char* fileName) {
  return StartCoreWith(module, commandLine, showFlag, fileName, &MakeSystemApp);
}

// Any thread may acquire: an instance that threads other than the engine's
// acquire keeps a thread-safe count (SharedElementBase).
Element* AcquireInstance(Core* core, int kind, int argument) {
  if (!core) return nullptr;
  Element* element = core->GetInstance(kind);
  if (!element) {
    // Two threads that both find the instance missing make it once: the
    // second finds the first one's. Recursive, as making an instance may
    // acquire others.
    static std::recursive_mutex making;
    std::lock_guard<std::recursive_mutex> hold(making);
    element = core->GetInstance(kind);
    if (!element) {
      // Registered only once Create has returned, so an element's Init must not acquire its own
      // kind: it would find nothing and start making another.
      element = core->Create(kind, argument);
      core->SetInstance(kind, element);
      if (!element) return nullptr;
    }
  }
  // The registry owns nothing, so this reference is the caller's to release. Whoever ends the
  // element must also clear its slot, or later calls would get a dead pointer.
  element->AddRef();
  return element;
}

// slot itself must not be null. An existing String is reused, so other holders of it see the new
// text too. Null text with an empty slot makes nothing and returns 0.
int AssignString(Core* core, String** slot, const char* text) {
  int result = 0;
  if (!*slot && text) {
    *slot = static_cast<String*>(core ? core->Create(Kind::String, 0) : nullptr);
    if (!*slot)
      result = 1;
    else
      (*slot)->AddRef();
  }
  if (text) {
    if (*slot) (*slot)->Set(text);
  } else {
    ReleaseAndClear(*slot);
  }
  return result;
}

}  // namespace MRV2
