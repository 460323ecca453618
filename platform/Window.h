// Platform layer: windows and window messages.
//
// Stands in for the Win32 window manager as the engine uses it: window
// classes, windows owned by the thread that created them, SendMessageA,
// PostMessageA, DispatchMessageA, TranslateMessage, DefWindowProcA, the
// window geometry calls, painting (InvalidateRect, RedrawWindow,
// BeginPaint), focus, activation, mouse capture, key state, cursors,
// EnumDisplaySettingsA and modal dialogs from registered templates.
// Supports:
//  - Handles of 32 bits: a slot index in the low 16 bits and a generation
//    number in the high 16 bits, so a handle of a destroyed window is
//    refused even after its slot was reused. 0 is never a window.
//  - A window's procedure runs only on its owner thread. SendMessage on the
//    owner thread calls it directly; from another thread the sender blocks
//    until the owner serves the call in any GetMessage, PeekMessage (also
//    PM_NOREMOVE) or wait, serving sends to its own windows meanwhile. A
//    send or post to a window that is gone, or whose thread has ended,
//    answers 0 at once.
//  - A thread's windows are destroyed (WM_DESTROY, WM_NCDESTROY) when the
//    thread ends. Nothing here posts WM_QUIT: a window's handler does that
//    when its loop should end.
//  - Focus, activation, capture, key state and the cursor belong to an
//    input group: threads join one when a thread makes a child of another
//    thread's window, or through AttachThreadInput.
//  - WM_PAINT is made only when nothing else is queued and a visible window
//    is invalid; only the latest WM_MOUSEMOVE waits in a queue.
//  - Non-client frames have fixed metrics (see AdjustWindowRectEx); no
//    menus, no minimised or maximised states, no timers, no owned pop-ups.
//  - The display's refresh rate is reported as 60 Hz when the backend does
//    not know it or reports 0.
// What draws and where input comes from is the backend's business
// (platform/WindowBackend.h): the offscreen backend, the default, keeps a
// 32-bit client image per window and takes input from the injection calls
// of platform/WindowInput.h.
// Dependencies: platform/MessageQueue.h; the C++ standard library.
#pragma once

#include <cstdint>

#include "platform/MessageQueue.h"

namespace Platform {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
/// A module instance: any address inside the module, or null.
using HINSTANCE = const void*;
/// A cursor: 0 for none (a hidden cursor).
using HCURSOR = uint32_t;
/// A device context; the text and drawing layers define it.
struct DeviceContext;
using HDC = DeviceContext*;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                   ((static_cast<uint32_t>(high) & 0xFFFF) << 16)));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) { return static_cast<WPARAM>(static_cast<uint32_t>(MAKELPARAM(low, high))); }
/// The signed low and high words of a mouse message's lParam.
inline constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(v))); }
inline constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(v))); }
inline constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM v) { return static_cast<int16_t>(HIWORD(v)); }

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
/// Client mouse message m as the non-client one (WM_MOUSEMOVE..WM_MBUTTONDBLCLK).
inline constexpr UINT NonClientMouseMessage(UINT m) { return m - WM_MOUSEMOVE + WM_NCMOUSEMOVE; }

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_CAPTION = WS_BORDER | WS_DLGFRAME;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// Class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
inline constexpr uint32_t CS_GLOBALCLASS = 0x4000;

/// Position or size chosen by the system (top-level windows).
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// GetWindowLongPtr / SetWindowLongPtr indices.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

// SetWindowPos.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// Hit-test codes (WM_NCHITTEST, low word of WM_SETCURSOR's lParam).
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTBORDER = 18;

// WM_MOUSEACTIVATE answers and WM_ACTIVATE states.
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;
inline constexpr int WA_INACTIVE = 0;
inline constexpr int WA_ACTIVE = 1;
inline constexpr int WA_CLICKACTIVE = 2;

// Mouse-message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// Virtual keys the layer treats specially.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;

// RedrawWindow flags.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;

