#include "tools/ProgramEnd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "platform/Interrupt.h"
#include "platform/RunFolders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each case runs in a child process of its own (the watch, the stop flag
// and the end belong to the whole process), with a deadline of one second.
constexpr int kDeadline = 1;

// What the run does once its end began.
enum class Work { None, Busy, BusyThenStill };
// How its end began.
enum class End { None, Stop, Ending, EndingSaid };

// Keeps one core busy for seconds: an end that goes on working.
void BusyFor(double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<unsigned long long> spin{0};
  while (Clock::now() < end) spin.fetch_add(1, std::memory_order_relaxed);
}

// The child: starts the watch, begins its end as `end` says, works as
// `work` says for `seconds`, then exits 0 if no one cut it first.
[[noreturn]] void RunEnd(End end, Work work, double seconds) {
  MrvTools::EndOnResourceFailure("prog");
  if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
  if (end == End::Stop) Platform::SetStopRequested(true);
  if (end == End::Ending) MrvTools::EndUnderDeadline(false);
  if (end == End::EndingSaid) MrvTools::EndUnderDeadline(true);
  if (work == Work::Busy) BusyFor(seconds);
  if (work == Work::BusyThenStill) {
    BusyFor(seconds);
    std::this_thread::sleep_for(std::chrono::seconds(5 * kDeadline));
  }
  if (work == Work::None) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::_Exit(0);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ProgramEnd, AnEndThatWorksOnIsNeverCut) {
  // Three times the deadline of work after a stop, and after an end the
  // program came to by itself: it ends by itself.
  EXPECT_EXIT(RunEnd(End::Stop, Work::Busy, 3.0 * kDeadline), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(RunEnd(End::Ending, Work::Busy, 3.0 * kDeadline), ::testing::ExitedWithCode(0), "^$");
}

TEST(ProgramEnd, AnEndThatStandsStillIsCutWithItsLine) {
  struct Case {
    End end;
    const char* line;
  };
  const Case cases[] = {
      {End::Stop, "^prog: stopped; the run did not end within 1 s\n$"},
      {End::Ending, "^prog: the run did not end within 1 s\n$"},
      // The failure that ended the run was said: it stays the last line.
      {End::EndingSaid, "^$"},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    EXPECT_EXIT(RunEnd(c.end, Work::None, 30.0), ::testing::ExitedWithCode(1), c.line) << c.line;
    EXPECT_LT(SecondsSince(start), 10.0) << c.line;
  }
}

TEST(ProgramEnd, TheDeadlineCountsFromTheLastWork) {
  // Cut once the work has stopped, not a deadline after the stop came.
  const auto start = Clock::now();
  EXPECT_EXIT(RunEnd(End::Stop, Work::BusyThenStill, 2.5 * kDeadline), ::testing::ExitedWithCode(1),
              "^prog: stopped; the run did not end within 1 s\n$");
  // The watch sees work a slice (100 ms) at a time and moves its mark only
  // for 50 ms of it: the last moments of work, on a processor shared with
  // other work, may fall short of that, so the cut may come up to two
  // slices before a deadline after the work's very end; a deadline counted
  // from the stop would cut it near 1 s.
  EXPECT_GE(SecondsSince(start), 2.5 * kDeadline + kDeadline - 0.2);
}

TEST(ProgramEnd, ARunThatGoesOnIsNotWatched) {
  // No stop and no end: a run that waits longer than the deadline is not
  // cut; nor is one whose stop was taken back.
  EXPECT_EXIT(RunEnd(End::None, Work::None, 2.5 * kDeadline), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        MrvTools::EndOnResourceFailure("prog");
        if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
        Platform::SetStopRequested(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Platform::SetStopRequested(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(ProgramEnd, ATimeHeldFromOutsideIsNotStill) {
  // Stopped (as a debugger or a leak check's scan holds it) for longer than
  // the deadline, then let go: the run goes on to its end.
  EXPECT_EXIT(
      {
        MrvTools::EndOnResourceFailure("prog");
        if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
        Platform::SetStopRequested(true);
        const pid_t self = getpid();
        if (fork() == 0) {
          std::this_thread::sleep_for(std::chrono::duration<double>(2.5 * kDeadline));
          kill(self, SIGCONT);
          std::_Exit(0);
        }
        raise(SIGSTOP);
        BusyFor(0.5 * kDeadline);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Pins the calling thread to the processor it runs on, which another
// process of its own keeps busy for `seconds` (a machine busy with other
// work); answers that process, or -1.
pid_t ShareProcessorWithBusyProcess(double seconds) {
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu < 0 ? 0 : cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return -1;
  const pid_t busy = fork();
  if (busy == 0) {
    BusyFor(seconds);
    std::_Exit(0);
  }
  return busy;
}

TEST(ProgramEnd, AnEndKeptFromItsProcessorIsNeverCut) {
  if (access("/proc/self/task", R_OK) != 0) GTEST_SKIP() << "no /proc to read the threads' states from";
  // After the stop, the run's one working thread runs at the lowest
  // priority on a processor another process keeps busy: it gets next to
  // no processor time in three deadlines (far less than the work that
  // counts), but is ready for it all along. It is never cut.
  EXPECT_EXIT(
      {
        MrvTools::EndOnResourceFailure("prog");
        if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
        const pid_t busy = ShareProcessorWithBusyProcess(3.5 * kDeadline);
        if (busy < 0) std::_Exit(4);
        sched_param lowest{};
        if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest) != 0) std::_Exit(5);
        Platform::SetStopRequested(true);
        BusyFor(3.0 * kDeadline);
        waitpid(busy, nullptr, 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Blocks read from the disk by the calling thread so far.
long DiskBlocksRead() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : 0;
}

// Reads the start of the file open at fd from the disk, its cached pages
// let go first.
void ReadFromDisk(int fd) {
  char block[4096];
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const ssize_t read = pread(fd, block, sizeof block, 0);
  (void)read;
}

TEST(ProgramEnd, AnEndThatWaitsForTheDiskIsNeverCut) {
  // A file of its own on the disk, synced so that its pages can be let go.
  const fs::path file = fs::temp_directory_path() / ("program-end-disk-" + std::to_string(getpid()));
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string bytes(1 << 16, 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fsync(fd), 0);
  const long before = DiskBlocksRead();
  ReadFromDisk(fd);
  if (DiskBlocksRead() == before) {
    close(fd);
    fs::remove(file);
    GTEST_SKIP() << "the temporary folder is not on a disk";
  }
  // After the stop the run only waits for the disk, a read every 50 ms for
  // three deadlines, with next to no processor time: it is never cut.
  EXPECT_EXIT(
      {
        MrvTools::EndOnResourceFailure("prog");
        if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
        Platform::SetStopRequested(true);
        const auto end = Clock::now() + std::chrono::duration<double>(3.0 * kDeadline);
        while (Clock::now() < end) {
          ReadFromDisk(fd);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  close(fd);
  fs::remove(file);
}

// The child: a scope guarded by EndUnderDeadlineOnThrow that throws
// std::bad_alloc when `fail`, caught as the programs' main does when
// `endForFailure`; then a still end.
[[noreturn]] void RunGuarded(bool fail, bool endForFailure) {
  MrvTools::EndOnResourceFailure("prog");
  if (!MrvTools::WatchStopDeadline(kDeadline)) std::_Exit(3);
  try {
    MrvTools::EndUnderDeadlineOnThrow guard;
    if (fail) throw std::bad_alloc();
  } catch (...) {
    if (endForFailure) MrvTools::EndForResourceFailure("prog");
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(2.5 * kDeadline));
  std::_Exit(0);
}

TEST(ProgramEnd, AnEndForAFailureIsWatched) {
  // The unwinding after a failure is under the deadline; the failure's
  // line, once said, stays the last.
  EXPECT_EXIT(RunGuarded(true, false), ::testing::ExitedWithCode(1), "^prog: the run did not end within 1 s\n$");
  EXPECT_EXIT(RunGuarded(true, true), ::testing::ExitedWithCode(1), "^prog: out of memory\n$");
  // A scope left without a failure puts nothing under it.
  EXPECT_EXIT(RunGuarded(false, false), ::testing::ExitedWithCode(0), "^$");
}

TEST(ProgramEnd, ACutRunLeavesNoPerRunFolder) {
  const fs::path temp = fs::temp_directory_path() / ("program-end-" + std::to_string(getpid()));
  const fs::path base = temp / ("marevo-" + std::to_string(getuid()));
  const fs::path run = base / "MRV-1234567";
  fs::create_directories(run / "downloads" / "deeper");
  std::ofstream(run / "downloads" / "scene.mrv") << "partial";
  std::ofstream(run / "downloads" / "deeper" / "image.png") << "partial";
  fs::create_symlink(temp, run / "outside");
  // What is not a held per-run folder stays: the shared folder's cache and
  // a per-run folder of another run.
  const fs::path other = base / "MRV77";
  fs::create_directories(other);
  std::ofstream(base / "cached.mrv") << "cached";
  EXPECT_EXIT(
      {
        Platform::HoldRunFolder(run.c_str());
        RunEnd(End::Stop, Work::None, 30.0);
      },
      ::testing::ExitedWithCode(1), "^prog: stopped; the run did not end within 1 s\n$");
  EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_TRUE(fs::is_regular_file(base / "cached.mrv"));
  EXPECT_TRUE(fs::is_directory(temp));
  fs::remove_all(temp);
}

}  // namespace
