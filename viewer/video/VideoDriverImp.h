#pragma once

#include "interfaces/VideoDriver.h"
#include "viewer/video/DX7Enumeration.h"
#include "viewer/video/DX7Framework.h"
#include "viewer/video/DX7Selection.h"

namespace VideoDX7 {
class DX7Device;
}

namespace MRV2 {

/// The video driver over DirectDraw 7 and Direct3D 7 (kind 102): reads the
/// user's video settings, lists the machine once, chooses a device, builds
/// the framework on the engine window and wraps it in a DX7Device. Engine
/// thread only; the device it makes belongs to the calling thread.
class VideoDriverImp final : public ElementBase<VideoDriver> {
public:
  /// The registry key and value of the user's device choice (HKEY_CURRENT_USER).
  static constexpr const char* kSettingsKey = "Software\\Marevo\\Viewer\\Video";
  static constexpr const char* kDeviceChoiceValue = "^Use_Hardware";

  explicit VideoDriverImp(Core* core) : ElementBase(core) {}

  /// Takes a reference to the engine window (made when missing) and makes
  /// presenting go to the windows' client images. 0, or 1 without a window
  /// object.
  int Init() override;
  /// Releases a device still held, then the window reference; clears the
  /// core's kind-102 instance when it is this object.
  int Destroy() override;
  int GetKind() override { return Kind::VideoDriver; }
  int GetArgument() override { return 0; }
  int SetArgument(int) override { return 1; }

  VideoDevice* CreateDevice() override;
  int ReleaseDevice() override;
  VideoDevice* GetDevice() override;

  /// The framework of the current device, or null.
  VideoDX7::DX7Framework* Framework() const { return mFramework; }
  const VideoDX7::DX7Selection& Selection() const { return mSelection; }
  const VideoDX7::DX7Enumeration& Enumeration() const { return mEnumeration; }
  /// The settings the last CreateDevice worked with.
  int LastAntialias() const { return mLastAntialias; }
  int LastDeviceChoice() const { return mLastDeviceChoice; }

private:
  ~VideoDriverImp() override = default;
  void ReadSettings(int* antialias, int* deviceChoice);
  /// Selects and builds a framework at that antialias level; null on failure.
  VideoDX7::DX7Framework* BuildFramework(int antialias, int deviceChoice);

  Element* mSystemApp = nullptr;  // not referenced
  Element* mWindow = nullptr;     // referenced
  VideoDX7::DX7Enumeration mEnumeration;
  VideoDX7::DX7Selection mSelection;
  VideoDX7::DX7Framework* mFramework = nullptr;
  VideoDX7::DX7Device* mDevice = nullptr;
  int mLastAntialias = 0;
  int mLastDeviceChoice = 0;
};

}  // namespace MRV2
