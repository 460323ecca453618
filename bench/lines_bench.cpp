// Page command lines answered one after another, as a page that waits for
// each answer sends them: 5,000 lines through mrvbrowser (the plug-in
// library in a browser's place) next to the same lines through mrvhost (the
// engine in a window of the host's own), both run offscreen as children of
// this program and fed alternately, a line to each in turn, so that a busy
// moment of the machine falls on both alike. Each line is
// "GetRealtimeAntialias()" and its answer the "result" line. Reports the
// milliseconds per line of each and "ratio", mrvbrowser's time over
// mrvhost's (the aim is at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/SideBySide.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// A program of the build run as a child, its standard input and output
/// on pipes of ours (its errors go nowhere).
class LineChild {
public:
  LineChild(const std::string& program, std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    mIn = in[1];
    mOut = out[0];
  }
  ~LineChild() {
    if (mIn >= 0) close(mIn);
    if (mPid > 0) {
      // The end of its input ends its run; one that hangs is stopped.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (waitpid(mPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          kill(mPid, SIGKILL);
          waitpid(mPid, &status, 0);
          break;
        }
        char buffer[4096];
        if (read(mOut, buffer, sizeof buffer) <= 0) usleep(1000);
      }
    }
    if (mOut >= 0) close(mOut);
  }
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  bool Running() const { return mPid > 0; }

  /// Reads lines until one starts with prefix, up to 20 s; false without it.
  bool WaitFor(const char* prefix) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const size_t newline = mPending.find('\n');
      if (newline != std::string::npos) {
        const bool found = mPending.compare(0, std::strlen(prefix), prefix) == 0;
        mPending.erase(0, newline + 1);
        if (found) return true;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{mOut, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(mOut, buffer, sizeof buffer);
      if (n <= 0) return false;
      mPending.append(buffer, static_cast<size_t>(n));
    }
  }

  /// Sends one line and waits for its answer.
  bool Ask(const std::string& line, const char* answer) {
    const std::string text = line + "\n";
    return write(mIn, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && WaitFor(answer);
  }

private:
  pid_t mPid = -1;
  int mIn = -1, mOut = -1;
  std::string mPending;
};

void BM_PageLinesThroughBrowserAndHost(benchmark::State& state) {
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  LineChild browser((bin / "mrvbrowser").string(),
                    {"--offscreen", "--library", (bin / "npmv2011.so").string(), "id=a"});
  LineChild host((bin / "mrvhost").string(), {"--offscreen", "id=a"});
  if (!browser.Running() || !host.Running() || !browser.WaitFor("ready") || !host.WaitFor("ready")) {
    state.SkipWithError("mrvbrowser or mrvhost did not start (both are built beside this program)");
    return;
  }
  const std::string line = "GetRealtimeAntialias()";
  bool answered = true;
  auto [browserTime, hostTime] = BenchRuns::TimeAlternately(
      state, [&] { answered = browser.Ask(line, "result ") && answered; },
      [&] { answered = host.Ask(line, "result ") && answered; });
  if (!answered) {
    state.SkipWithError("a line went unanswered");
    return;
  }
  const double browserMs = std::chrono::duration<double, std::milli>(browserTime).count();
  const double hostMs = std::chrono::duration<double, std::milli>(hostTime).count();
  const double lines = static_cast<double>(state.iterations());
  state.counters["browser_ms_per_line"] = browserMs / lines;
  state.counters["host_ms_per_line"] = hostMs / lines;
  state.counters["ratio"] = hostMs > 0 ? browserMs / hostMs : 0;
  std::printf("lines: %.0f through mrvbrowser in %.0f ms, through mrvhost in %.0f ms, ratio %.2f (aim 2.00: %s)\n",
              lines, browserMs, hostMs, hostMs > 0 ? browserMs / hostMs : 0,
              hostMs > 0 && browserMs <= 2 * hostMs ? "met" : "NOT met");
}
BENCHMARK(BM_PageLinesThroughBrowserAndHost)->Iterations(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
