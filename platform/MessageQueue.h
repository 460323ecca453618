// Platform layer: per-thread message queues.
//
// Stands in for the thread side of Win32 messaging: PostThreadMessageA,
// PeekMessageA, GetMessageA, PostQuitMessage, GetCurrentThreadId and
// MsgWaitForMultipleObjects on no handles.
// Supports:
//  - One queue per thread, made when the thread first tells its id or uses
//    a message call, and retired when the thread ends (posts to it then
//    fail, calls sent to it return at once).
//  - Posted messages in FIFO order, from any thread. Every message carries
//    a 32-bit window handle field (0 for thread messages).
//  - Sent calls: another thread hands the owner a call and blocks until
//    the owner runs it inside any of its PeekMessage, GetMessage or waits
//    (PM_NOREMOVE included); a blocked sender still serves calls sent to
//    it, so two threads sending to each other do not lock up. Sent calls
//    are served before posted messages. A thread's sends can be refused
//    from another thread (RefuseSends): a thread that waits for a worker
//    to end cannot be waiting for it while the worker waits on a send.
//  - WM_QUIT after PostQuitMessage, delivered only once the posted queue is
//    empty.
//  - Waiting for input with a time-out, optionally together with another
//    file descriptor (a display connection): the queue's wake-up is an
//    eventfd that becomes readable when input arrives.
//  - Only the latest WM_MOUSEMOVE of a window is kept: a new move replaces
//    a queued one that no other input message follows.
//  - Posted messages that carry a reference (an object in their
//    parameters) get a release hook for their kind: one dropped unread,
//    because its window was destroyed or its queue retired, is handed to
//    that hook, so what it carried is let go.
//  - Hooks for the window layer (QueueHooks): WM_PAINT made when nothing
//    else is queued, input messages prepared as they are taken off the
//    queue, a backend's own descriptor waited on together with the queue,
//    and the thread's windows destroyed when it exits.
// Limits: no windows here (the window layer routes handles to their owner
// thread's queue with ThreadQueue::Post and ThreadQueue::SendCall).
// Dependencies: Linux eventfd and poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

/// A window handle: 32 bits, 0 for none.
using HWND = uint32_t;

/// A point in pixels.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

struct MSG {
  HWND hwnd = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;  // TimeGetTime() when posted
  POINT pt;           // the pointer in screen pixels, for input messages
};

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_KEYFIRST = 0x0100;
inline constexpr uint32_t WM_KEYLAST = 0x0109;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_MOUSEFIRST = 0x0200;
inline constexpr uint32_t WM_MOUSELAST = 0x020E;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

inline constexpr unsigned PM_NOREMOVE = 0x0000;
inline constexpr unsigned PM_REMOVE = 0x0001;

/// A handle filter that takes only thread messages (hwnd 0).
inline constexpr HWND kThreadMessagesOnly = 0xFFFFFFFFu;

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t QS_ALLEVENTS = 0x04BF;

/// True for keyboard and mouse messages (client and non-client).
inline bool IsInputMessage(uint32_t message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= 0x00A0 && message <= 0x00AD);
}

/// What the window layer adds to every queue. Installed once per process
/// with SetQueueHooks; all calls come without any queue lock held.
class QueueHooks {
public:
  virtual ~QueueHooks() = default;
  /// Owner thread: a window of threadId that matches the filter (0 any,
  /// kThreadMessagesOnly none) and needs painting; true with *hwnd set.
  virtual bool NextPaint(uint32_t threadId, HWND filter, HWND* hwnd) = 0;
  /// Owner thread: an input message for a window was just taken off the
  /// queue. The hook sends what goes before it (hit test, cursor,
  /// activation) and may rewrite it; false when the message is eaten.
  virtual bool PrepareInput(MSG* message) = 0;
  /// True when the filter names no window (0 or kThreadMessagesOnly) or a
  /// live window; GetMessage answers -1 for a dead one.
  virtual bool IsFilterValid(HWND filter) = 0;
  /// The calling thread's backend descriptor to wait on with its queue, or
  /// -1; PumpNativeEvents runs when it is readable.
  virtual int NativeEventFd() = 0;
  virtual void PumpNativeEvents() = 0;
  /// The calling thread is ending: destroy its windows. Its queue still
  /// works during the call and is retired right after.
  virtual void ThreadExiting(uint32_t threadId) = 0;
};

/// Installs the hooks of the window layer (null removes them).
void SetQueueHooks(QueueHooks* hooks);

/// Lets go of what a posted message carries when it is dropped unread.
using DroppedMessageRelease = void (*)(const MSG& message);

/// The most message kinds that may have a release hook.
inline constexpr size_t kMaxDroppedMessageReleases = 16;

/// Registers release for posted messages of that kind: every one dropped
/// unread from now on (its window destroyed, its queue retired) is handed
/// to it once, with no queue lock held, on the thread that dropped it.
/// Registering a kind again replaces its hook; null removes it. False when
/// kMaxDroppedMessageReleases kinds have hooks already. Any thread may call.
bool SetDroppedMessageRelease(uint32_t message, DroppedMessageRelease release);

/// The message queue of one thread. Reached through CurrentThreadQueue (its
/// own thread) or FindThreadQueue (any thread); kept alive by shared
/// ownership, so a queue found from another thread stays valid after its
/// thread ended (it then refuses posts and sends).
class ThreadQueue {
public:
  explicit ThreadQueue(uint32_t threadId);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  uint32_t ThreadId() const { return mThreadId; }

  /// The most posted messages that may wait in one queue.
  static constexpr size_t kMaxPosted = 10000;