/// The standard arrow cursor (LoadCursor with a null instance).
inline constexpr int IDC_ARROW = 32512;
inline constexpr intptr_t IDCANCEL = 2;

struct WNDCLASSEX {
  uint32_t cbSize = sizeof(WNDCLASSEX);
  uint32_t style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;
  HCURSOR hCursor = 0;
  const char* lpszClassName = nullptr;
};

/// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  uintptr_t hMenu = 0;
  HWND hwndParent = 0;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  uint32_t style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool fErase = false;  // true when the background still needs erasing
  RECT rcPaint;
};

inline constexpr uint32_t DM_BITSPERPEL = 0x00040000;
inline constexpr uint32_t DM_PELSWIDTH = 0x00080000;
inline constexpr uint32_t DM_PELSHEIGHT = 0x00100000;
inline constexpr uint32_t DM_DISPLAYFREQUENCY = 0x00400000;
inline constexpr uint32_t ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;

/// A display mode (the fields of DEVMODEA the engine reads).
struct DEVMODE {
  uint32_t dmSize = sizeof(DEVMODE);
  uint32_t dmFields = 0;
  uint32_t dmBitsPerPel = 0;
  uint32_t dmPelsWidth = 0;
  uint32_t dmPelsHeight = 0;
  uint32_t dmDisplayFrequency = 0;
};

// ---- Window classes (any thread) ----

/// Registers a class under its name for its instance (names compare
/// without regard to ASCII case). The class atom, or 0 when the name is
/// taken for that instance, or the name or procedure is missing.
ATOM RegisterClassEx(const WNDCLASSEX* windowClass);
/// Fills *out with the class of that name registered for the instance (or
/// a global class). False when there is none.
bool GetClassInfoEx(HINSTANCE instance, const char* className, WNDCLASSEX* out);
/// Removes a class. False when it is unknown or windows of it exist.
bool UnregisterClass(const char* className, HINSTANCE instance);

// ---- Windows ----

/// Creates a window owned by the calling thread: WM_NCCREATE (false
/// refuses), WM_CREATE (-1 refuses), WM_SIZE, WM_MOVE, and for a visible
/// window WM_SHOWWINDOW (and activation of a top-level window). A child
/// (WS_CHILD) needs a live parent, which may belong to another thread; the
/// two threads then share one input group. 0 on failure.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, HWND parent, uintptr_t menu, HINSTANCE instance, void* param);
/// Owner thread only: WM_DESTROY to the window, then its children (those
/// of other threads are destroyed by their owners, the caller waiting),
/// then WM_NCDESTROY; the handle is dead afterwards and the window's queued
/// messages are dropped. False for a dead handle or another thread's window.
bool DestroyWindow(HWND hwnd);
/// True while the handle names a window (also during its destruction).
bool IsWindow(HWND hwnd);
/// True when the window and all its ancestors are visible.
bool IsWindowVisible(HWND hwnd);
/// True when child is a descendant of parent.
bool IsChild(HWND parent, HWND child);
/// The parent of a child window, else 0.
HWND GetParent(HWND hwnd);
/// The id of the window's owner thread (0 for a dead handle); *processId
/// (when given) the process id.
uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId);
/// The default answer to every message (see the implementation for the
/// messages it acts on: WM_CLOSE destroys, WM_PAINT validates, ...).
/// Owner thread.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Reads a window value (GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA, GWLP_ID,
/// GWLP_HINSTANCE, GWLP_WNDPROC, and DWLP_* of dialogs). 0 for a dead
/// handle or an unknown index. Any thread.
intptr_t GetWindowLongPtr(HWND hwnd, int index);
/// Stores a window value; the previous one, 0 on failure. GWLP_WNDPROC
/// replaces the procedure (subclassing; refused for dialogs and for a null
/// procedure), the next message already reaches the new one. Any thread.
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
/// Calls a procedure a subclass replaced (DefWindowProc for null) and
/// answers its result. Owner thread of hwnd.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Calls callback for every descendant of parent (children before their
/// children), until it answers false. False for a dead parent or when the
/// callback stopped the walk. Owner thread of the windows the callback
/// changes.
bool EnumChildWindows(HWND parent, bool (*callback)(HWND hwnd, LPARAM lParam), LPARAM lParam);
/// Sends WM_SETTEXT. Any thread.
bool SetWindowText(HWND hwnd, const char* text);
/// Copies the title (cut to size - 1 characters); its length. Any thread.
int GetWindowText(HWND hwnd, char* buffer, int size);
/// Shows or hides (SW_HIDE, SW_SHOW, SW_SHOWNORMAL, SW_SHOWNA,
/// SW_SHOWNOACTIVATE); true when it was visible before. Another thread's
/// window is changed by its owner while the caller waits.
bool ShowWindow(HWND hwnd, int command);
/// SetWindowPos without z-order change or activation; repaint false adds
/// SWP_NOREDRAW.
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
/// Moves, sizes, reorders, shows or hides (SWP_* flags). Children are placed
/// in their parent's client coordinates. WM_MOVE and WM_SIZE follow a
/// change. Another thread's window is changed by its owner while the caller
/// waits; false when the handle is dead or the owner has ended.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
/// The client rectangle (0, 0, width, height).
bool GetClientRect(HWND hwnd, RECT* rect);
/// The window rectangle in screen coordinates.
bool GetWindowRect(HWND hwnd, RECT* rect);
bool ClientToScreen(HWND hwnd, POINT* point);
bool ScreenToClient(HWND hwnd, POINT* point);
/// Grows a client rectangle to the window rectangle of that style: frame 4
/// (WS_THICKFRAME), else 3 (WS_DLGFRAME) or 1 (WS_BORDER); a caption
/// (WS_CAPTION) of 19 more at the top; 19 for a menu; 2 for
/// WS_EX_CLIENTEDGE. Child windows use the same metrics.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle);
/// The deepest visible window under a screen point, or 0.
HWND WindowFromPoint(POINT point);

