// The X11 window backend: mirrors, presenting, cursors, input and the
// display's description.
#include "platform/x11/X11Backend.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Thread.h"
#include "platform/WindowBackend.h"
#include "platform/WindowInput.h"

namespace Platform {

namespace {

// What a mirrored window listens to on its owner's connection.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;

// A thread's own connection: its windows are made on it and their events
// arrive on it.
struct Connection {
  Display* display = nullptr;
  uint32_t thread = 0;
  unsigned int numLockMask = 0;
  int windows = 0;  // mirrors made on it; guarded by the backend's mutex
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

struct Mirror {
  HWND hwnd = 0;
  std::shared_ptr<Connection> owner;
  bool topLevel = false;
  // The X window; 0 once it is gone. Written under putMutex.
  std::atomic<unsigned long> xid{0};
  // Guarded by the backend's mutex; only the owner thread changes them.
  unsigned long foreign = 0;  // the foreign X window it sits in
  int foreignWidth = 0, foreignHeight = 0;
  int x = 0, y = 0, width = 1, height = 1;  // the X window's geometry as last asked for or learned
  bool mapped = false;
  std::string title;
  unsigned long resizeSerial = 0;  // request number of the last resize asked for
  // Presenting: the image the changed area is copied into (shared memory
  // when shm is set), grown to the window's size. Guarded by putMutex.
  std::mutex putMutex;
  XImage* image = nullptr;
  bool shm = false;
  XShmSegmentInfo shmInfo{};
};

struct State {
  std::mutex mutex;
  bool installed = false;
  std::string displayName;
  Display* service = nullptr;  // presenting, cursors, queries; any thread
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int bitsPerPixel = 0;
  Colormap colormap = 0;
  unsigned long black = 0;
  GC gc = nullptr;
  bool shm = false;
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0;
  Cursor arrow = 0, empty = 0, imageCursor = 0, current = 0;
  // The process's X error handler before ours, put back on removal.
  XErrorHandler previousErrorHandler = nullptr;
  std::unordered_map<uint32_t, std::shared_ptr<Connection>> connections;  // by thread
  std::unordered_map<HWND, std::shared_ptr<Mirror>> mirrors;
  std::unordered_map<unsigned long, std::shared_ptr<Mirror>> byWindow;  // X window (own or foreign) to mirror
};

State& X() {
  static State* state = new State;
  return *state;
}

// Errors of requests on a window that went away meanwhile are expected
// (a foreign window may be destroyed at any time); a thread that needs to
// know sets a trap around its request.
thread_local int* tErrorTrap = nullptr;

int OnXError(Display*, XErrorEvent* e) {
  if (tErrorTrap) *tErrorTrap = e->error_code;
  return 0;
}

class ErrorTrap {
public:
  explicit ErrorTrap(Display* d) : mDisplay(d), mPrevious(tErrorTrap) { tErrorTrap = &mCode; }
  ~ErrorTrap() { tErrorTrap = mPrevious; }
  /// The error of the requests since construction, after a round trip.
  int Sync() {
    XSync(mDisplay, False);
    return mCode;
  }

private:
  Display* mDisplay;
  int* mPrevious;
  int mCode = 0;
};

int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// Scales an 8-bit channel into a visual's mask.
unsigned long ToMask(int value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long v = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                              : static_cast<unsigned long>(value) >> (8 - bits);
  return (v << shift) & mask;
}

bool NativeLayout(const XImage* image) {
  int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  return image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
         image->blue_mask == 0xFF && image->byte_order == hostOrder;
}

// Copies area of a 0x00RRGGBB image (width pixels a row) into image at the
// same place.
void CopyArea(const uint32_t* pixels, int width, XImage* image, const RECT& area) {
  int columns = area.right - area.left;
  if (NativeLayout(image)) {
    for (int y = area.top; y < area.bottom; ++y)
      std::memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line + static_cast<size_t>(area.left) * 4,
                  pixels + static_cast<size_t>(y) * width + area.left, static_cast<size_t>(columns) * 4);
    return;
  }
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      XPutPixel(image, x, y,
                ToMask(Channel(p, 16), image->red_mask) | ToMask(Channel(p, 8), image->green_mask) |
                    ToMask(Channel(p, 0), image->blue_mask));
    }
}

// Frees a mirror's image. Caller holds putMutex.
void FreeImage(State& s, Mirror& m) {
  if (!m.image) return;
  if (m.shm) {
    XShmDetach(s.service, &m.shmInfo);
    XSync(s.service, False);
    m.image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(m.image);
    shmdt(m.shmInfo.shmaddr);
  } else {
    XDestroyImage(m.image);  // frees the pixel memory (malloc'd) as well
  }
  m.image = nullptr;
  m.shm = false;
}

// An image of the backend's visual in shared memory; null when the server
// refuses it.
XImage* MakeSharedImage(State& s, int width, int height, XShmSegmentInfo* info) {
  XImage* image = XShmCreateImage(s.service, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, info,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return nullptr;
  info->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
                       IPC_CREAT | 0600);
  if (info->shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  info->shmaddr = image->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
  info->readOnly = False;
  bool attached = false;
  if (info->shmaddr != reinterpret_cast<char*>(-1)) {
    ErrorTrap trap(s.service);
    attached = XShmAttach(s.service, info) && trap.Sync() == 0;
  }
  // The segment goes away with its last user, also when this process dies.
  shmctl(info->shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (info->shmaddr != reinterpret_cast<char*>(-1)) shmdt(info->shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// Makes sure the mirror's image holds width x height pixels. Caller holds
// putMutex.
bool EnsureImage(State& s, Mirror& m, int width, int height) {
  if (m.image && m.image->width >= width && m.image->height >= height) return true;
  int w = std::max(width, m.image ? m.image->width : 0), h = std::max(height, m.image ? m.image->height : 0);
  FreeImage(s, m);
  if (s.shm) {
    if (XImage* image = MakeSharedImage(s, w, h, &m.shmInfo)) {
      m.image = image;
      m.shm = true;
      return true;
    }
  }
  XImage* image = XCreateImage(s.service, s.visual, static_cast<unsigned>(s.depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!image) return false;
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h)));
  if (!image->data) {
    XDestroyImage(image);
    return false;
  }
  m.image = image;
  return true;
}

// Shows area of the window's client image in its X window.
void Put(Mirror& m, const RECT& area) {
  State& s = X();
  std::lock_guard<std::mutex> putLock(m.putMutex);
  Window xid = m.xid.load();
  if (!xid) return;
  RECT r;
  {
    ClientImage image(m.hwnd);
    const uint32_t* pixels = image.Pixels();
    if (!pixels) return;
    r.left = std::max(area.left, 0);
    r.top = std::max(area.top, 0);
    r.right = std::min(area.right, image.Width());
    r.bottom = std::min(area.bottom, image.Height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (!EnsureImage(s, m, image.Width(), image.Height())) return;
    CopyArea(pixels, image.Width(), m.image, r);
  }
  unsigned w = static_cast<unsigned>(r.right - r.left), h = static_cast<unsigned>(r.bottom - r.top);
  if (m.shm) {
    XShmPutImage(s.service, xid, s.gc, m.image, r.left, r.top, r.left, r.top, w, h, False);
    // The server reads the segment later: the next copy waits for it.
    XSync(s.service, False);
  } else {
    XPutImage(s.service, xid, s.gc, m.image, r.left, r.top, r.left, r.top, w, h);
    XFlush(s.service);
  }
  // Nothing is selected on this connection, but keyboard mapping changes
  // reach every client: drop them so they do not pile up.
  XEvent ignored;
  while (XCheckIfEvent(s.service, &ignored, [](Display*, XEvent*, XPointer) -> Bool { return True; }, nullptr)) {
  }
}

std::shared_ptr<Mirror> FindMirror(HWND hwnd) {
  State& s = X();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.mirrors.find(hwnd);
  return it == s.mirrors.end() ? nullptr : it->second;
}

// The calling thread's connection, opened when create is set and it has
// none.
std::shared_ptr<Connection> ThreadConnection(bool create) {
  State& s = X();
  uint32_t me = GetCurrentThreadId();
  std::string name;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.installed) return nullptr;
    auto it = s.connections.find(me);
    if (it != s.connections.end()) return it->second;
    if (!create) return nullptr;
    name = s.displayName;
  }
  auto c = std::make_shared<Connection>();
  c->display = XOpenDisplay(name.c_str());
  if (!c->display) return nullptr;
  c->thread = me;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(c->display, True, &supported);
  if (XModifierKeymap* map = XGetModifierMapping(c->display)) {
    KeyCode numLock = XKeysymToKeycode(c->display, XK_Num_Lock);
    for (int mod = 0; mod < 8 && numLock; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == numLock) c->numLockMask = 1u << mod;
    XFreeModifiermap(map);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.connections[me] = c;
  return c;
}

void SetTitle(State& s, Display* d, Window xid, const std::string& title) {
  XStoreName(d, xid, title.c_str());
  XChangeProperty(d, xid, s.netWmName, s.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

struct Geometry {
  int x = 0, y = 0, width = 1, height = 1;
  bool mapped = false;
};

Geometry GeometryOf(const WindowInfo& info, bool embedded) {
  Geometry g;
  int w = info.clientRect.right - info.clientRect.left, h = info.clientRect.bottom - info.clientRect.top;
  g.x = embedded ? 0 : info.clientRect.left;
  g.y = embedded ? 0 : info.clientRect.top;
  // X windows have at least one pixel; an empty window is not shown.
  g.width = std::max(w, 1);
  g.height = std::max(h, 1);
  g.mapped = (info.style & WS_VISIBLE) && w > 0 && h > 0;
  return g;
}

// Gives a window the client size of its X window.
void ResizeLayerWindow(HWND hwnd, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE)), false,
                     static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, 0, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT ScreenPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

// The keyboard went to another window: the releases of keys held now
// will not come here, so they are released at once (a held Alt would turn
// every later key into a system key).
void ReleaseHeldKeys() {
  for (int vk = 8; vk < 256; ++vk) {
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;  // follow their sides
    if (GetAsyncKeyState(vk) < 0) InjectKey(vk, false);
  }
}

bool IsKeypadValue(KeySym ks) {
  return (ks >= XK_KP_0 && ks <= XK_KP_9) || ks == XK_KP_Decimal || ks == XK_KP_Separator;
}

void OnConfigure(State& s, const std::shared_ptr<Mirror>& m, const XConfigureEvent& e) {
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (m->foreign != 0 && e.window == m->foreign) {
      if (e.width == m->foreignWidth && e.height == m->foreignHeight) return;
      m->foreignWidth = e.width;
      m->foreignHeight = e.height;
    } else {
      // Child windows follow their window; a top-level one is resized by
      // the user or the window manager. Events from before the last
      // resize asked for are stale.
      if (!m->topLevel || m->foreign != 0 || e.window != m->xid.load() || e.serial < m->resizeSerial) return;
      if (e.width == m->width && e.height == m->height) return;
      m->width = e.width;
      m->height = e.height;
    }
  }
  ResizeLayerWindow(m->hwnd, e.width, e.height);
}

void HandleEvent(State& s, Connection& c, XEvent& e) {
  if (e.type == MappingNotify) {
    XRefreshKeyboardMapping(&e.xmapping);
    return;
  }
  std::shared_ptr<Mirror> m;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.byWindow.find(e.xany.window);
    if (it == s.byWindow.end()) return;
    m = it->second;
  }
  switch (e.type) {
    case Expose:
      Put(*m, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
      break;
    case ConfigureNotify:
      OnConfigure(s, m, e.xconfigure);
      break;
    case DestroyNotify:
      if (e.xdestroywindow.window == m->xid.load()) {
        // Destroyed from outside (with the foreign window it sat in).
        {
          std::lock_guard<std::mutex> putLock(m->putMutex);
          m->xid = 0;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byWindow.erase(e.xdestroywindow.window);
      }
      break;
    case ClientMessage:
      if (e.xclient.message_type == s.wmProtocols && e.xclient.format == 32 &&
          static_cast<Atom>(e.xclient.data.l[0]) == s.wmDelete)
        PostMessage(m->hwnd, WM_CLOSE, 0, 0);
      break;
    case FocusOut:
      if (m->topLevel && (e.xfocus.mode == NotifyNormal || e.xfocus.mode == NotifyWhileGrabbed) &&
          e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer)
        ReleaseHeldKeys();
      break;
    case MotionNotify: {
      // Only the latest position matters.
      XEvent next;
      while (XCheckTypedWindowEvent(c.display, e.xmotion.window, MotionNotify, &next)) e = next;
      POINT p = ScreenPoint(m->hwnd, e.xmotion.x, e.xmotion.y);
      InjectMouseMove(p.x, p.y);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      bool down = e.type == ButtonPress;
      POINT p = ScreenPoint(m->hwnd, e.xbutton.x, e.xbutton.y);
      switch (e.xbutton.button) {
        case Button1:
          InjectMouseButton(MouseButton::Left, down, p.x, p.y);
          break;
        case Button2:
          InjectMouseButton(MouseButton::Middle, down, p.x, p.y);
          break;
        case Button3:
          InjectMouseButton(MouseButton::Right, down, p.x, p.y);
          break;
        case Button4:
        case Button5:
          // A notch is a press and a release: the press counts.
          if (down) InjectMouseWheel(e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, p.x, p.y);
          break;
        default:
          break;
      }
      break;
    }
    case KeyPress:
    case KeyRelease: {
      KeySym ks = XLookupKeysym(&e.xkey, 0);
      if (e.xkey.state & c.numLockMask) {
        KeySym shifted = XLookupKeysym(&e.xkey, 1);
        if (IsKeypadValue(shifted)) ks = shifted;
      }
      int vk = VirtualKeyFromKeysym(ks);
      if (vk == 0) break;
      // X key codes are the PC scan codes plus 8; the shifts take the
      // layer's own codes, which tell the sides apart.
      int scan = static_cast<int>(e.xkey.keycode) - 8;
      if (scan < 0 || scan > 0x7F || vk == VK_LSHIFT || vk == VK_RSHIFT) scan = 0;
      InjectKey(vk, e.type == KeyPress, scan);
      break;
    }
    default:
      break;
  }
}

Cursor MakeImageCursor(State& s, const CursorImage& image) {
  constexpr int N = CursorImage::kSize;
  constexpr int kRowBytes = N / 8;
  // Bitmaps a row of bytes each, the leftmost pixel in bit 0 of a byte.
  char source[N * kRowBytes] = {}, mask[N * kRowBytes] = {};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      bool transparent = (image.andMask[y] >> (31 - x)) & 1;
      bool white = (image.xorMask[y] >> (31 - x)) & 1;
      // Pixels that invert the screen show black: X cursors cannot invert.
      if (!transparent || white) mask[y * kRowBytes + x / 8] |= static_cast<char>(1 << (x % 8));
      if (!transparent && white) source[y * kRowBytes + x / 8] |= static_cast<char>(1 << (x % 8));
    }
  Pixmap sourceMap = XCreateBitmapFromData(s.service, s.root, source, N, N);
  Pixmap maskMap = XCreateBitmapFromData(s.service, s.root, mask, N, N);
  XColor fg{}, bg{};
  fg.red = fg.green = fg.blue = 0xFFFF;
  fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
  Cursor cursor = XCreatePixmapCursor(s.service, sourceMap, maskMap, &fg, &bg,
                                      static_cast<unsigned>(std::clamp(image.hotX, 0, N - 1)),
                                      static_cast<unsigned>(std::clamp(image.hotY, 0, N - 1)));
  XFreePixmap(s.service, sourceMap);
  XFreePixmap(s.service, maskMap);
  return cursor;
}

Cursor MakeEmptyCursor(State& s) {
  char none[1] = {0};
  Pixmap map = XCreateBitmapFromData(s.service, s.root, none, 1, 1);
  XColor black{};
  Cursor cursor = XCreatePixmapCursor(s.service, map, map, &black, &black, 0, 0);
  XFreePixmap(s.service, map);
  return cursor;
}

class X11Backend final : public WindowBackend {
public:
  const char* Name() const override { return "x11"; }

  bool QueryDisplay(DisplayInfo* out) override {
    State& s = X();
    Display* d = nullptr;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!s.installed) return false;
      d = s.service;
      out->width = DisplayWidth(d, s.screen);
      out->height = DisplayHeight(d, s.screen);
      out->bitsPerPixel = s.bitsPerPixel;
    }
    out->refreshRate = 0;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(d, &eventBase, &errorBase)) {
      if (XRRScreenConfiguration* config = XRRGetScreenInfo(d, s.root)) {
        out->refreshRate = XRRConfigCurrentRate(config);
        XRRFreeScreenConfigInfo(config);
      }
    }
    return true;
  }

