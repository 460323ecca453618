// One embedded element of a page: the plug-in instance with its engine
// host, its page parameters, its subclassed browser window and its page
// scripting.
#pragma once

#include <cstdint>
#include <string>

#include "core/Core.h"
#include "platform/Window.h"
#include "platform/npapi/NpApi.h"
#include "plugin/PluginBase.h"
#include "viewer/PageScriptText.h"

namespace MRV2 {
class ScriptEngine;
class String;
}  // namespace MRV2

namespace MRV2::Npapi {

class PluginHost;

/// The texts of a page command or page text are refused above this size.
inline constexpr size_t kMaxPageText = size_t{1} << 20;


/// The property type of a page attribute: 1 (integer) for "width",
/// "height", "videodevice", "realtimeantialias" and "antialiaspasses"
/// (without regard to case), else 3 (string).
int ParameterType(const char* name);

/// The per-instance object. Every operation runs on the browser's page
/// thread unless it says otherwise.
class Plugin final : public PluginBase {
public:
  /// What NPP_New hands over.
  struct Record {
    NPP instance;
    NPMIMEType mimeType;
    uint16_t mode;
    int16_t argc;
    char** argn;
    char** argv;
    NPSavedData* saved;
  };

  /// A plug-in with its own copies of the MIME type and of every attribute
  /// name and value that is not empty; null without a record or when
  /// memory fails.
  static Plugin* Make(const Record* record);
  ~Plugin() override;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool Init(NPWindow* window) override;
  void Shut() override;
  bool IsInitialized() override { return mInitialized; }
  /// Destroys the offered stream at once (NPRES_DONE); the engine loads
  /// content itself. NPERR_NO_ERROR.
  NPError NewStream(NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) override;
  NPError GetValue(NPPVariable variable, void* value) override;
  /// A later window of the browser: a window of the plug-in's own takes the
  /// area's size (1-16384 pixels a side). NPERR_NO_ERROR. Page thread.
  NPError SetWindow(NPWindow* window) override;
  /// Fills image as NPPVmrvShownImage describes. Page thread.
  NPError ShownImage(NPMrvImage* image);
  /// Dispatches what waits in the window layer for the plug-in's window
  /// (page events, URL requests, painting): a browser that does not run
  /// this layer's message loop calls it when idle. 1 when something was
  /// dispatched, else 0.
  int16_t HandleEvent(void* event) override;

  /// The scripting object with one more reference for the caller, made on
  /// first use; null when the browser cannot make it.
  NPObject* GetScriptableObject();
  /// Makes this plug-in's Core the calling thread's current Core.
  void BindCore();
  Core* GetCore() const;
  /// True while the engine runs its loop: the page's "ready".
  bool IsRunning() const;
  void FocusEngineWindow();
  /// Compiles and runs a page command on the engine thread; the result
  /// text lands in result. False when nothing ran.
  bool RunCommand(const char* command, String* result);
  /// Posts a message module command (11 video settings, 12 background
  /// colour) to this plug-in's engine window; nothing without a running
  /// engine. Page thread.
  void PostEngineCommand(int command);

  // Host properties, under the host's lock. Any thread.
  int SetIntProperty(const char* name, int value);
  int GetIntProperty(const char* name, int* out);
  int SetStringProperty(const char* name, const char* text);
  int GetStringProperty(const char* name, String* out);

  /// Every copied attribute becomes a property (integer or text by
  /// ParameterType); attributes without a copy are skipped.
  void PutPageParameters();
  /// The page's URL through the page's "document.URL"; false when it
  /// cannot be read as a string.
  bool ReadPageUrl(std::string* out);
  /// Evaluates a page event call in the page; false when the text is no
  /// such call or the page refused it.
  bool RunPageScript(const char* text);
  /// A WM_HOST_REQUEST: wParam 0 a page event, 1 a URL to load; releases
  /// the String.
  void OnHostRequest(uintptr_t wParam, intptr_t lParam);
  /// The browser window's procedure while subclassed.
  static Platform::LRESULT WindowProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                      Platform::LPARAM lParam);

  PluginHost* Host() const { return mHost; }
  /// The browser window (the layer window made inside an X window on X11).
  Platform::HWND Window() const { return mWindow; }

private:
  explicit Plugin(const Record& record);
  bool StartEngineCore();
  void ReleaseEngineCore();
  bool CopyRecord();
  NPObject* PageWindowObject();
  void Paint(Platform::HWND window);
  void EraseBackground(Platform::HDC dc, Platform::HWND window);

  NPP mInstance;
  const char* mMimeTypeGiven;
  char* mMimeType = nullptr;
  uint16_t mMode;
  int16_t mArgc;
  char** mArgn;
  char** mArgv;
  NPSavedData* mSaved;
  char** mNames = nullptr;
  char** mValues = nullptr;
  bool mInitialized = false;
  Platform::HWND mWindow = 0;
  // The layer window made inside a foreign X window, destroyed by Shut.
  bool mOwnWindow = false;
  bool mSubclassed = false;
  NPObject* mScriptableObject = nullptr;
  NPObject* mPageWindowObject = nullptr;
  Platform::WNDPROC mOldWindowProc = nullptr;
  PluginHost* mHost = nullptr;
  ScriptEngine* mScriptEngine = nullptr;
};

}  // namespace MRV2::Npapi
