#include "tools/InputQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace MrvTools {

namespace {

/// Lines read and not yet taken. Reached through a pointer that is never
/// freed: the reading thread may still be blocked in its read when the
/// program ends.
struct InputQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> lines;
  bool ended = false;     // the input is at its end
  bool notified = false;  // a notice is on its way
  bool outOfMemory = false;  // the input ended for want of memory
  std::function<bool()> notify;
};
InputQueue* const gInput = new InputQueue;

/// Tells the loop that something waits, unless it was told already. Under
/// gInput->mutex.
void NotifyLocked() {
  if (gInput->notified || !gInput->notify) return;
  gInput->notified = gInput->notify();
}

void ReadInput() {
  bool outOfMemory = false;
  try {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::lock_guard<std::mutex> lock(gInput->mutex);
      gInput->lines.push_back(std::move(line));
      NotifyLocked();
      gInput->arrived.notify_one();
    }
  } catch (const std::bad_alloc&) {
    // A line (or the queue) that cannot be kept ends the input: the loop
    // hears of it as the end, and asks why.
    outOfMemory = true;
  }
  std::lock_guard<std::mutex> lock(gInput->mutex);
  gInput->ended = true;
  gInput->outOfMemory = outOfMemory;
  NotifyLocked();
  gInput->arrived.notify_one();
}

}  // namespace

bool StartReadingInput(std::function<bool()> notify) {
  {
    std::lock_guard<std::mutex> lock(gInput->mutex);
    gInput->notify = std::move(notify);
  }
  try {
    std::thread(ReadInput).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

TakenLine TakeInputLine(std::string* line, int waitMs) {
  std::unique_lock<std::mutex> lock(gInput->mutex);
  gInput->notified = false;
  if (waitMs > 0)
    gInput->arrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [] { return !gInput->lines.empty() || gInput->ended; });
  if (gInput->lines.empty()) return gInput->ended ? TakenLine::End : TakenLine::Nothing;
  *line = std::move(gInput->lines.front());
  gInput->lines.pop_front();
  if (!gInput->lines.empty() || gInput->ended) NotifyLocked();
  return TakenLine::Line;
}

bool InputOutOfMemory() {
  std::lock_guard<std::mutex> lock(gInput->mutex);
  return gInput->outOfMemory;
}

}  // namespace MrvTools
