#include "tools/InputQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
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
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> lock(gInput->mutex);
    gInput->lines.push_back(std::move(line));
    NotifyLocked();
    gInput->arrived.notify_one();
  }
  std::lock_guard<std::mutex> lock(gInput->mutex);
  gInput->ended = true;
  NotifyLocked();
  gInput->arrived.notify_one();
}

}  // namespace

void StartReadingInput(std::function<bool()> notify) {
  {
    std::lock_guard<std::mutex> lock(gInput->mutex);
    gInput->notify = std::move(notify);
  }
  std::thread(ReadInput).detach();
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

}  // namespace MrvTools
