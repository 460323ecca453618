#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Thread.h"
#include "tests/platform/WindowTestSupport.h"

using namespace Platform;

namespace {

/// What the release hook of the test's carrying kind was handed.
std::mutex gDroppedLock;
std::vector<intptr_t> gDropped;

void RecordDropped(const MSG& message) {
  std::lock_guard<std::mutex> lock(gDroppedLock);
  gDropped.push_back(message.lParam);
}

std::vector<intptr_t> Dropped() {
  std::lock_guard<std::mutex> lock(gDroppedLock);
  return gDropped;
}

}  // namespace

TEST(PlatformMessageQueue, PostsArriveInOrderAndQuitEndsTheLoop) {
  std::vector<uint32_t> received;
  int exitCode = -1;
  std::atomic<bool> ready{false};
  WindowTest::Thread owner([&] {
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    ready = true;
    int result;
    while ((result = GetMessage(&msg, 0, 0, 0)) > 0) received.push_back(msg.message);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    exitCode = static_cast<int>(msg.wParam);
  });
  while (!ready) Sleep(1);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessage(owner.Id(), WM_APP + i, i, -static_cast<intptr_t>(i)));
  // Quit is asked for before the posts are handled; they still come first.
  ASSERT_TRUE(PostThreadMessage(owner.Id(), WM_APP + 1000, 0, 0));
  std::shared_ptr<ThreadQueue> queue = FindThreadQueue(owner.Id());
  ASSERT_NE(queue, nullptr);
  queue->Quit(42);
  owner.Join();
  ASSERT_EQ(received.size(), 101u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(received[i], WM_APP + i);
  EXPECT_EQ(received[100], WM_APP + 1000u);
  EXPECT_EQ(exitCode, 42);

  // The thread has ended: its queue refuses posts and is no longer found.
  EXPECT_FALSE(PostThreadMessage(owner.Id(), WM_APP, 0, 0));
  EXPECT_FALSE(queue->Post(MSG{}));
  EXPECT_EQ(FindThreadQueue(owner.Id()), nullptr);
}

TEST(PlatformMessageQueue, WaitWakesOnPostAndTimesOut) {
  uint32_t start = TimeGetTime();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 30, QS_ALLEVENTS), WAIT_TIMEOUT);
  EXPECT_GE(TimeGetTime() - start, 29u);

  uint32_t me = GetCurrentThreadId();
  std::thread poster([me] {
    Sleep(20);
    PostThreadMessage(me, WM_APP + 5, 0, 0);
  });
  start = TimeGetTime();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10000, QS_ALLEVENTS), WAIT_OBJECT_0);
  EXPECT_LT(TimeGetTime() - start, 5000u);
  poster.join();
  // Input already queued and not yet seen ends a wait at once; once a peek
  // has seen it, only newer input does.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 0, QS_ALLEVENTS), WAIT_OBJECT_0);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLEVENTS), WAIT_TIMEOUT);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 5u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &msg, false, 0, QS_ALLEVENTS), WAIT_FAILED);

  // A backend's own descriptor ends a wait too.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(CurrentThreadQueue().Wait(1000, fds[0]), ThreadQueue::WaitResult::ExtraFd);
  close(fds[0]);
  close(fds[1]);
}

