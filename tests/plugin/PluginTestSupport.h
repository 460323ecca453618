// The plug-in test fixture: one page of the stand-in browser with its
// plug-in table, instances and page windows, over the control tests' test
// application factory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/String.h"
#include "plugin/Plugin.h"
#include "plugin/PluginHost.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/plugin/StandInBrowser.h"

namespace PluginTest {

using namespace MRV2;
using namespace MRV2::Npapi;

/// One page: the browser table, the plug-in table, instances and windows.
class PluginPage : public testing::Test {
protected:
  void SetUp() override {
    // The library registers the engine's kinds; the test kinds replace them.
    ASSERT_EQ(NP_Initialize(ResetBrowser()), NPERR_NO_ERROR);
    ControlTest::RegisterTestKinds();
    ControlTest::Seen().Reset();
    funcs.size = sizeof funcs;
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
  }
  void TearDown() override {
    for (NPP_t& instance : instances)
      if (instance.pdata) funcs.destroy(&instance, nullptr);
    for (Platform::HWND window : windows) Platform::DestroyWindow(window);
  }
  /// A new instance with these attributes; its index.
  size_t New(std::vector<std::pair<const char*, const char*>> attributes) {
    std::vector<char*> names, values;
    for (auto& a : attributes) {
      names.push_back(const_cast<char*>(a.first));
      values.push_back(const_cast<char*>(a.second));
    }
    instances.emplace_back();
    EXPECT_EQ(funcs.newp(const_cast<char*>("application/x-mv2011"), &instances.back(), NP_EMBED,
                         static_cast<int16_t>(names.size()), names.data(), values.data(), nullptr),
              NPERR_NO_ERROR);
    return instances.size() - 1;
  }
  /// Gives instance i a page window; the gate's answer.
  NPError Show(size_t i) {
    Platform::HWND window = ControlTest::MakePageWindow();
    windows.push_back(window);
    NPWindow area{};
    area.window = reinterpret_cast<void*>(window);
    area.width = 640;
    area.height = 480;
    return funcs.setwindow(&instances[i], &area);
  }
  Plugin* PluginAt(size_t i) { return static_cast<Plugin*>(instances[i].pdata); }
  int Int(size_t i, const char* name) {
    int value = 12345;
    PluginAt(i)->GetIntProperty(name, &value);
    return value;
  }
  std::string Text(size_t i, const char* name) {
    Ref<String> s(KindCastAs<String>(PluginAt(i)->GetCore()->Create(Kind::String, 0)));
    PluginAt(i)->GetStringProperty(name, s.get());
    return s->GetText() ? s->GetText() : "(none)";
  }
  NPObject* Object(size_t i) {
    NPObject* object = nullptr;
    EXPECT_EQ(funcs.getvalue(&instances[i], NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
    if (object) owned.push_back(object);
    return object;
  }
  static NPIdentifier Id(const char* name) { return GetStringIdentifier(name); }
  /// Drops the references the tests took, before the instances go.
  void ReleaseObjects() {
    for (NPObject* object : owned) ReleaseObject(object);
    owned.clear();
  }

  NPPluginFuncs funcs{};
  std::vector<NPP_t> instances = std::vector<NPP_t>();
  std::vector<Platform::HWND> windows;
  std::vector<NPObject*> owned;
};

}  // namespace PluginTest