  /// Appends a message (its time is stamped; atFront puts it before every
  /// queued message instead). A WM_MOUSEMOVE replaces a queued move of the
  /// same window when no other input message follows that one. False once
  /// the thread ended, and when kMaxPosted messages already wait (the queue
  /// keeps them all). Any thread may call.
  bool Post(const MSG& message, bool atFront = false);
  /// Drops every posted message of a window; those of a kind with a
  /// release hook go to it. Any thread may call.
  void RemoveWindowMessages(HWND hwnd);
  /// Wakes the owner as new input would (a window became invalid). Any
  /// thread may call.
  void NotifyInput();
  /// Asks the owner thread to quit: WM_QUIT with exitCode follows the
  /// posted messages. Any thread may call.
  void Quit(int exitCode);
  /// Runs call on the owner thread and answers its result in *result.
  /// On the owner thread the call runs at once; from another thread the
  /// caller blocks until the owner serves it, serving calls sent to itself
  /// meanwhile. False (and *result 0) when the owner thread has ended or
  /// ends before serving it.
  bool SendCall(std::function<intptr_t()> call, intptr_t* result);
  /// From now on, calls this queue's thread sends to other threads fail
  /// at once (false, *result 0), as if their owners had ended; a call it
  /// waits on now is taken back unless its owner already runs it (then
  /// its end is awaited as before). Calls to its own thread still run.
  /// Lets a thread end a worker it waits for without serving the worker's
  /// calls. Any thread may call; it cannot be undone.
  void RefuseSends();

  /// Owner thread only: serves sent calls, then takes the first posted
  /// message matching the filter (hwnd 0: any; kThreadMessagesOnly: hwnd 0
  /// only; first = last = 0: any message), or WM_QUIT when quitting and
  /// nothing is posted, or else a WM_PAINT for an invalid window. PM_REMOVE
  /// takes it out of the queue (WM_PAINT stays until the window is
  /// validated); input messages taken out pass the hooks' PrepareInput.
  bool Peek(MSG* message, HWND hwnd, uint32_t first, uint32_t last, unsigned flags);
  /// Owner thread only: serves sent calls and waits until input arrives
  /// that no Peek has seen yet (a post or a quit; at once when such input is
  /// already queued), up to timeoutMs (negative: no limit), or until extraFd
  /// (when not -1) is readable.
  enum class WaitResult { Input, ExtraFd, Timeout };
  WaitResult Wait(int timeoutMs, int extraFd = -1);
  /// A descriptor that is readable while the owner should look at its
  /// queue; for backends that poll it together with their own.
  int WakeFd() const { return mWakeFd; }

  /// Ends the queue: later posts fail, pending senders are released, the
  /// posted messages left are dropped (those of a kind with a release hook
  /// go to it). Called when the owner thread exits.
  void Retire();

private:
  struct SentCall;
  bool HasNewInputLocked() const;
  /// Hands the messages of a kind with a release hook to that hook.
  static void ReleaseDropped(const std::deque<MSG>& dropped);
  /// Takes a queued call back; false when the owner took it already.
  bool Withdraw(const std::shared_ptr<SentCall>& sent);
  void ServeSentCalls();
  void Wake();
  void DrainWake();

  const uint32_t mThreadId;
  int mWakeFd = -1;
  mutable std::mutex mMutex;
  std::deque<MSG> mPosted;
  std::deque<std::shared_ptr<SentCall>> mSent;
  std::atomic<int> mSentCount{0};  // mSent.size(), readable without the lock
  uint64_t mSerial = 0;      // counts posts and quits
  uint64_t mSeenSerial = 0;  // mSerial at the owner's last Peek
  bool mQuitPending = false;
  int mQuitCode = 0;
  bool mRetired = false;
  std::atomic<bool> mSendsRefused{false};  // see RefuseSends
};

/// The calling thread's id (never 0, never reused in the process). Makes
/// the thread's queue, so the thread can be posted to from then on.
uint32_t GetCurrentThreadId();

/// The calling thread's queue, made on first use.
ThreadQueue& CurrentThreadQueue();
std::shared_ptr<ThreadQueue> CurrentThreadQueueShared();

/// The queue of a live thread, or null.
std::shared_ptr<ThreadQueue> FindThreadQueue(uint32_t threadId);

/// Posts a thread message (hwnd 0) to a thread's queue. False when the
/// thread has no queue or has ended, or its queue is full. Any thread may
/// call.
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);

/// Posts WM_QUIT with exitCode to the calling thread's queue.
void PostQuitMessage(int exitCode);

/// Looks at the calling thread's queue without blocking (see
/// ThreadQueue::Peek). True when a message was found.
bool PeekMessage(MSG* message, HWND hwnd, uint32_t first, uint32_t last, unsigned flags);

/// Blocks until a message matching the filter arrives and removes it.
/// Answers 0 for WM_QUIT, -1 for a null message or a filter naming a window
/// that is gone, otherwise a positive value.
int GetMessage(MSG* message, HWND hwnd, uint32_t first, uint32_t last);

/// Waits on no handles for input to the calling thread's queue that no
/// PeekMessage or GetMessage has seen yet, up to timeoutMs (INFINITE: no
/// limit); calls sent to the thread are served meanwhile. WAIT_OBJECT_0
/// when such input is there, WAIT_TIMEOUT otherwise; WAIT_FAILED when
/// handles are given (not supported).
uint32_t MsgWaitForMultipleObjects(uint32_t count, const void* handles, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask);

}  // namespace Platform