TEST(PlatformMessageQueue, FiltersByHandleAndRange) {
  ThreadQueue& queue = CurrentThreadQueue();
  auto post = [&](HWND hwnd, uint32_t message) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    ASSERT_TRUE(queue.Post(m));
  };
  post(7, WM_APP + 1);
  post(0, WM_USER + 1);
  post(9, WM_APP + 2);
  PostQuitMessage(3);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, 9, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, 9u);
  EXPECT_TRUE(PeekMessage(&msg, kThreadMessagesOnly, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_USER, WM_USER + 10, PM_REMOVE));  // quit waits for the posts
  EXPECT_TRUE(PeekMessage(&msg, 0, WM_APP, WM_APP + 10, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, 7u);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(GetMessage(&msg, 0, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetMessage(nullptr, 0, 0, 0), -1);
}

TEST(PlatformMessageQueue, SentCallsRunOnTheOwnerAndBeforePosts) {
  std::atomic<bool> stop{false};
  std::vector<int> order;
  WindowTest::Thread owner([&] {
    MSG msg;
    while (!stop) {
      if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        order.push_back(static_cast<int>(msg.wParam));
      else
        CurrentThreadQueue().Wait(100);
    }
  });
  std::shared_ptr<ThreadQueue> queue = FindThreadQueue(owner.Id());
  ASSERT_NE(queue, nullptr);
  intptr_t result = 0;
  uint32_t ranOn = 0;
  ASSERT_TRUE(queue->SendCall(
      [&] {
        ranOn = GetCurrentThreadId();
        return intptr_t{77};
      },
      &result));
  EXPECT_EQ(result, 77);
  EXPECT_EQ(ranOn, owner.Id());

  // On the owner thread itself the call runs at once.
  uint32_t me = GetCurrentThreadId();
  ASSERT_TRUE(CurrentThreadQueue().SendCall([&] { return intptr_t(me); }, &result));
  EXPECT_EQ(result, static_cast<intptr_t>(me));

  // Two threads sending to each other serve each other while they wait.
  std::shared_ptr<ThreadQueue> mine = CurrentThreadQueueShared();
  ASSERT_TRUE(queue->SendCall(
      [&] {
        intptr_t inner = 0;
        mine->SendCall([] { return intptr_t{5}; }, &inner);
        return inner + 1;
      },
      &result));
  EXPECT_EQ(result, 6);
  stop = true;
  queue->Post(MSG{});
  owner.Join();

  // A thread that has ended answers at once with 0.
  result = 9;
  EXPECT_FALSE(queue->SendCall([] { return intptr_t{1}; }, &result));
  EXPECT_EQ(result, 0);
}

TEST(PlatformMessageQueue, SendersAreReleasedWhenTheOwnerEnds) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> sending{false};
  WindowTest::Thread owner([&] {
    while (!sending) Sleep(1);
    Sleep(20);  // let the send reach the queue, then end without serving it
    released.wait();
  });
  std::shared_ptr<ThreadQueue> queue = FindThreadQueue(owner.Id());
  std::thread sender([&] {
    intptr_t result = 5;
    sending = true;
    EXPECT_FALSE(queue->SendCall([] { return intptr_t{1}; }, &result));
    EXPECT_EQ(result, 0);
  });
  while (!sending) Sleep(1);
  Sleep(40);
  release.set_value();
  owner.Join();
  sender.join();
}