  void WindowCreated(HWND hwnd, const WindowInfo& info) override {
    State& s = X();
    Window parent = 0;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!s.installed) return;
      if (info.parent) {
        // A child of a window shown elsewhere (made before the backend)
        // is not shown either.
        auto it = s.mirrors.find(info.parent);
        if (it == s.mirrors.end() || !it->second->xid.load()) return;
        parent = it->second->xid.load();
      } else {
        parent = s.root;
      }
    }
    std::shared_ptr<Connection> c = ThreadConnection(true);
    if (!c) return;
    Display* d = c->display;
    auto m = std::make_shared<Mirror>();
    m->hwnd = hwnd;
    m->owner = c;
    m->topLevel = info.parent == 0;
    Geometry g = GeometryOf(info, false);
    m->x = g.x;
    m->y = g.y;
    m->width = g.width;
    m->height = g.height;
    m->mapped = g.mapped;
    m->title = info.title;
    XSetWindowAttributes a{};
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      a.cursor = s.current;
      a.background_pixel = s.black;
      a.colormap = s.colormap;
    }
    a.border_pixel = 0;
    a.event_mask = kEventMask;
    a.bit_gravity = NorthWestGravity;
    // The backend's own visual, whatever the parent has (a foreign parent
    // may use another), so one image format fits every window.
    Window xid = XCreateWindow(d, parent, g.x, g.y, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height),
                               0, s.depth, InputOutput, s.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask | CWBitGravity | CWCursor, &a);
    if (!xid) {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (c->windows == 0) s.connections.erase(c->thread);
      return;
    }
    if (m->topLevel) {
      Atom protocols[] = {s.wmDelete};
      XSetWMProtocols(d, xid, protocols, 1);
      if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = USPosition | USSize;
        hints->x = g.x;
        hints->y = g.y;
        hints->width = g.width;
        hints->height = g.height;
        XSetWMNormalHints(d, xid, hints);
        XFree(hints);
      }
      SetTitle(s, d, xid, info.title);
    }
    if (g.mapped) XMapWindow(d, xid);
    XFlush(d);
    m->xid = xid;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mirrors[hwnd] = m;
    s.byWindow[xid] = m;
    c->windows++;
  }

  void WindowChanged(HWND hwnd, const WindowInfo& info) override {
    State& s = X();
    std::shared_ptr<Mirror> m = FindMirror(hwnd);
    if (!m) return;
    Window xid = m->xid.load();
    if (!xid) return;
    Display* d = m->owner->display;
    bool geometry = false, mapping = false, title = false;
    Geometry g;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      g = GeometryOf(info, m->foreign != 0);
      geometry = g.x != m->x || g.y != m->y || g.width != m->width || g.height != m->height;
      mapping = g.mapped != m->mapped;
      title = m->topLevel && info.title != m->title;
      m->x = g.x;
      m->y = g.y;
      m->width = g.width;
      m->height = g.height;
      m->mapped = g.mapped;
      m->title = info.title;
      if (geometry) m->resizeSerial = NextRequest(d);
    }
    if (geometry)
      XMoveResizeWindow(d, xid, g.x, g.y, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height));
    if (mapping) {
      if (g.mapped)
        XMapWindow(d, xid);
      else
        XUnmapWindow(d, xid);
    }
    if (title) SetTitle(s, d, xid, info.title);
    if (geometry || mapping || title) XFlush(d);
  }

  void WindowDestroyed(HWND hwnd) override {
    State& s = X();
    std::shared_ptr<Mirror> m;
    std::shared_ptr<Connection> c;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      auto it = s.mirrors.find(hwnd);
      if (it == s.mirrors.end()) return;
      m = it->second;
      s.mirrors.erase(it);
      if (Window xid = m->xid.load()) s.byWindow.erase(xid);
      if (m->foreign) s.byWindow.erase(m->foreign);
      c = m->owner;
      // The connection closes with the thread's last window (once no pump
      // holds it any more).
      if (--c->windows == 0) s.connections.erase(c->thread);
    }
    Window xid = 0;
    {
      std::lock_guard<std::mutex> putLock(m->putMutex);
      xid = m->xid.exchange(0);
      FreeImage(s, *m);
    }
    if (xid) {
      if (m->foreign) XSelectInput(c->display, m->foreign, NoEventMask);
      XDestroyWindow(c->display, xid);
      XFlush(c->display);
    }
  }

  void ImagePresented(HWND hwnd, const RECT& area) override {
    if (std::shared_ptr<Mirror> m = FindMirror(hwnd)) Put(*m, area);
  }

  void CursorChanged(HCURSOR cursor) override {
    State& s = X();
    Display* d = nullptr;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!s.installed) return;
      d = s.service;
    }
    CursorImage image;
    Cursor made = 0;
    if (cursor != 0 && GetCursorImage(cursor, &image)) made = MakeImageCursor(s, image);
    Cursor shown = made ? made : (cursor == 0 ? s.empty : s.arrow);
    std::vector<Window> windows;
    Cursor old = 0;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      old = s.imageCursor;
      s.imageCursor = made;
      s.current = shown;
      windows.reserve(s.mirrors.size());
      for (auto& [handle, mirror] : s.mirrors)
        if (Window xid = mirror->xid.load()) windows.push_back(xid);
    }
    for (Window xid : windows) XDefineCursor(d, xid, shown);
    // A window keeps using a cursor it was given until it gets another.
    if (old) XFreeCursor(d, old);
    XFlush(d);
  }

  int NativeEventFd() override {
    std::shared_ptr<Connection> c = ThreadConnection(false);
    if (!c) return -1;
    // Requests may have read events into Xlib's queue, where the
    // descriptor no longer shows them: they are handled before a wait.
    if (XEventsQueued(c->display, QueuedAlready) > 0) {
      PumpNativeEvents();
      c = ThreadConnection(false);
      if (!c) return -1;
    }
    return ConnectionNumber(c->display);
  }

  void PumpNativeEvents() override {
    // The connection stays open while its events are handled, even when a
    // handler destroys the thread's last window.
    std::shared_ptr<Connection> c = ThreadConnection(false);
    if (!c) return;
    State& s = X();
    while (XPending(c->display) > 0) {
      XEvent e;
      XNextEvent(c->display, &e);
      HandleEvent(s, *c, e);
    }
  }
};

