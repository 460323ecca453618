// What the interactive tools share: the input lines that feed the engine
// window mouse and key input, and the names of the cursors they print.
#pragma once

#include <string>

#include "platform/Window.h"

namespace MrvTools {

/// What InjectInputLine made of a line.
enum class InputLine {
  Injected,  // the input was handed to the window
  NotInput,  // the line's first word is none of the input verbs
  Bad,       // an input verb with arguments that cannot be read, or more
             // words than its form has
};

/// Carries out one input line on the engine window hwnd:
///   move X Y                     pointer to client pixel X, Y
///   down|up left|right|middle X Y
///   wheel DELTA X Y              (120 a notch)
///   key VK down|up               virtual key in hex (0x41, A3)
/// Any thread.
InputLine InjectInputLine(Platform::HWND hwnd, const std::string& line);

/// The name a tool prints for a cursor ("cursor NAME"): the cursor icon's
/// name, "None" for no cursor or one that is not an engine cursor.
const char* CursorLineName(Platform::HCURSOR cursor);

}  // namespace MrvTools
