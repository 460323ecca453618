#include "platform/MessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "platform/Thread.h"

namespace Platform {

struct ThreadQueue::SentCall {
  std::function<intptr_t()> call;
  std::shared_ptr<ThreadQueue> sender;  // woken when the call is done
  intptr_t result = 0;
  bool served = false;  // false when the owner ended first
  std::atomic<bool> done{false};
};

namespace {

// Live queues by thread id. Never destroyed, so threads that end during
// process exit can still retire their queues.
struct QueueRegistry {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

std::atomic<uint32_t> gNextThreadId{1};
std::atomic<QueueHooks*> gHooks{nullptr};

QueueHooks* Hooks() { return gHooks.load(std::memory_order_acquire); }

// The release hooks of the message kinds whose posted messages carry a
// reference; a free entry has no hook.
struct DroppedRelease {
  uint32_t message = 0;
  DroppedMessageRelease release = nullptr;
};
using DroppedReleaseTable = std::array<DroppedRelease, kMaxDroppedMessageReleases>;

struct DroppedReleases {
  std::mutex mutex;
  DroppedReleaseTable table;
};

DroppedReleases& Releases() {
  static DroppedReleases* releases = new DroppedReleases;
  return *releases;
}

// How long a sender spins for its answer before it sleeps: about 50
// microseconds, longer than most calls take to be served.
constexpr int kSendSpins = 2000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The calling thread's id and queue; the queue is retired when the thread
// ends.
struct ThreadState {
  uint32_t id = 0;
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadState() {
    if (!queue) return;
    if (QueueHooks* hooks = Hooks()) hooks->ThreadExiting(id);
    {
      QueueRegistry& registry = Registry();
      std::lock_guard<std::mutex> lock(registry.mutex);
      registry.queues.erase(id);
    }
    queue->Retire();
  }
};

thread_local ThreadState tThread;

uint32_t ThreadIdOnly() {
  if (tThread.id == 0) tThread.id = gNextThreadId.fetch_add(1);
  return tThread.id;
}

bool Matches(const MSG& message, HWND hwnd, uint32_t first, uint32_t last) {
  if (hwnd == kThreadMessagesOnly) {
    if (message.hwnd != 0) return false;
  } else if (hwnd != 0 && message.hwnd != hwnd) {
    return false;
  }
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

}  // namespace

ThreadQueue::ThreadQueue(uint32_t threadId) : mThreadId(threadId) {
  mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mWakeFd < 0) std::abort();  // no descriptors left: nothing can work
}

ThreadQueue::~ThreadQueue() {
  if (mWakeFd >= 0) close(mWakeFd);
}

void ThreadQueue::Wake() {
  uint64_t one = 1;
  // The counter cannot overflow in practice; EAGAIN would mean it is
  // already readable, which is all a waiter needs.
  while (write(mWakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

void ThreadQueue::DrainWake() {
  uint64_t count = 0;
  while (read(mWakeFd, &count, sizeof(count)) < 0 && errno == EINTR) {
  }
}

void SetQueueHooks(QueueHooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

bool SetDroppedMessageRelease(uint32_t message, DroppedMessageRelease release) {
  DroppedReleases& releases = Releases();
  std::lock_guard<std::mutex> lock(releases.mutex);
  DroppedRelease* free = nullptr;
  for (DroppedRelease& entry : releases.table) {
    if (entry.release && entry.message == message) {
      entry.release = release;
      return true;
    }
    if (!entry.release && !free) free = &entry;
  }
  if (!release) return true;
  if (!free) return false;
  *free = DroppedRelease{message, release};
  return true;
}

void ThreadQueue::ReleaseDropped(const std::deque<MSG>& dropped) {
  if (dropped.empty()) return;
  DroppedReleaseTable table;
  {
    DroppedReleases& releases = Releases();
    std::lock_guard<std::mutex> lock(releases.mutex);
    table = releases.table;
  }
  for (const MSG& message : dropped) {
    for (const DroppedRelease& entry : table) {
      if (!entry.release || entry.message != message.message) continue;
      entry.release(message);
      break;
    }
  }
}

bool ThreadQueue::Post(const MSG& message, bool atFront) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRetired) return false;
    MSG stamped = message;
    stamped.time = TimeGetTime();
    bool merged = false;
    if (message.message == WM_MOUSEMOVE && !atFront) {
      // The newest input message decides: a move of the same window is
      // brought up to date, anything else keeps its place before this one.
      for (auto it = mPosted.rbegin(); it != mPosted.rend(); ++it) {
        if (!IsInputMessage(it->message)) continue;
        if (it->message == WM_MOUSEMOVE && it->hwnd == message.hwnd) {
          *it = stamped;
          merged = true;
        }
        break;
      }
    }
    if (!merged) {
      if (mPosted.size() >= kMaxPosted) return false;
      if (atFront)
        mPosted.push_front(stamped);
      else
        mPosted.push_back(stamped);
    }
    ++mSerial;
  }
  Wake();
  return true;
}

void ThreadQueue::RemoveWindowMessages(HWND hwnd) {
  if (hwnd == 0) return;
  auto ofWindow = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  std::deque<MSG> dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::none_of(mPosted.begin(), mPosted.end(), ofWindow)) return;
    std::copy_if(mPosted.begin(), mPosted.end(), std::back_inserter(dropped), ofWindow);
    std::erase_if(mPosted, ofWindow);
  }
  // Outside the lock: a hook may post again, or release an object whose
  // end touches this queue.
  ReleaseDropped(dropped);
}

void ThreadQueue::NotifyInput() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRetired) return;
    ++mSerial;
  }
  Wake();
}

