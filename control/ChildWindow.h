// The engine host of one browser instance: owns the instance's Core, its
// page properties and the engine thread, and is the page (Host) and the
// script error sink the engine sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/Core.h"
#include "core/CriticalSection.h"
#include "core/Host.h"
#include "platform/ThreadStop.h"
#include "platform/Window.h"
#include "script/ScriptError.h"

namespace MRV2 {

class ModuleContainer;
class Property;
class PropertySet;
class String;
class Win32Window;

/// The fixed text a failed engine start leaves in ErrorText.
inline constexpr const char* kFactoryErrorText = "MVError: 132 - Unable to create Factory.";

/// Sets *out to url when url is already an absolute URL (it has a scheme),
/// else to url resolved against baseUrl. out is left untouched when baseUrl
/// is null, when either text cannot be parsed or the result would not fit
/// in 1023 characters. Any thread.
void ResolveAgainstBaseUrl(const char* url, const char* baseUrl, String* out);

/// The folder address of a page URL: scheme, host, port and the path up to
/// and with its last '/' or '\\' (a path without one is dropped whole, as
/// are user name, password, query and fragment), for instance
/// "http://example.com:8080/a/" of "http://u:p@example.com:8080/a/b.html?q".
/// False (out unchanged) for a null or empty url, one without a scheme or
/// that cannot be parsed, or a result over 1023 characters. Any thread.
bool PageBaseUrl(const char* url, std::string* out);

/// One instance's engine host. The page thread makes it, calls Start, sets
/// properties, StartEngineThread with its host window, runs page commands,
/// StopEngineThread, then ReleaseCore before deleting it. The host window
/// receives WM_ENGINE_STATE (taken by the waits) and WM_HOST_REQUEST
/// (wParam 0 page script, 1 URL; lParam a String the receiver releases).
class ChildWindow : public Host, public ScriptError {
public:
  ChildWindow();
  ~ChildWindow() override;
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  /// Makes the instance's Core (bound to the calling thread) and its
  /// property set. False when a Core already exists, the Core cannot start
  /// or the set cannot be made (the Core then stays). Page thread.
  bool Start(ModuleHandle module);
  /// Makes this host's Core the calling thread's current Core.
  void BindCore();
  /// Releases the property set and the Core and clears the calling
  /// thread's current Core. Page thread, after StopEngineThread.
  void ReleaseCore();
  /// Starts the engine thread for hostWindow and pumps hostWindow's
  /// messages until the engine reports it runs (1) or has ended (2). False
  /// without a Core, for a hostWindow that is no window, or when the thread
  /// cannot be made; true otherwise, also when the engine failed. Page
  /// thread.
  bool StartEngineThread(Platform::HWND hostWindow);
  /// Pumps the host window's messages until WM_ENGINE_STATE arrives (taken
  /// off, not dispatched) and answers its wParam; 0 when the retrieval
  /// fails (the host window is gone). Page thread.
  int WaitEngineState();
  /// The engine thread's routine. Engine thread.
  static void EngineThreadMain(ChildWindow* host);
  /// The factory kind named by the "mrvtype" property: 147 for "roomvis",
  /// 149 for "viewer" (without regard to case), 0 for anything else.
  int FactoryKindOf();
  /// Builds and starts the application of a factory kind. 0, or 1 at the
  /// first missing piece (what was made stays for TearDownApplication).
  /// Engine thread.
  int BuildApplication(int kind);
  /// Stops and releases what BuildApplication made. Safe to call twice.
  void TearDownApplication();
  /// Raises the engine thread's stop signal (a download, upload or world
  /// server wait of the engine thread ends at once), closes the engine
  /// window, waits for the engine to end, joins the thread and tears down
  /// what is left. Page thread.
  void StopEngineThread();
  /// True while the engine thread runs its loop and was not told to stop:
  /// the page's "ready". Any thread.
  bool IsReady();
  /// Moves the engine window to (0, 0) at width x height without repaint,
  /// then invalidates it; a page's window follows its host this way. False
  /// when there is no engine window. Page thread.
  bool ResizeEngineWindow(int width, int height);
  /// Gives the keyboard focus to the engine window, when there is one.
  /// Page thread.
  void FocusEngineWindow();
  /// Compiles command (errors go to ReportError) and runs it on the engine
  /// thread; the result text lands in result ("" for no value). False when
  /// nothing was compiled or sent. Page thread, when IsReady.
  bool RunCommand(const char* command, String* result);

  /// The fill colour of the host window, 0xRRGGBB: the "backcolor"
  /// property ('#' and two hexadecimal digits each for red, green and
  /// blue), white when it is missing or of another form. Page thread.
  uint32_t BackgroundColor();

  /// The instance's Core, or null.
  Core* GetCore() const { return mCore; }
  /// Null, or kFactoryErrorText after a failed engine start.
  const char* ErrorText() const { return mErrorText.load(); }
  /// The engine state the last start wait ended with (1, 2, or 0).
  int StartState() const { return mStartState; }
  /// The engine window's handle while it exists, else 0. Any thread.
  Platform::HWND EngineHwnd() const { return mEngineHwnd.load(); }

  // Host. RunPageScript and OpenUrl: any thread; 1 when the request could
  // not be queued. The property operations: any thread, under the lock.
  int RunPageScript(const char* text) override;
  int OpenUrlInNewWindow(const char* url) override;
  int OpenUrl(const char* url) override;
  int PostDataToNewWindow(const char* url, const void* data, int length) override;
  int ResolveUrl(const char* url, String* out) override;
  int SetIntProperty(const char* name, int value) override;
  int GetIntProperty(const char* name, int* out) override;
  int SetStringProperty(const char* name, const char* text) override;
  int GetStringProperty(const char* name, String* out) override;

  // ScriptError: fires "OnScriptError" with the text when the page enabled
  // it. Thread of the compile or run, with this host's Core current.
  void ReportError(const char* text) override;

private:
  /// Posts a WM_HOST_REQUEST with a copy of text; 1 when not queued.
  int PostHostRequest(uintptr_t type, const char* text);
  /// The property of that name, made when missing and make is set. Under
  /// the lock.
  Property* FindPropertyLocked(const char* name, bool make);

  Core* mCore = nullptr;
  CriticalSection mLock;
  PropertySet* mProperties = nullptr;
  ModuleHandle mModule = nullptr;
  std::atomic<Platform::HWND> mHostWindow{0};
  uint32_t mPageThreadId = 0;
  std::thread mThread;
  // The engine thread's stop signal (see Platform::ThreadStopScope),
  // made for each start before the thread; raised by the page thread.
  Platform::AbortSignal mStopSignal;
  std::atomic<const char*> mErrorText{nullptr};
  // Engine thread while it runs; the page thread once it was joined.
  ModuleContainer* mContainer = nullptr;
  Win32Window* mEngineWindow = nullptr;
  Element* mFactory = nullptr;
  // Read by the page thread while the engine runs.
  std::atomic<Platform::HWND> mEngineHwnd{0};
  std::atomic<bool> mRunning{false};
  int mStartState = 0;
};

}  // namespace MRV2