X11Backend gBackend;
std::mutex gInstallMutex;

}  // namespace

bool InstallX11Backend(const X11Options& options, const char** error) {
  std::lock_guard<std::mutex> installLock(gInstallMutex);
  State& s = X();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.installed) return true;
  }
  static const bool threads = XInitThreads() != 0;
  if (!threads) {
    if (error) *error = "Xlib cannot be used from several threads";
    return false;
  }
  Display* d = XOpenDisplay(options.displayName);
  if (!d) {
    if (error) *error = "cannot open the X display";
    return false;
  }
  const XErrorHandler previous = XSetErrorHandler(&OnXError);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.previousErrorHandler = previous != &OnXError ? previous : nullptr;
  s.service = d;
  s.displayName = DisplayString(d);
  s.screen = DefaultScreen(d);
  s.root = RootWindow(d, s.screen);
  s.visual = DefaultVisual(d, s.screen);
  s.depth = DefaultDepth(d, s.screen);
  s.colormap = DefaultColormap(d, s.screen);
  s.black = BlackPixel(d, s.screen);
  s.bitsPerPixel = s.depth;
  int formats = 0;
  if (XPixmapFormatValues* list = XListPixmapFormats(d, &formats)) {
    for (int i = 0; i < formats; ++i)
      if (list[i].depth == s.depth) s.bitsPerPixel = list[i].bits_per_pixel;
    XFree(list);
  }
  s.gc = XCreateGC(d, s.root, 0, nullptr);
  s.shm = options.useSharedMemory && XShmQueryExtension(d);
  if (s.shm) {
    // A server on another machine announces MIT-SHM but cannot attach our
    // segments: try once, while no other thread uses this connection.
    XShmSegmentInfo probe{};
    if (XImage* image = MakeSharedImage(s, 1, 1, &probe)) {
      XShmDetach(d, &probe);
      XSync(d, False);
      image->data = nullptr;
      XDestroyImage(image);
      shmdt(probe.shmaddr);
    } else {
      s.shm = false;
    }
  }
  s.wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  s.wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  s.netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  s.utf8String = XInternAtom(d, "UTF8_STRING", False);
  s.arrow = XCreateFontCursor(d, XC_left_ptr);
  s.empty = MakeEmptyCursor(s);
  s.current = s.arrow;
  s.installed = true;
  XFlush(d);
  SetWindowBackend(&gBackend);
  return true;
}

