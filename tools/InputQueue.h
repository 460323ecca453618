// Standard input's lines for a program whose loop does other work between
// them: a thread of their own reads them, so that each line is there as soon
// as it arrives, however many arrive together, and the loop takes them one at
// a time.
#pragma once

#include <functional>
#include <string>

namespace MrvTools {

/// What TakeInputLine found.
enum class TakenLine {
  Line,     // a line
  Nothing,  // no line waits yet
  End,      // the input ended and every line was taken
};

/// Starts the thread that reads standard input line by line; once per
/// process, before the first TakeInputLine. notify (may be empty) is called
/// from that thread when a line or the end waits and no notice is on its way
/// yet: at most one is, until the loop takes a line. It answers whether the
/// notice went out. The thread may still be blocked in its read when the
/// program ends. False when the thread cannot be made (no memory or
/// thread left for it): no line will come.
bool StartReadingInput(std::function<bool()> notify = {});

/// The next line, without its line end ("\r\n" as well as "\n"), waiting up
/// to waitMs for one to arrive. A notice is sent again while more wait. One
/// thread (the program's loop).
TakenLine TakeInputLine(std::string* line, int waitMs = 0);

/// True once the input ended because a line could not be kept for want of
/// memory (then TakeInputLine answers End once the lines before it were
/// taken). Any thread.
bool InputOutOfMemory();

}  // namespace MrvTools
