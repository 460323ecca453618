// The window table: window classes.
#include "platform/Window.h"

#include "platform/AsciiCase.h"
#include "platform/WindowState.h"

namespace Platform {

namespace detail {

// Keeps the registered window classes in one list in the shared state, guarded by its mutex. A
// lookup takes a class of the same instance first and only then a CS_GLOBALCLASS class of another
// instance, so a private class hides a global one with the same name. Names compare without regard
// to case. The lookup expects s.mutex to be held already, as its caller here does.
std::shared_ptr<ClassData> FindClassLocked(State& s, HINSTANCE instance, const char* name) {
  if (!name) return nullptr;
  for (auto& c : s.classes)
    if (c->instance == instance && EqualsNoCase(c->name, name)) return c;
  for (auto& c : s.classes)
    if ((c->style & CS_GLOBALCLASS) && EqualsNoCase(c->name, name)) return c;
  return nullptr;
}

}  // namespace detail

using namespace detail;

// ---- Classes ----

ATOM RegisterClassEx(const WNDCLASSEX* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName || !windowClass->lpfnWndProc)
    return 0;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& c : s.classes)
    if (c->instance == windowClass->hInstance && EqualsNoCase(c->name, windowClass->lpszClassName)) return 0;
  // Unregistering gives no atom back, so once the counter reaches 0xFFFF registration keeps
  // failing.
  if (s.nextAtom == 0xFFFF) return 0;
  auto c = std::make_shared<ClassData>();
  c->name = windowClass->lpszClassName;
  c->instance = windowClass->hInstance;
  c->style = windowClass->style;
  c->proc = windowClass->lpfnWndProc;
  c->cursor = windowClass->hCursor;
  c->atom = s.nextAtom++;
  s.classes.push_back(c);
  return c->atom;
}

bool GetClassInfoEx(HINSTANCE instance, const char* className, WNDCLASSEX* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::shared_ptr<ClassData> c = FindClassLocked(s, instance, className);
  if (!c) return false;
  if (out) {
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->hInstance = c->instance;
    out->hCursor = c->cursor;
    // Hands back the caller's own pointer, with the caller's spelling, so it lasts only as long as
    // that buffer.
    out->lpszClassName = className;
  }
  return true;
}

bool UnregisterClass(const char* className, HINSTANCE instance) {
  if (!className) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
    // Unlike a lookup, this does not reach a global class through another instance.
    if ((*it)->instance != instance || !EqualsNoCase((*it)->name, className)) continue;
    if ((*it)->windows > 0) return false;
    s.classes.erase(it);
    return true;
  }
  return false;
}

}  // namespace Platform