bool RemoveX11Backend() {
  std::lock_guard<std::mutex> installLock(gInstallMutex);
  State& s = X();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.installed) return true;
  if (!s.mirrors.empty()) return false;
  SetWindowBackend(nullptr);
  s.installed = false;
  s.connections.clear();
  s.byWindow.clear();
  if (s.imageCursor) XFreeCursor(s.service, s.imageCursor);
  XFreeCursor(s.service, s.arrow);
  XFreeCursor(s.service, s.empty);
  XFreeGC(s.service, s.gc);
  XCloseDisplay(s.service);
  // Another copy of this layer (a library's own) may have set its handler
  // meanwhile: ours only is replaced.
  const XErrorHandler current = XSetErrorHandler(s.previousErrorHandler);
  if (current != &OnXError) XSetErrorHandler(current);
  s.previousErrorHandler = nullptr;
  s.service = nullptr;
  s.gc = nullptr;
  s.arrow = s.empty = s.imageCursor = s.current = 0;
  return true;
}

bool X11BackendInstalled() {
  State& s = X();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.installed;
}

bool X11UsesSharedMemory() {
  State& s = X();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.installed && s.shm;
}

unsigned long X11WindowOf(HWND hwnd) {
  std::shared_ptr<Mirror> m = FindMirror(hwnd);
  return m ? m->xid.load() : 0;
}

