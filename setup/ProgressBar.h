// The installer's progress dialog: a title, a status line and a progress
// bar in a small popup window of the window layer.
#pragma once

#include <cstdio>

#include "platform/Window.h"

namespace MRV2 {

/// What the installer shows while it works. Not an element. One thread:
/// the one that opened it.
class ProgressBar {
public:
  virtual ~ProgressBar() = default;
  /// Shows the dialog with title and status text. True when its progress
  /// control exists.
  virtual bool Open(const char* title, const char* text) = 0;
  /// Destroys the dialog and forgets it. 0.
  virtual int Close() = 0;
  /// Stores fraction (clamped to 0..1) and moves the bar to it, then serves
  /// the thread's waiting messages. 0, or -1 when the user asked to stop
  /// (the dialog was closed, WM_QUIT arrived or a stop was requested). 0 at
  /// once without a dialog.
  virtual int SetProgress(float fraction) = 0;
  /// The status line's text. 0.
  virtual int SetText(const char* text) = 0;
};

/// The dialog over the window layer: a popup with a static text (id 1001)
/// and a progress control (id 1002, range 0 to 65535). Every text it shows
/// is also written to a line of out (stdout unless given).
class ProgressBarImp final : public ProgressBar {
public:
  static constexpr int kStaticId = 1001;
  static constexpr int kProgressId = 1002;
  static constexpr int kRangeMax = 65535;

  /// Registers the window classes of the dialog and its two controls.
  explicit ProgressBarImp(FILE* out = stdout);
  ~ProgressBarImp() override;

  bool Open(const char* title, const char* text) override;
  int Close() override;
  int SetProgress(float fraction) override;
  int SetText(const char* text) override;

  /// The dialog and its controls (0 while closed), for tests.
  Platform::HWND GetDialog() const { return mDialog; }
  Platform::HWND GetStatic() const { return mStatic; }
  Platform::HWND GetProgress() const { return mProgress; }
  float GetFraction() const { return mFraction; }

private:
  void WriteLine(const char* text);

  FILE* mOut;
  Platform::HWND mDialog = 0;
  Platform::HWND mStatic = 0;
  Platform::HWND mProgress = 0;
  float mFraction = 0.0f;
};

/// Progress control messages (range as MAKELPARAM(low, high), position).
inline constexpr Platform::UINT PBM_SETRANGE = 0x0401;
inline constexpr Platform::UINT PBM_SETPOS = 0x0402;
inline constexpr Platform::UINT PBM_GETRANGE = 0x0407;
inline constexpr Platform::UINT PBM_GETPOS = 0x0408;

}  // namespace MRV2