// ---- Messages ----

/// Calls the window's procedure on its owner thread and answers its
/// result (see the top of this file). 0 for a dead handle or an ended
/// owner. Any thread.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Queues a message for the window's owner thread (hwnd 0: a thread
/// message to the calling thread). False for a dead handle, an ended owner
/// or a full queue (ThreadQueue::kMaxPosted waiting). Any thread.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Calls the procedure of the message's window; 0 when the message has no
/// window, the window is gone or belongs to another thread.
LRESULT DispatchMessage(const MSG* message);
/// Queues WM_CHAR (WM_SYSCHAR) next for a WM_KEYDOWN (WM_SYSKEYDOWN) of a
/// key that types a character: letters (shift and caps lock), digits,
/// space, enter, tab, backspace and escape. True for every key-down.
bool TranslateMessage(const MSG* message);

// ---- Painting ----

/// Adds a client rectangle (null: all) to the window's update area; erase
/// asks BeginPaint for WM_ERASEBKGND. Any thread.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
/// Empties the update area (the rectangle is not tracked separately).
bool ValidateRect(HWND hwnd, const RECT* rect);
/// RDW_INVALIDATE, RDW_ERASE, RDW_VALIDATE, RDW_NOERASE, RDW_ALLCHILDREN and
/// RDW_UPDATENOW (owner thread) on the window; region must be null.
bool RedrawWindow(HWND hwnd, const RECT* rect, const void* region, UINT flags);
/// Sends WM_PAINT now when the window is invalid. Owner thread.
bool UpdateWindow(HWND hwnd);
/// The update rectangle; false when the window is valid.
bool GetUpdateRect(HWND hwnd, RECT* rect);
/// Validates the window, sends WM_ERASEBKGND when an erase is pending, and
/// answers the paint device context (null until a drawing layer provides
/// them, see SetPaintDeviceContextHooks). Owner thread.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
/// Lets a drawing layer hand out the device contexts of BeginPaint.
void SetPaintDeviceContextHooks(HDC (*acquire)(HWND hwnd), void (*release)(HWND hwnd, HDC dc));

