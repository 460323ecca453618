/*
 * Turns text lines into mouse and key input for a window, and cursor handles into printable names.
 * InjectInputLine works in two passes: it first reads and checks the whole line, then injects, so
 * a malformed line has no partial effect. CursorLineName looks up the cursor's resource id and
 * maps it to an icon name.
 */
#include "tools/InputLines.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "interfaces/CursorIconHandler.h"
#include "platform/WindowInput.h"
#include "viewer/CursorImages.h"

namespace MrvTools {

InputLine InjectInputLine(Platform::HWND hwnd, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb != "move" && verb != "down" && verb != "up" && verb != "wheel" && verb != "key") return InputLine::NotInput;
  int a = 0, b = 0, c = 0;
  std::string word, state;
  long vk = 0;
  bool read = false;
  if (verb == "move") {
    read = static_cast<bool>(in >> a >> b);
  } else if (verb == "down" || verb == "up") {
    read = (in >> word >> a >> b) && (word == "left" || word == "right" || word == "middle");
  } else if (verb == "wheel") {
    read = static_cast<bool>(in >> a >> b >> c);
  } else if (in >> word >> state) {
    char* end = nullptr;
    // Base 16 takes the key with or without 0x: "41" and "0x41" both give 65. The end pointer
    // exposes trailing characters, so "4G" is refused, and the range check keeps 1 to 255.
    vk = std::strtol(word.c_str(), &end, 16);
    read = !word.empty() && !*end && vk > 0 && vk < 256 && (state == "down" || state == "up");
  }
  // A line with words left over is not one of the forms either.
  std::string rest;
  // "move 10 20 5" reads well but leaves "5" behind, so it is Bad.
  if (!read || (in >> rest)) return InputLine::Bad;
  bool ok = true;
  if (verb == "move") {
    ok = Platform::InjectMouseMoveTo(hwnd, a, b);
  } else if (verb == "down" || verb == "up") {
    // The word was checked above, so what is neither left nor right is middle.
    const Platform::MouseButton button = word == "left"    ? Platform::MouseButton::Left
                                         : word == "right" ? Platform::MouseButton::Right
                                                           : Platform::MouseButton::Middle;
    ok = Platform::InjectMouseButtonAt(hwnd, button, verb == "down", a, b);
  } else if (verb == "wheel") {
    // Here a is the wheel delta and b, c the client position, which is converted to screen
    // coordinates before the injection. If that fails, nothing is injected.
    Platform::POINT point{b, c};
    ok = Platform::ClientToScreen(hwnd, &point);
    if (ok) Platform::InjectMouseWheel(a, point.x, point.y);
  } else {
    Platform::InjectKey(static_cast<int>(vk), state == "down");
  }
  return ok ? InputLine::Injected : InputLine::Bad;
}

const char* CursorLineName(Platform::HCURSOR cursor) {
  int id = 0;
  if (cursor) Platform::GetCursorResource(cursor, nullptr, &id);
  // Pairs a cursor's resource id with the icon number CursorIconName takes.
  static const std::pair<int, int> kResources[] = {
      {MRV2::kCursorArrow, 1}, {MRV2::kCursorFinger, 2}, {MRV2::kCursorFingerClick, 3}, {MRV2::kCursorHand, 4},
      {MRV2::kCursorHandGrab, 5}, {MRV2::kCursorHelp, 6}, {MRV2::kCursorHourGlass, 7}, {MRV2::kCursorMagnify, 8}};
  for (auto [resource, icon] : kResources)
    if (resource == id) return MRV2::CursorIconName(icon);
  return "None";
}

}  // namespace MrvTools