void ThreadQueue::Quit(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRetired) return;
    mQuitPending = true;
    mQuitCode = exitCode;
    ++mSerial;
  }
  Wake();
}

bool ThreadQueue::SendCall(std::function<intptr_t()> call, intptr_t* result) {
  if (result) *result = 0;
  if (!call) return false;
  if (ThreadIdOnly() == mThreadId) {
    intptr_t value = call();
    if (result) *result = value;
    return true;
  }
  std::shared_ptr<ThreadQueue> self = CurrentThreadQueueShared();
  if (self->mSendsRefused.load(std::memory_order_acquire)) return false;
  auto sent = std::make_shared<SentCall>();
  sent->call = std::move(call);
  sent->sender = self;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRetired) return false;
    mSent.push_back(sent);
    mSentCount.store(static_cast<int>(mSent.size()), std::memory_order_relaxed);
  }
  Wake();
  // Wait for the owner, serving what is sent to this thread meanwhile.
  // Draining the wake-up loses nothing: waits look at the queue itself
  // before they sleep.
  // Most calls are served within microseconds: a short spin first spares
  // the sender the cost of being woken from poll.
  // A call sent to this thread ends the spin: it is served below.
  for (int spin = 0; spin < kSendSpins && !sent->done.load(std::memory_order_acquire) &&
                     self->mSentCount.load(std::memory_order_relaxed) == 0;
       ++spin)
    CpuRelax();
  while (!sent->done.load(std::memory_order_acquire)) {
    self->ServeSentCalls();
    if (sent->done.load(std::memory_order_acquire)) break;
    // Refused meanwhile: a call still queued is taken back; one the owner
    // runs already ends without this thread's help.
    if (self->mSendsRefused.load(std::memory_order_acquire) && Withdraw(sent)) return false;
    pollfd fd{self->mWakeFd, POLLIN, 0};
    if (poll(&fd, 1, -1) > 0) self->DrainWake();
  }
  if (result) *result = sent->result;
  return sent->served;
}

bool ThreadQueue::Withdraw(const std::shared_ptr<SentCall>& sent) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = std::find(mSent.begin(), mSent.end(), sent);
  if (it == mSent.end()) return false;
  mSent.erase(it);
  mSentCount.store(static_cast<int>(mSent.size()), std::memory_order_relaxed);
  return true;
}

void ThreadQueue::RefuseSends() {
  mSendsRefused.store(true, std::memory_order_release);
  // A send waiting in poll looks at the flag again.
  Wake();
}

void ThreadQueue::ServeSentCalls() {
  for (;;) {
    std::shared_ptr<SentCall> next;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mSent.empty()) return;
      next = std::move(mSent.front());
      mSent.pop_front();
      mSentCount.store(static_cast<int>(mSent.size()), std::memory_order_relaxed);
    }
    next->result = next->call();
    next->served = true;
    next->done.store(true, std::memory_order_release);
    next->sender->Wake();
  }
}

bool ThreadQueue::HasNewInputLocked() const { return mSerial != mSeenSerial; }

bool ThreadQueue::Peek(MSG* message, HWND hwnd, uint32_t first, uint32_t last, unsigned flags) {
  QueueHooks* hooks = Hooks();
  for (;;) {
    ServeSentCalls();
    MSG found;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // Whatever is queued now counts as seen: waits return for newer input.
      mSeenSerial = mSerial;
      for (auto it = mPosted.begin(); it != mPosted.end(); ++it) {
        if (!Matches(*it, hwnd, first, last)) continue;
        found = *it;
        if (flags & PM_REMOVE) mPosted.erase(it);
        have = true;
        break;
      }
      if (!have) {
        bool quitWanted = (hwnd == 0 || hwnd == kThreadMessagesOnly) &&
                          ((first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last));
        if (mQuitPending && mPosted.empty() && quitWanted) {
          if (message) {
            *message = MSG{};
            message->message = WM_QUIT;
            message->wParam = static_cast<uintptr_t>(static_cast<intptr_t>(mQuitCode));
            message->time = TimeGetTime();
          }
          if (flags & PM_REMOVE) mQuitPending = false;
          return true;
        }
      }
    }
    if (have) {
      // An input message eaten by its preparation (a click that only
      // activates) is gone: look again.
      if ((flags & PM_REMOVE) && hooks && found.hwnd != 0 && IsInputMessage(found.message) &&
          !hooks->PrepareInput(&found))
        continue;
      if (message) *message = found;
      return true;
    }
    bool paintWanted = hwnd != kThreadMessagesOnly && ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last));
    HWND invalid = 0;
    if (paintWanted && hooks && hooks->NextPaint(mThreadId, hwnd, &invalid)) {
      if (message) {
        *message = MSG{};
        message->hwnd = invalid;
        message->message = WM_PAINT;
        message->time = TimeGetTime();
      }
      return true;
    }
    return false;
  }
}

