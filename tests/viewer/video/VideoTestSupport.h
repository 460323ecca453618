// Helpers of the drawing-device tests: a Core with the viewer, scene and
// video kinds, an engine window of a chosen size, described machines, and
// reading the window's client image with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CoreImp.h"
#include "core/ModuleContainer.h"
#include "core/Registry.h"
#include "interfaces/VideoDevice.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "platform/video/DirectDraw.h"
#include "scene/SceneKinds.h"
#include "tests/support/TestEnvironment.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"
#include "viewer/video/VideoDriverImp.h"
#include "viewer/video/VideoKinds.h"

namespace VideoTest {

using namespace MRV2;
namespace DD = Platform::Video;

/// Installs a described machine for its lifetime (the real one afterwards).
struct ScopedMachine {
  explicit ScopedMachine(const DD::MachineDescription& machine) { DD::SetMachineDescription(&machine); }
  ~ScopedMachine() { DD::SetMachineDescription(nullptr); }
};

/// One primary adapter with these devices (a 1024 x 768 32-bit desktop and
/// the standard modes).
inline DD::AdapterInfo Adapter(std::initializer_list<DD::DeviceInfo> devices) {
  DD::AdapterInfo a;
  a.modes = DD::StandardModes(a.desktop);
  a.devices = devices;
  return a;
}

inline DD::MachineDescription Machine(std::initializer_list<DD::AdapterInfo> adapters) {
  DD::MachineDescription m;
  m.adapters = adapters;
  return m;
}

/// A Core bound to the test thread that makes the viewer, scene and video
/// kinds, with an engine window (the kind-103 instance) whose client area
/// is width x height.
class EngineFixture {
public:
  EngineFixture(int width, int height) {
    RegisterSceneKinds(Creators());
    RegisterVideoKinds(Creators());
    mWindow = AcquireInstance(core.get(), Kind::Window, 0);
    if (mWindow) static_cast<Window*>(mWindow)->CreateTopLevel(10, 20, width, height, "engine");
  }
  ~EngineFixture() {
    if (mDriver) {
      mDriver->ReleaseDevice();
      mDriver->Release();
    }
    if (mWindow) {
      static_cast<Window*>(mWindow)->DestroyWindow();
      mWindow->Release();
    }
  }
  EngineFixture(const EngineFixture&) = delete;
  EngineFixture& operator=(const EngineFixture&) = delete;

  CreatorTable& Creators() { return core.Creators(); }
  Platform::HWND Hwnd() { return InterfaceOf<Win32Window>(mWindow)->GetHwnd(); }

  /// The core's video driver (made on first use).
  VideoDriverImp* Driver() {
    if (!mDriver) mDriver = static_cast<VideoDriverImp*>(AcquireInstance(core.get(), Kind::VideoDriver, 0));
    return mDriver;
  }

  /// The pixel at (x, y) of the window's client image as 0x00RRGGBB.
  uint32_t ClientPixel(int x, int y) {
    Platform::ClientImage image(Hwnd());
    return image.Pixel(x, y) & 0xFFFFFFu;
  }
  uint32_t PresentCount() {
    Platform::ClientImage image(Hwnd());
    return image.PresentCount();
  }

  ViewerTest::ViewerCore core;

private:
  Element* mWindow = nullptr;
  VideoDriverImp* mDriver = nullptr;
};

/// Channel-wise comparison of 0x..RRGGBB colours with a tolerance of 2.
inline ::testing::AssertionResult RgbNear(const char* actualText, const char* expectedText, uint32_t actual,
                                          uint32_t expected) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > 2) {
      char text[160];
      std::snprintf(text, sizeof(text), "%s is 0x%06X, %s is 0x%06X (tolerance 2 per channel)", actualText,
                    actual & 0xFFFFFF, expectedText, expected & 0xFFFFFF);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}
#define EXPECT_RGB(actual, expected) EXPECT_PRED_FORMAT2(::VideoTest::RgbNear, actual, expected)

/// 0xRRGGBB from 0-255 channel values (rounded, clamped).
inline uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

/// Sets the user's device choice in the registry (null removes it).
inline void WriteDeviceChoice(const char* text) {
  RegistryKey key;
  key.SetRoot(Platform::HKEY_CURRENT_USER);
  ASSERT_EQ(key.CreateKey(VideoDriverImp::kSettingsKey), 0);
  ASSERT_EQ(key.Open(VideoDriverImp::kSettingsKey), 0);
  if (text)
    ASSERT_EQ(key.WriteValue(VideoDriverImp::kDeviceChoiceValue, text), 0);
  else
    key.WriteValue(VideoDriverImp::kDeviceChoiceValue, nullptr);  // nothing to remove is fine
}

}  // namespace VideoTest
