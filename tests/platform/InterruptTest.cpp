#include "platform/Interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

// Each case runs in a child process of its own: signal dispositions and the
// stop flag belong to the whole process.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sets the disposition a program would start with, and lets the signal
// through (the test program may start with some blocked).
void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

bool IsIgnored(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// 0 when a stop signal the process started with ignored is still ignored
// once stop requests are caught: raising it neither sets the flag nor ends
// the process.
int IgnoredSignalStaysIgnored(int signal) {
  SetDisposition(signal, SIG_IGN);
  Platform::CatchStopRequests();
  raise(signal);
  raise(signal);
  if (!IsIgnored(signal)) return 1;
  return Platform::StopRequested() ? 2 : 0;
}

// 0 when a signal the process started with at its default sets the flag,
// and one more after the flag was cleared counts as a first request again.
int CaughtSignalSetsTheFlag(int signal) {
  SetDisposition(signal, SIG_DFL);
  Platform::CatchStopRequests();
  raise(signal);
  if (!Platform::StopRequested()) return 1;
  Platform::SetStopRequested(false);
  raise(signal);
  return Platform::StopRequested() ? 0 : 2;
}

// Ends by the signal's default action at the second request; 0 means the
// second request was held like the first.
int SecondSignalEndsTheProcess(int signal) {
  SetDisposition(signal, SIG_DFL);
  Platform::CatchStopRequests();
  raise(signal);
  raise(signal);
  return 0;
}

// 0 when writing to a pipe whose reader has gone fails with EPIPE instead
// of ending the process.
int AClosedPipeIsAWriteError() {
  SetDisposition(SIGPIPE, SIG_DFL);
  Platform::CatchStopRequests();
  int ends[2];
  if (pipe(ends) != 0) return 1;
  close(ends[0]);
  const char byte = 'x';
  const ssize_t written = write(ends[1], &byte, 1);
  return written == -1 && errno == EPIPE ? 0 : 2;
}

TEST(PlatformInterrupt, AStopSignalIgnoredAtStartStaysIgnored) {
  for (int signal : kStopSignals)
    EXPECT_EXIT(std::_Exit(IgnoredSignalStaysIgnored(signal)), ::testing::ExitedWithCode(0), "") << signal;
}

TEST(PlatformInterrupt, AStopSignalSetsTheFlagAndASecondOneEndsTheProcess) {
  for (int signal : kStopSignals) {
    EXPECT_EXIT(std::_Exit(CaughtSignalSetsTheFlag(signal)), ::testing::ExitedWithCode(0), "") << signal;
    EXPECT_EXIT(std::_Exit(SecondSignalEndsTheProcess(signal)), ::testing::KilledBySignal(signal), "") << signal;
  }
}

TEST(PlatformInterrupt, AClosedPipeIsAWriteErrorNotTheEnd) {
  EXPECT_EXIT(std::_Exit(AClosedPipeIsAWriteError()), ::testing::ExitedWithCode(0), "");
}

// The flag is set on one thread and seen on another without a lock (a
// data race ThreadSanitizer reports, were it a plain variable).
TEST(PlatformInterruptThreads, TheFlagSetOnOneThreadIsSeenOnAnother) {
  Platform::SetStopRequested(false);
  std::atomic<bool> seen{false};
  std::thread watcher([&seen] {
    while (!Platform::StopRequested()) std::this_thread::yield();
    seen = true;
  });
  std::thread setter([] { Platform::SetStopRequested(true); });
  setter.join();
  watcher.join();
  EXPECT_TRUE(seen);
  Platform::SetStopRequested(false);
}

}  // namespace