ThreadQueue::WaitResult ThreadQueue::Wait(int timeoutMs, int extraFd) {
  uint32_t start = TimeGetTime();
  for (;;) {
    ServeSentCalls();
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (HasNewInputLocked()) return WaitResult::Input;
    }
    int left = -1;
    if (timeoutMs >= 0) {
      uint32_t elapsed = TimeGetTime() - start;
      if (elapsed >= static_cast<uint32_t>(timeoutMs)) return WaitResult::Timeout;
      left = timeoutMs - static_cast<int>(elapsed);
    }
    pollfd fds[2] = {{mWakeFd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int count = extraFd >= 0 ? 2 : 1;
    int ready = poll(fds, static_cast<nfds_t>(count), left);
    if (ready < 0 && errno != EINTR) return WaitResult::Timeout;
    if (ready > 0) {
      if (fds[0].revents) DrainWake();
      if (count == 2 && fds[1].revents) return WaitResult::ExtraFd;
    }
  }
}

void ThreadQueue::Retire() {
  std::deque<std::shared_ptr<SentCall>> abandoned;
  std::deque<MSG> dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mRetired = true;
    dropped.swap(mPosted);
    mQuitPending = false;
    abandoned.swap(mSent);
    mSentCount.store(0, std::memory_order_relaxed);
  }
  for (auto& sent : abandoned) {
    sent->result = 0;
    sent->done.store(true, std::memory_order_release);
    sent->sender->Wake();
  }
  ReleaseDropped(dropped);
}

uint32_t GetCurrentThreadId() {
  CurrentThreadQueue();
  return tThread.id;
}

std::shared_ptr<ThreadQueue> CurrentThreadQueueShared() {
  if (!tThread.queue) {
    uint32_t id = ThreadIdOnly();
    auto queue = std::make_shared<ThreadQueue>(id);
    QueueRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.queues[id] = queue;
    tThread.queue = queue;
  }
  return tThread.queue;
}

ThreadQueue& CurrentThreadQueue() { return *CurrentThreadQueueShared(); }

std::shared_ptr<ThreadQueue> FindThreadQueue(uint32_t threadId) {
  QueueRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(threadId);
  return it == registry.queues.end() ? nullptr : it->second;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> queue = FindThreadQueue(threadId);
  if (!queue) return false;
  MSG msg;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  return queue->Post(msg);
}

void PostQuitMessage(int exitCode) { CurrentThreadQueue().Quit(exitCode); }

namespace {

// Reads a backend's waiting native events without blocking.
void PumpPendingNativeEvents(QueueHooks* hooks) {
  if (!hooks) return;
  int fd = hooks->NativeEventFd();
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) hooks->PumpNativeEvents();
}

}  // namespace

bool PeekMessage(MSG* message, HWND hwnd, uint32_t first, uint32_t last, unsigned flags) {
  PumpPendingNativeEvents(Hooks());
  return CurrentThreadQueue().Peek(message, hwnd, first, last, flags);
}

int GetMessage(MSG* message, HWND hwnd, uint32_t first, uint32_t last) {
  if (!message) return -1;
  ThreadQueue& queue = CurrentThreadQueue();
  QueueHooks* hooks = Hooks();
  for (;;) {
    if (hooks && !hooks->IsFilterValid(hwnd)) return -1;
    PumpPendingNativeEvents(hooks);
    if (queue.Peek(message, hwnd, first, last, PM_REMOVE)) return message->message == WM_QUIT ? 0 : 1;
    int fd = hooks ? hooks->NativeEventFd() : -1;
    if (queue.Wait(-1, fd) == ThreadQueue::WaitResult::ExtraFd) hooks->PumpNativeEvents();
  }
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const void* handles, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask) {
  if (count != 0) return WAIT_FAILED;
  int timeout = timeoutMs == INFINITE ? -1 : (timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs));
  QueueHooks* hooks = Hooks();
  int fd = hooks ? hooks->NativeEventFd() : -1;
  switch (CurrentThreadQueue().Wait(timeout, fd)) {
    case ThreadQueue::WaitResult::Input:
      return WAIT_OBJECT_0;
    case ThreadQueue::WaitResult::ExtraFd:
      hooks->PumpNativeEvents();
      return WAIT_OBJECT_0;
    case ThreadQueue::WaitResult::Timeout:
      break;
  }
  return WAIT_TIMEOUT;
}

}  // namespace Platform
