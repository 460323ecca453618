/*
 * Builds and drives a small popup with a text line and a bar from three window classes drawn here
 * in software. Open creates the windows, SetText and SetProgress change them by message, and the
 * window procedures mark themselves for repainting and draw on WM_PAINT. SetProgress also serves
 * the thread's queue, so the caller has to keep calling it for the dialog to stay current and for
 * a close to be noticed. The controls keep their state in their own windows, as window text or
 * user data.
 */
#include "setup/ProgressBar.h"

#include <cstring>

#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"
#include "platform/WindowBackend.h"
#include "platform/text/Text.h"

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
// Multiplies before dividing, so only the final result is rounded down: PixelsX(195) is 1365 / 4 =
// 341 and PixelsY(31) is 465 / 8 = 58.
constexpr int PixelsX(int units) { return units * kUnitX / 4; }
constexpr int PixelsY(int units) { return units * kUnitY / 8; }

// Colours of the dialog's drawing (0x00RRGGBB).
constexpr uint32_t kFaceColour = 0x00F0F0F0;
constexpr uint32_t kBarColour = 0x0006B025;
constexpr uint32_t kTroughColour = 0x00E6E6E6;
constexpr uint32_t kFrameColour = 0x00BCBCBC;

// Fills up to but not including right and bottom, clipped to the image. Edges may lie outside it,
// and an empty or inverted rectangle draws nothing.
void Fill(ClientImage& image, int left, int top, int right, int bottom, uint32_t colour) {
  uint32_t* pixels = image.Pixels();
  if (!pixels) return;
  // Pitch counts bytes and a pixel takes four. A row can be longer than Width, so rows are stepped
  // by the pitch.
  int stride = image.Pitch() / 4;
  for (int y = top < 0 ? 0 : top; y < bottom && y < image.Height(); ++y)
    for (int x = left < 0 ? 0 : left; x < right && x < image.Width(); ++x) pixels[y * stride + x] = colour;
}

// The window's face in one colour, shown.
void PaintFace(HWND hwnd) {
  {
    ClientImage image(hwnd);
    if (!image) return;
    Fill(image, 0, 0, image.Width(), image.Height(), kFaceColour);
  }
  PresentClientImage(hwnd, nullptr);
}

