// Platform layer: user input as it reaches windows.
//
// What a backend (or a test) calls when the user moves the mouse, presses a
// button, turns the wheel or presses a key. Each call updates the shared
// input state (pointer position, key state) and queues the message Win32
// would queue, to the window Win32 would choose:
//  - mouse movement and buttons go to the capture window, else to the
//    window under the pointer, in its client coordinates; when the owner
//    thread takes such a message off its queue it first gets WM_NCHITTEST
//    and WM_SETCURSOR (not while the mouse is captured), and for a button
//    press WM_MOUSEACTIVATE before those, whose answer may activate the
//    top-level window (which moves the focus into it) or eat the press.
//    Outside the client area the messages are the non-client ones.
//  - a second press of the same button on a window of a CS_DBLCLKS class
//    within 500 ms and 2 pixels becomes a double click.
//  - the wheel goes to the focus window, with screen coordinates.
//  - keys go to the focus window (WM_KEYDOWN/UP with repeat, extended,
//    previous-state and transition bits); F10, Alt and keys pressed while
//    Alt is held (without Ctrl) arrive as WM_SYSKEYDOWN/UP; without a
//    focus window keys go to the active window as system keys. Left and
//    right Shift, Ctrl and Alt (VK_LSHIFT..VK_RMENU) arrive with the
//    generic code; the state of both codes is kept.
// Any thread may call; nothing here blocks.
// Dependencies: platform/Window.h.
#pragma once

#include <cstdint>

#include "platform/Window.h"

namespace Platform {

enum class MouseButton : int { Left = 0, Right = 1, Middle = 2 };

/// The pointer moved to a screen point.
void InjectMouseMove(int screenX, int screenY);
/// A button went down or up at a screen point.
void InjectMouseButton(MouseButton button, bool down, int screenX, int screenY);
/// The wheel turned by delta (WHEEL_DELTA per notch, positive away from
/// the user) with the pointer at a screen point.
void InjectMouseWheel(int delta, int screenX, int screenY);
/// A key went down (again while held: an auto-repeat) or up. scanCode
/// fills bits 16-23 of lParam.
void InjectKey(int virtualKey, bool down, int scanCode = 0);

/// Client-coordinate forms for tests: the point is converted with
/// ClientToScreen of hwnd. False when hwnd is dead.
bool InjectMouseMoveTo(HWND hwnd, int clientX, int clientY);
bool InjectMouseButtonAt(HWND hwnd, MouseButton button, bool down, int clientX, int clientY);

}  // namespace Platform