bool EmbedInForeignX11Window(HWND hwnd, unsigned long foreignWindow) {
  State& s = X();
  std::shared_ptr<Mirror> m = FindMirror(hwnd);
  if (!m || !m->topLevel || m->foreign != 0 || foreignWindow == 0 || m->owner->thread != GetCurrentThreadId())
    return false;
  Window xid = m->xid.load();
  if (!xid) return false;
  Display* d = m->owner->display;
  XWindowAttributes attributes{};
  {
    ErrorTrap trap(d);
    Status ok = XGetWindowAttributes(d, foreignWindow, &attributes);
    if (!ok || trap.Sync() != 0) return false;
    XSelectInput(d, foreignWindow, StructureNotifyMask);
    XReparentWindow(d, xid, foreignWindow, 0, 0);
    if (trap.Sync() != 0) return false;
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    m->foreign = foreignWindow;
    m->foreignWidth = attributes.width;
    m->foreignHeight = attributes.height;
    m->x = m->y = 0;
    s.byWindow[foreignWindow] = m;
  }
  ResizeLayerWindow(hwnd, attributes.width, attributes.height);
  return true;
}

int VirtualKeyFromKeysym(unsigned long keysym) {
  KeySym ks = keysym;
  if (ks >= XK_a && ks <= XK_z) return static_cast<int>(ks - XK_a) + 'A';
  if (ks >= XK_A && ks <= XK_Z) return static_cast<int>(ks - XK_A) + 'A';
  if (ks >= XK_0 && ks <= XK_9) return static_cast<int>(ks - XK_0) + '0';
  if (ks >= XK_F1 && ks <= XK_F24) return static_cast<int>(ks - XK_F1) + 0x70;
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<int>(ks - XK_KP_0) + 0x60;
  switch (ks) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Clear:
    case XK_KP_Begin: return 0x0C;  // VK_CLEAR
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Escape: return VK_ESCAPE;
    case XK_space:
    case XK_KP_Space: return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return 0x22;
    case XK_End:
    case XK_KP_End: return 0x23;
    case XK_Home:
    case XK_KP_Home: return 0x24;
    case XK_Left:
    case XK_KP_Left: return 0x25;
    case XK_Up:
    case XK_KP_Up: return 0x26;
    case XK_Right:
    case XK_KP_Right: return 0x27;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Print: return 0x2C;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_Help: return 0x2F;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return VK_APPS;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Separator: return 0x6C;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return 0x91;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L:
    case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return VK_RMENU;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    case XK_less: return 0xE2;
    default: return 0;
  }
}

}  // namespace Platform