// The static: its text centred on the face.
void PaintStatic(HWND hwnd) {
  char text[256] = {};
  int length = GetWindowText(hwnd, text, sizeof(text));
  {
    // The inner block ends the image's lifetime before PresentClientImage is called below.
    ClientImage image(hwnd);
    if (!image || !image.Pixels()) return;
    Fill(image, 0, 0, image.Width(), image.Height(), kFaceColour);
    HDC dc = CreatePixelDC(image.Pixels(), image.Width(), image.Height(), image.Pitch());
    if (dc) {
      SelectObject(dc, GetStockObject(SYSTEM_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      WCHAR wide[256] = {};
      // Widened byte by byte, only to measure the text; the unsigned cast keeps bytes above 127
      // from turning negative. The drawing call takes the original bytes.
      for (int i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
      SIZE size = {};
      GetTextExtentPoint32W(dc, wide, length, &size);
      int x = (image.Width() - size.cx) / 2;
      // Text wider than the control starts at the left edge, so its beginning stays visible.
      ExtTextOutA(dc, x < 0 ? 0 : x, (image.Height() - size.cy) / 2, 0, nullptr, text, static_cast<uint32_t>(length),
                  nullptr);
      DeleteDC(dc);
    }
  }
  PresentClientImage(hwnd, nullptr);
}

// The progress control: a frame around a trough filled to the position.
void PaintProgress(HWND hwnd, int position, int low, int high) {
  {
    ClientImage image(hwnd);
    if (!image) return;
    int width = image.Width();
    int height = image.Height();
    Fill(image, 0, 0, width, height, kFrameColour);
    Fill(image, 1, 1, width - 1, height - 1, kTroughColour);
    int span = high > low ? high - low : 1;
    // The one-pixel frame leaves width - 2 pixels to fill. With width 102 and position 25 of 0 to
    // 100, that is 100 * 25 / 100 = 25. The 64-bit product cannot overflow, and span is at least
    // 1, so an empty range does not divide by zero.
    int filled = static_cast<int>(static_cast<int64_t>(width - 2) * (position - low) / span);
    Fill(image, 1, 1, 1 + filled, height - 1, kBarColour);
  }
  PresentClientImage(hwnd, nullptr);
}

// Closing the dialog asks the installer to stop; it is destroyed by Close.
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Returning without DefWindowProc keeps the window alive, so the stored handles stay valid until
  // Close. SetProgress finds the posted WM_QUIT and reports it as -1.
  if (message == WM_CLOSE) {
    PostQuitMessage(1);
    return 0;
  }
  if (message == WM_PAINT) PaintFace(hwnd);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The static keeps its text as its window text (DefWindowProc).
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The default handling comes first, so the new text is stored before a repaint is asked for.
  LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_SETTEXT) InvalidateRect(hwnd, nullptr, false);
  if (message == WM_PAINT) PaintStatic(hwnd);
  return result;
}

// The progress control keeps its position in the low 32 bits of its user
// data and its range (low and high, 16 bits each) above them.
LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto data = static_cast<uint64_t>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // The low half is the position; in the upper half, bits 32 to 47 hold the low end and bits 48 to
  // 63 the high end. That is why 100 shifted by 48 means the range 0 to 100.
  int position = static_cast<int>(static_cast<uint32_t>(data));
  uint32_t range = static_cast<uint32_t>(data >> 32);
  switch (message) {
    case WM_CREATE:
      // Win32's default range: 0 to 100.
      SetWindowLongPtr(hwnd, GWLP_USERDATA, static_cast<intptr_t>(uint64_t{100} << 48));
      return 0;
    case PBM_SETRANGE: {
      uint32_t newRange = static_cast<uint32_t>(lParam);
      // Only the range half is replaced; the position is carried over as it is.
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
      // PaintProgress relies on this clamp to keep the bar inside the frame.
      if (wanted < low) wanted = low;
      if (wanted > high) wanted = high;
      SetWindowLongPtr(hwnd, GWLP_USERDATA,
                       static_cast<intptr_t>((uint64_t{range} << 32) | static_cast<uint32_t>(wanted)));
      InvalidateRect(hwnd, nullptr, false);
      // The previous position, as the Win32 control answers.
      return position;
    }
    case PBM_GETPOS:
      return position;
    case WM_PAINT:
      PaintProgress(hwnd, position, LOWORD(range), HIWORD(range));
      return DefWindowProc(hwnd, message, wParam, lParam);
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// A class that already exists under the name is left alone, so several ProgressBarImp objects can
// be constructed.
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
  // Flushed at once, so each line appears while the install is still running, even through a pipe.
  std::fflush(mOut);
}

bool ProgressBarImp::Open(const char* title, const char* text) {
  // Opening twice replaces the old dialog instead of losing its handle.
  Close();
  int width = PixelsX(195);
  int height = PixelsY(31);
  // Centred on the screen, without caption or system menu.
  int x = 0;
  int y = 0;
  DEVMODE mode;
  // Without a display mode the dialog stays at 0, 0.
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
  // The range goes first because PBM_SETPOS clamps to the range in force.
  if (mProgress) {
    SendMessage(mProgress, PBM_SETRANGE, 0, MAKELPARAM(0, kRangeMax));
    SendMessage(mProgress, PBM_SETPOS, 0, 0);
  }
  if (mStatic && text) SetWindowText(mStatic, text);
  WriteLine(text);
  SetWindowText(mDialog, title ? title : "");
  // Shown last, when the controls already have their text and position.
  ShowWindow(mDialog, SW_SHOWNORMAL);
  return mProgress != 0;
}

int ProgressBarImp::Close() {
  // Destroying the dialog takes its child windows with it, so the other two handles are only
  // cleared.
  if (mDialog && IsWindow(mDialog)) DestroyWindow(mDialog);
  mDialog = 0;
  mStatic = 0;
  mProgress = 0;
  return 0;
}

int ProgressBarImp::SetProgress(float fraction) {
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  mFraction = fraction;
  if (!mDialog) return 0;
  // The product is truncated: 0.5 gives 32767 and 1.0 gives 65535. Sent before the loop, so the
  // repaint can be served in the same call.
  if (mProgress) SendMessage(mProgress, PBM_SETPOS, static_cast<WPARAM>(fraction * kRangeMax), 0);
  int result = 0;
  MSG message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop goes on after WM_QUIT to empty the queue. The message is removed here, so a later
      // call does not see it again and the caller must act on this -1.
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
  // Null clears the shown text but writes no line. Without a dialog the line is still written.
  if (mStatic) SetWindowText(mStatic, text ? text : "");
  return 0;
}

}  // namespace MRV2
