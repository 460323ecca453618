// The page of the end-to-end viewer tests: a host of 160 x 120 that keeps
// the page scripts the engine hands it, the message pump that serves the
// engine window on the test thread, and the whole viewer started and
// stopped for such a page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

#include "core/Element.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "interfaces/EventManager.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/viewer/MessagePump.h"
#include "viewer/AppFactory.h"

namespace ViewerTest {

using namespace MRV2;

/// A page of 160 x 120 that keeps its calls and takes URLs as they are
/// (a name without a scheme after base, when that is set, which is also
/// its "baseurl").
/// RunPageScript may be called from any thread; the readers lock too.
class Page final : public Host {
public:
  int RunPageScript(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(text ? text : "");
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char* url, String* out) override {
    const std::string text = url ? url : "";
    out->Set(base.empty() || text.find("://") != std::string::npos ? text.c_str() : (base + text).c_str());
    return 0;
  }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char* name, int* out) override {
    if (std::strcmp(name, "width") == 0) *out = 160;
    if (std::strcmp(name, "height") == 0) *out = 120;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  /// "baseurl": base, when set.
  int GetStringProperty(const char* name, String* out) override {
    if (out && !base.empty() && strcasecmp(name, "baseurl") == 0) out->Set(base.c_str());
    return 0;
  }
  /// True when the page was handed exactly this call.
  bool Heard(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  /// How many calls begin with prefix.
  int CountPrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  /// All calls so far, printed for a failure message.
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex);
    return ::testing::PrintToString(calls);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
  /// Set before the viewer starts.
  std::string base;
};

/// Builds the whole viewer for page as the viewer factory does (the
/// factory kept in *factory, the modules in *container), starts its
/// modules and enables every page event. False when it cannot be built.
inline bool StartViewer(Core* core, Host* page, Ref<Element>* factory, ModuleContainer** container) {
  *factory = Ref<Element>(core->Create(Kind::ViewerFactory, 0));
  auto* app = static_cast<AppFactory*>((*factory)->GetInterface(AppFactory::kInterfaceId));
  if (app->CreateApplication(page, container) != 0 || (*container)->StartModules() != 0) return false;
  auto* events = KindCastAs<EventManager>(core->GetInstance(Kind::EventManager));
  for (int id = 0; id < events->GetEventCount(); ++id) events->SetEventEnabled(id, 1);
  return true;
}

/// Stops and lets go of the modules StartViewer made (none: nothing to do)
/// and serves the messages they leave behind.
inline void StopViewer(ModuleContainer* container) {
  if (!container) return;
  container->StopModules();
  container->Release();
  Pump();
}

}  // namespace ViewerTest