// A thread whose sends are refused gets back a call its owner has not
// taken (it never runs later), waits for one its owner runs, and fails
// every later send at once; its calls to itself still run.
TEST(PlatformMessageQueue, RefusedSendsEndAtOnceAndAreNeverRunLater) {
  std::promise<void> serve;
  auto serving = serve.get_future().share();
  std::atomic<bool> stop{false};
  WindowTest::Thread owner([&] {
    serving.wait();
    MSG msg;
    while (!stop) {
      if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) CurrentThreadQueue().Wait(100);
    }
  });
  std::shared_ptr<ThreadQueue> queue = FindThreadQueue(owner.Id());
  ASSERT_NE(queue, nullptr);
  std::atomic<bool> ran{false};
  std::atomic<bool> sending{false};
  std::shared_ptr<ThreadQueue> senderQueue;
  std::promise<std::shared_ptr<ThreadQueue>> senderQueuePromise;
  std::thread sender([&] {
    senderQueuePromise.set_value(CurrentThreadQueueShared());
    intptr_t result = 5;
    sending = true;
    EXPECT_FALSE(queue->SendCall([&] { ran = true; return intptr_t{1}; }, &result));
    EXPECT_EQ(result, 0);
    result = 5;
    EXPECT_FALSE(queue->SendCall([&] { ran = true; return intptr_t{2}; }, &result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(CurrentThreadQueue().SendCall([] { return intptr_t{3}; }, &result));
    EXPECT_EQ(result, 3);
  });
  senderQueue = senderQueuePromise.get_future().get();
  while (!sending) Sleep(1);
  Sleep(20);  // most often the call waits in the owner's queue by now
  senderQueue->RefuseSends();
  sender.join();
  serve.set_value();
  // Whatever the owner serves now, the taken-back call is not among it.
  intptr_t result = 0;
  ASSERT_TRUE(queue->SendCall([] { return intptr_t{4}; }, &result));
  EXPECT_EQ(result, 4);
  EXPECT_FALSE(ran.load());

  // A call the owner runs already when the refusal comes is awaited.
  std::promise<void> refused;
  auto refusedFuture = refused.get_future().share();
  std::atomic<bool> running{false};
  std::promise<std::shared_ptr<ThreadQueue>> secondQueuePromise;
  std::thread second([&] {
    secondQueuePromise.set_value(CurrentThreadQueueShared());
    intptr_t answer = 0;
    EXPECT_TRUE(queue->SendCall(
        [&] {
          running = true;
          refusedFuture.wait();
          return intptr_t{7};
        },
        &answer));
    EXPECT_EQ(answer, 7);
  });
  std::shared_ptr<ThreadQueue> secondQueue = secondQueuePromise.get_future().get();
  while (!running) Sleep(1);
  secondQueue->RefuseSends();
  refused.set_value();
  second.join();
  stop = true;
  queue->Post(MSG{});
  owner.Join();
}

TEST(PlatformMessageQueue, AFullQueueRefusesPostsAndKeepsWhatWaits) {
  WindowTest::Recorder r;
  WindowTest::Thread owner([&] {
    HWND h = WindowTest::MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    ASSERT_NE(h, 0u);
    struct Case {
      const char* name;
      HWND hwnd;
      std::function<bool(WPARAM)> post;
    };
    const Case cases[] = {
        {"thread message", 0, [](WPARAM i) { return PostThreadMessage(GetCurrentThreadId(), WM_APP, i, 0); }},
        {"window message", h, [h](WPARAM i) { return PostMessage(h, WM_APP, i, 0); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (WPARAM i = 0; i < ThreadQueue::kMaxPosted; ++i) ASSERT_TRUE(c.post(i));
      EXPECT_FALSE(c.post(ThreadQueue::kMaxPosted));
      EXPECT_FALSE(PostMessage(h, WM_APP + 1, 0, 0));
      EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), WM_APP + 1, 0, 0));
      // Every message queued before the refusals arrives, in order.
      MSG msg;
      WPARAM next = 0;
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(msg.message, WM_APP + 0u);
        EXPECT_EQ(msg.hwnd, c.hwnd);
        EXPECT_EQ(msg.wParam, next);
        ++next;
      }
      EXPECT_EQ(next, ThreadQueue::kMaxPosted);
      // Room again once the owner took them.
      EXPECT_TRUE(c.post(0));
      EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    }
    DestroyWindow(h);
  });
  owner.Join();
}

// A posted message that carries a reference is never lost unread: one of a
// kind with a release hook goes to it when its window is destroyed (by
// DestroyWindow or at its thread's end) or its queue is retired. A message
// that was read, one of another kind and one posted after the hook was
// removed are not handed over.
TEST(PlatformMessageQueue, MessagesDroppedUnreadGoToTheirKindsReleaseHook) {
  constexpr uint32_t kCarrying = WM_APP + 0x321;
  constexpr uint32_t kPlain = WM_APP + 0x322;
  ASSERT_TRUE(SetDroppedMessageRelease(kCarrying, &RecordDropped));
  WindowTest::Recorder r;
  std::vector<intptr_t> afterDestroy;
  WindowTest::Thread owner([&] {
    const HWND destroyed = WindowTest::MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    const HWND read = WindowTest::MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    const HWND left = WindowTest::MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    ASSERT_TRUE(destroyed && read && left);
    ASSERT_TRUE(PostMessage(destroyed, kCarrying, 0, 1));
    ASSERT_TRUE(PostMessage(destroyed, kPlain, 0, 2));
    ASSERT_TRUE(PostMessage(read, kCarrying, 0, 3));
    ASSERT_TRUE(PostMessage(left, kCarrying, 0, 4));
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), kCarrying, 0, 5));
    DestroyWindow(destroyed);
    afterDestroy = Dropped();
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, read, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 3);
    DestroyWindow(read);
  });
  owner.Join();
  EXPECT_EQ(afterDestroy, std::vector<intptr_t>({1}));
  EXPECT_EQ(Dropped(), std::vector<intptr_t>({1, 4, 5}));

  ASSERT_TRUE(SetDroppedMessageRelease(kCarrying, nullptr));
  WindowTest::Thread again([&] { ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), kCarrying, 0, 6)); });
  again.Join();
  EXPECT_EQ(Dropped(), std::vector<intptr_t>({1, 4, 5}));
}
