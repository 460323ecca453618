#pragma once

namespace MRV2 {

class String;

/// The engine's view of the page that embeds it. Implemented by the browser
/// hosts (control and plug-in), owned by the host; not an element. Engine
/// code reaches it through ModuleContainer::GetHost.
class Host {
public:
  virtual ~Host() = default;
  /// Hands a page script (an event call) to the page thread. 0 when queued,
  /// 1 when no String could be made for it.
  virtual int RunPageScript(const char* text) = 0;
  virtual int OpenUrlInNewWindow(const char* url) = 0;
  virtual int OpenUrl(const char* url) = 0;
  virtual int PostDataToNewWindow(const char* url, const void* data, int length) = 0;
  /// Sets out to url when absolute, else to url combined with the host's
  /// "baseurl"; out untouched without a base URL. Returns 0.
  virtual int ResolveUrl(const char* url, String* out) = 0;
  /// Page parameters, found by name without regard to case.
  virtual int SetIntProperty(const char* name, int value) = 0;
  /// out untouched when the property is missing. Returns 0.
  virtual int GetIntProperty(const char* name, int* out) = 0;
  virtual int SetStringProperty(const char* name, const char* text) = 0;
  /// out set to a copy only when a string property with a text exists.
  virtual int GetStringProperty(const char* name, String* out) = 0;
};

}  // namespace MRV2
