#include "setup/ProgressBar.h"

#include <cstring>

#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"

namespace MRV2 {

namespace {

using namespace Platform;

constexpr const char* kDialogClass = "MV2011SetupDialog";
constexpr const char* kStaticClass = "static";
constexpr const char* kProgressClass = "msctls_progress32";

// The dialog's size and its controls' places in dialog units, turned into
// pixels with the base units of its 10-point font.
constexpr int kUnitX = 7;  // pixels per 4 horizontal units
constexpr int kUnitY = 15;  // pixels per 8 vertical units
constexpr int PixelsX(int units) { return units * kUnitX / 4; }
constexpr int PixelsY(int units) { return units * kUnitY / 8; }

// Closing the dialog asks the installer to stop; it is destroyed by Close.
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(1);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The static keeps its text as its window text (DefWindowProc).
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The progress control keeps its position in the low 32 bits of its user
// data and its range (low and high, 16 bits each) above them.
LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto data = static_cast<uint64_t>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  int position = static_cast<int>(static_cast<uint32_t>(data));
  uint32_t range = static_cast<uint32_t>(data >> 32);
  switch (message) {
    case WM_CREATE:
      // Win32's default range: 0 to 100.
      SetWindowLongPtr(hwnd, GWLP_USERDATA, static_cast<intptr_t>(uint64_t{100} << 48));
      return 0;
    case PBM_SETRANGE: {
      uint32_t newRange = static_cast<uint32_t>(lParam);
      SetWindowLongPtr(hwnd, GWLP_USERDATA,
                       static_cast<intptr_t>((uint64_t{newRange} << 32) | static_cast<uint32_t>(position)));
      return static_cast<LRESULT>(range);
    }
    case PBM_GETRANGE:
      return static_cast<LRESULT>(range);
    case PBM_SETPOS: {
      int low = LOWORD(range);
      int high = HIWORD(range);
      int wanted = static_cast<int>(wParam);
      if (wanted < low) wanted = low;
      if (wanted > high) wanted = high;
      SetWindowLongPtr(hwnd, GWLP_USERDATA,
                       static_cast<intptr_t>((uint64_t{range} << 32) | static_cast<uint32_t>(wanted)));
      InvalidateRect(hwnd, nullptr, false);
      return position;
    }
    case PBM_GETPOS:
      return position;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void RegisterOnce(const char* name, WNDPROC procedure) {
  WNDCLASSEX existing;
  if (GetClassInfoEx(nullptr, name, &existing)) return;
  WNDCLASSEX windowClass;
  windowClass.style = CS_GLOBALCLASS;
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  RegisterClassEx(&windowClass);
}

}  // namespace

ProgressBarImp::ProgressBarImp(FILE* out) : mOut(out) {
  // What InitCommonControlsEx(ICC_PROGRESS_CLASS) does on Win32.
  RegisterOnce(kDialogClass, &DialogProc);
  RegisterOnce(kStaticClass, &StaticProc);
  RegisterOnce(kProgressClass, &ProgressProc);
}

ProgressBarImp::~ProgressBarImp() { Close(); }

void ProgressBarImp::WriteLine(const char* text) {
  if (!mOut || !text) return;
  std::fprintf(mOut, "%s\n", text);
  std::fflush(mOut);
}

bool ProgressBarImp::Open(const char* title, const char* text) {
  Close();
  int width = PixelsX(195);
  int height = PixelsY(31);
  // Centred on the screen, without caption or system menu.
  int x = 0;
  int y = 0;
  DEVMODE mode;
  if (EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    x = (static_cast<int>(mode.dmPelsWidth) - width) / 2;
    y = (static_cast<int>(mode.dmPelsHeight) - height) / 2;
  }
  mDialog = CreateWindowEx(WS_EX_TOPMOST, kDialogClass, "", WS_POPUP | WS_BORDER, x, y, width, height, 0, 0,
                           nullptr, nullptr);
  if (!mDialog) return false;
  mStatic = CreateWindowEx(0, kStaticClass, "Text goes here", WS_CHILD | WS_VISIBLE, PixelsX(5), PixelsY(2),
                           PixelsX(185), PixelsY(13), mDialog, kStaticId, nullptr, nullptr);
  mProgress = CreateWindowEx(0, kProgressClass, "Progress1", WS_CHILD | WS_VISIBLE | WS_BORDER, PixelsX(5),
                             PixelsY(15), PixelsX(185), PixelsY(14), mDialog, kProgressId, nullptr, nullptr);
  if (mProgress) {
    SendMessage(mProgress, PBM_SETRANGE, 0, MAKELPARAM(0, kRangeMax));
    SendMessage(mProgress, PBM_SETPOS, 0, 0);
  }
  if (mStatic && text) SetWindowText(mStatic, text);
  WriteLine(text);
  SetWindowText(mDialog, title ? title : "");
  ShowWindow(mDialog, SW_SHOWNORMAL);
  return mProgress != 0;
}

int ProgressBarImp::Close() {
  if (mDialog && IsWindow(mDialog)) DestroyWindow(mDialog);
  mDialog = 0;
  mStatic = 0;
  mProgress = 0;
  return 0;
}

int ProgressBarImp::SetProgress(float fraction) {
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  mFraction = fraction;
  if (!mDialog) return 0;
  if (mProgress) SendMessage(mProgress, PBM_SETPOS, static_cast<WPARAM>(fraction * kRangeMax), 0);
  int result = 0;
  MSG message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      result = -1;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  if (StopRequested()) result = -1;
  return result;
}

int ProgressBarImp::SetText(const char* text) {
  WriteLine(text);
  if (mStatic) SetWindowText(mStatic, text ? text : "");
  return 0;
}

}  // namespace MRV2
