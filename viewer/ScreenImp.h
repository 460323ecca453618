#pragma once

#include "platform/Window.h"
#include "viewer/Screen.h"

namespace MRV2 {

/// The display mode as the platform reports it (EnumDisplaySettings). A
/// display that reports no refresh rate gives 0, which callers read as "do
/// not pace frames".
class ScreenImp final : public ElementBase<Screen> {
public:
  /// Reads the current display mode into *mode; false when there is none.
  using DisplayQuery = bool (*)(Platform::DEVMODE* mode);

  explicit ScreenImp(Core* core) : ElementBase(core) {}

  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::Screen; }

  int Refresh() override;
  int GetWidth(int* out) override { return Get(mWidth, out); }
  int SetWidth(int) override { return 1; }
  int GetHeight(int* out) override { return Get(mHeight, out); }
  int SetHeight(int) override { return 1; }
  int GetRefreshRate(int* out) override { return Get(mRefreshRate, out); }
  int SetRefreshRate(int) override { return 1; }

  /// Reads the display through query instead of the platform (null: the
  /// platform again), for describing a display; Refresh applies it.
  void SetDisplayQuery(DisplayQuery query) { mQuery = query; }

private:
  int Get(int value, int* out);

  DisplayQuery mQuery = nullptr;
  int mFailed = 1;
  int mWidth = 0;
  int mHeight = 0;
  int mRefreshRate = 0;
};

}  // namespace MRV2