// ---- Focus, activation, capture, keys (per input group) ----

/// Gives the keyboard focus to a window of the caller's input group (0:
/// nobody), activating its top-level window first: WM_KILLFOCUS to the old
/// focus, then WM_SETFOCUS. The previous focus; 0 when refused.
HWND SetFocus(HWND hwnd);
/// The focus window of the caller's input group, or 0.
HWND GetFocus();
/// Activates a top-level window of the caller's group: WM_ACTIVATE
/// (WA_INACTIVE) to the old one, WM_ACTIVATE (WA_ACTIVE) to the new one,
/// whose default handling moves the focus into it. The previous one.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
/// Mouse input goes to the window until ReleaseCapture; the previous
/// capture window (which gets WM_CAPTURECHANGED).
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
/// Key state of the caller's group as of the last key or button message
/// its threads took off a queue: negative while down, bit 0 toggled by
/// every press. Mouse buttons are VK_LBUTTON, VK_RBUTTON, VK_MBUTTON.
int16_t GetKeyState(int virtualKey);
/// The key state as input arrives, for the whole process.
int16_t GetAsyncKeyState(int virtualKey);
/// Joins (attach true) the input groups of two threads, or gives attach
/// its own group again. False for unknown threads or the same thread twice.
bool AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach);

// ---- Cursors (recorded; the backend shows them) ----

/// The cursor of a resource id of a module (a null instance with IDC_ARROW
/// for the standard arrow); the same handle for the same pair. Never 0.
HCURSOR LoadCursor(HINSTANCE instance, int resourceId);
/// Which module and resource a cursor came from. False for 0 or unknown.
bool GetCursorResource(HCURSOR cursor, HINSTANCE* instance, int* resourceId);
/// Sets the cursor of the caller's input group; the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
/// A 32 x 32 two-colour cursor image: per row a bit per pixel, bit 31 the
/// leftmost. A pixel with its AND bit set is transparent (its XOR bit then
/// inverts the screen); otherwise XOR 0 is black and XOR 1 white.
struct CursorImage {
  static constexpr int kSize = 32;
  uint32_t andMask[kSize] = {};
  uint32_t xorMask[kSize] = {};
  int hotX = 0;
  int hotY = 0;
};
/// Registers the image of a module's cursor resource, replacing an earlier
/// one (what a module's resource section holds on other systems).
bool RegisterCursorImage(HINSTANCE instance, int resourceId, const CursorImage& image);
/// The image registered for the resource a cursor came from. False for 0,
/// an unknown cursor or a resource without an image (the backend then
/// shows its own arrow).
bool GetCursorImage(HCURSOR cursor, CursorImage* out);
/// Moves the pointer; a WM_MOUSEMOVE follows as for real movement.
bool SetCursorPos(int x, int y);
bool GetCursorPos(POINT* point);

// ---- Display ----

/// The current display mode (modeNumber ENUM_CURRENT_SETTINGS or 0; device
/// null). The refresh rate is 60 when the backend does not know it.
bool EnumDisplaySettings(const char* deviceName, uint32_t modeNumber, DEVMODE* mode);

// ---- Dialogs ----

/// The layout of a dialog, in pixels.
struct DialogTemplate {
  uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  uint32_t exStyle = 0;
  int width = 200;
  int height = 100;
  const char* title = "";
};
/// Makes a template known under a numeric id of a module. Any thread.
bool RegisterDialogTemplate(HINSTANCE instance, int templateId, const DialogTemplate& dialog);
/// Runs a modal dialog: creates it, sends WM_INITDIALOG(0, param) through
/// dialogProcedure and pumps the calling thread's messages until EndDialog
/// or the dialog's destruction. The EndDialog result; 0 when the dialog was
/// destroyed without one (or a WM_QUIT arrived, which is posted again); -1
/// when the template is unknown.
intptr_t DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, WNDPROC dialogProcedure, LPARAM param);
/// Ends a modal dialog with that result. Owner thread.
bool EndDialog(HWND dialog, intptr_t result);

}  // namespace Platform
