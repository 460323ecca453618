#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "interfaces/DownloadModule.h"
#include "platform/Window.h"
#include "platform/text/Text.h"
#include "viewer/PlugableModule.h"

namespace MRV2 {

class Element;
class InformationProbe;
class ModuleContainer;
class String;
class SystemTime;
class Window;

/// The download module: builds download items, turns the queue's events
/// into engine window messages and, on the engine thread, into the page
/// events "OnFileDownloadProgress" and "OnFileDownloadComplete" and an
/// optional progress bar drawn in a child window of the engine window.
class DownloadModuleImp final : public ElementBase<DownloadModule>, public PlugableModule {
public:
  /// Height of the bar and its margin in the engine window.
  static constexpr int kBarHeight = 24;
  static constexpr int kBarMargin = 4;
  /// Fewest milliseconds between two progress events.
  static constexpr int kProgressInterval = 100;

  explicit DownloadModuleImp(Core* core) : ElementBase(core) {}
  /// Makes the progress window and the clock and hangs the message handler
  /// on the core's engine window; 1 when any of them is missing.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::DownloadModule; }
  void* GetInterface(int id) override;

  bool Enqueue(DownloadItem* item) override;
  int Cancel() override;
  int ShowProgressBar(int flag) override;
  int SetDownloadText(const char* text) override;
  int AttachScene(SceneGraph* scene) override;
  int RequestContent(Node* node) override;

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Registers "Downloader" and its methods and attaches the current
  /// scene. 1 without a script engine, else 0.
  int Start() override;
  /// Takes the resource handler off the current scene. 0.
  int Stop() override;

  /// Notes why the last downloaded scene that failed to load failed: past
  /// its load's limits (or out of memory), or not. Worker or engine thread.
  void NoteSceneLoadFailure(bool overLimit) { mLastLoadOverLimit = overLimit; }
  /// True when the last downloaded scene that failed to load was beyond
  /// its load's limits. Any thread.
  bool LastSceneLoadOverLimit() const { return mLastLoadOverLimit; }

  /// The bar's rectangle inside a client area of width x height.
  static Platform::RECT BarRect(int width, int height);
  /// The bar's window while it is shown, else 0.
  Platform::HWND GetBarWindow() const { return mBar; }
  /// 0..10000.
  int GetProgress() const { return mProgress; }
  /// Deletes the per-run temporary folder's file of that name ("ClearCacheForFile").
  /// 0; 1 for a name that is not a plain file name or a file that cannot be
  /// deleted.
  int ClearCacheForFile(const char* name);
  /// A type-0 item for text ("Enqueue"); false when it cannot be queued.
  bool EnqueueFile(const char* text);

  /// The queue's listener (userData the Core): turns events into engine
  /// window messages. Progress is coalesced: while a progress message for
  /// the same URL waits in the engine window's queue, a newer report only
  /// puts its fraction into that message's probe (the latest wins) and is
  /// let go, so at most one progress message per download waits. With the
  /// queue's progress folding (turned on by AttachScene) most reports never
  /// reach here: every progress probe goes back to the queue, when its
  /// message is handled or when it cannot be posted. Any thread.
  static void QueueListener(int event, int a, int b, Element* c, void* userData);

private:
  ~DownloadModuleImp() override = default;
  static bool MainHandler(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner);
  static bool BarHandler(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner);
  /// The scenes' handler for the resources and levels they ask for: queues
  /// a type-2 item for requester. 0 when queued; 1 otherwise, after "OnError"
  /// and "OnFileDownloadComplete" naming name (TellCannotBeHad) when there
  /// is nowhere to keep the file. Any thread that loads or shows a scene.
  static int SceneResourceRequest(intptr_t userData, Element* requester, const char* name);
  bool HandleMain(uint32_t message, uintptr_t wParam, intptr_t lParam);
  /// Posts probe as a progress message unless one for its URL waits, which
  /// then takes its fraction. True when probe went to the window. Any thread.
  bool PostProgress(Platform::HWND hwnd, Element* probe);
  void OnProgress(Element* probe);
  /// Shows probe's fraction (the latest the queue folded into it) and
  /// fires the progress event, once per probe: a told probe is marked so.
  /// Engine thread.
  void TellProgress(InformationProbe* probe);
  void OnFinished(int code, Element* item);
  void ShowBar();
  void HideBar();
  void PaintBar();
  enum class PathsResult { Made, Failed, NoPlace };
  /// URL = the host's resolution of name (or name); local = the temporary
  /// folder + the file-name part of name. Without a temporary folder, and
  /// with inPlace given, a URL that names a file of the page's
  /// (PageLocalFile) is read where it lies: local = that file, *inPlace
  /// set. Made; NoPlace when there is nowhere to keep the file (no
  /// temporary folder and no such file); Failed without a name or when the
  /// URL cannot be made.
  PathsResult Paths(const char* name, std::string* url, std::string* local, bool* inPlace = nullptr);
  int Clock();

  ModuleContainer* mOwner = nullptr;
  std::atomic<bool> mLastLoadOverLimit{false};
  Element* mEngineWindow = nullptr;
  Window* mProgressWindow = nullptr;
  int mProgress = 0;
  int mLastProgressEvent = 0;
  bool mProgressSeen = false;
  Platform::HWND mBar = 0;
  Platform::HBITMAP mBarBitmap = nullptr;
  bool mShowProgressBar = false;
  String* mText = nullptr;
  SystemTime* mClock = nullptr;
  /// The probe of the progress message posted and not yet handled (a
  /// reference of its own), and the lock the worker and the engine thread
  /// take around it and its fraction.
  std::mutex mWaitingLock;
  Element* mWaitingProbe = nullptr;
};

}  // namespace MRV2
