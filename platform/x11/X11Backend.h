// Platform layer: the window layer's windows shown on an X display.
//
// The X11 backend mirrors every window of the window layer (platform/
// Window.h) as an X window of its client size: top-level windows as
// children of the root window (or of a foreign X window, see
// EmbedInForeignX11Window), child windows inside their parent's X window.
// It uses plain Xlib:
//  - one Display connection per thread that owns mirrored windows, opened
//    with its first window and closed with its last; the thread waits on
//    it together with its message queue and reads its events there.
//  - one more connection of its own for presenting, cursors and the
//    display's description, used from any thread.
//  - events become the injection calls of platform/WindowInput.h: buttons
//    1-3 as left, middle and right, 4 and 5 as one wheel notch each
//    (WHEEL_DELTA away from and towards the user), keys through
//    VirtualKeyFromKeysym with detectable auto-repeat (a held key repeats
//    as presses without releases); keys held when a top-level X window
//    loses the keyboard are released; WM_DELETE_WINDOW posts WM_CLOSE; a
//    top-level X window resized from outside resizes its window; exposed
//    areas are drawn again from the client image.
//  - presenting copies the changed area of the client image to the X
//    window with XShmPutImage when the server has MIT-SHM, else XPutImage.
//  - the cursor set through SetCursor is shown over every mirrored window:
//    the registered image (GetCursorImage) with its hot spot, the arrow
//    for cursors without an image, an empty cursor for none.
// X errors are caught: a window that went away meanwhile is skipped, never
// a reason to end the process.
// Dependencies: platform/WindowBackend.h; Xlib, Xext (MIT-SHM), Xrandr.
#pragma once

#include <cstdint>

#include "platform/Window.h"

namespace Platform {

struct X11Options {
  /// The display to open; null for $DISPLAY.
  const char* displayName = nullptr;
  /// Presents through MIT-SHM when the server has it.
  bool useSharedMemory = true;
};

/// Opens the display and makes the X11 backend the window backend (see
/// SetWindowBackend). False, with the reason in *error when given, when
/// the display cannot be opened; the previous backend then stays. True at
/// once when it is installed already. Call before the first window is
/// made and before any other Xlib use in the process (it calls
/// XInitThreads). Any thread.
bool InstallX11Backend(const X11Options& options = {}, const char** error = nullptr);
/// Puts the offscreen backend back and closes the backend's connection;
/// the X error handler installed before this backend's is put back when
/// the process's handler is still this backend's. False (nothing changes)
/// while a mirrored window still exists.
bool RemoveX11Backend();
/// True while the X11 backend is installed.
bool X11BackendInstalled();
/// True when presenting goes through MIT-SHM.
bool X11UsesSharedMemory();
/// The X window that shows hwnd; 0 when there is none. Any thread.
unsigned long X11WindowOf(HWND hwnd);
/// Moves the X window of a top-level window into a foreign X window (for
/// instance a browser's plug-in window), at its top-left corner. The window
/// takes the foreign window's size as its client size and follows it from
/// then on. False when the backend is not installed, hwnd is no top-level
/// window of the calling thread with an X window, or foreignWindow names
/// no X window. Owner thread of hwnd.
bool EmbedInForeignX11Window(HWND hwnd, unsigned long foreignWindow);

/// The virtual key of an X keysym (as XLookupKeysym gives it): letters
/// and digits as their upper-case characters, Shift, Control and Alt as
/// their left and right codes (VK_LSHIFT..VK_RMENU, AltGr as VK_RMENU),
/// the keypad's Enter as VK_RETURN and its navigation keysyms (NumLock
/// off) as the navigation keys. 0 for keysyms without one.
int VirtualKeyFromKeysym(unsigned long keysym);

}  // namespace Platform
