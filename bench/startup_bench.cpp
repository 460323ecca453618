// The time to the first frame: mrvview drawing the sample scene (its
// --timing line, counted from the process's start, printed once the frame
// was read back) next to two minimal EGL programs counted the same way
// (built here as mrv_startup_minimal): one drawing one program once, and
// the fair baseline, one drawing the sample's three pipeline states with
// the drawing layer's own shaders, vertex layouts and depth and blend
// states; each reads its frame back. All run as children, in turn, with a
// shader cache folder of their own that a first run of each warms, so that
// the machine's other work and the cache fall on all alike.
//
// The children count from the kernel's start time of their process, which
// comes in clock ticks (10 ms); the benchmark also times each child itself,
// from its spawn to the moment its first-frame line arrives on the pipe, to
// a fraction of a millisecond. Prints each run, then "startup (from spawn):
// ..." from those times and last, from the children's own lines,
// "startup: first frame E ms, minimal M ms, ratio R" against the one-state
// program and "startup: first frame E ms, minimal three-state M ms, ratio
// R" against the three-state one, all from the medians (aim: the
// three-state R at most 1.2).
//
//   mrv_startup_bench [RUNS]     (11 runs of the three unless given)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// What a child printed, and when its first-frame line arrived.
struct ChildRun {
  std::string out;      // its standard output, "" when it cannot run or fails
  double lineMs = -1;   // ms from its spawn to the arrival of "first frame"
};

/// Runs program with args in folder, MESA_SHADER_CACHE_DIR set to cache,
/// reading its standard output (up to 1 MiB) as it comes.
ChildRun Run(const std::string& program, std::vector<std::string> args, const std::string& folder,
             const std::string& cache) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MESA_SHADER_CACHE_DIR=", 22) != 0) env.emplace_back(*e);
  env.push_back("MESA_SHADER_CACHE_DIR=" + cache);
  args.insert(args.begin(), program);
  std::vector<char*> envp, argp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child's relative names are the work folder's.
  const std::string previous = fs::current_path().string();
  fs::current_path(folder);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return {};
  }
  auto elapsedMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // A child that does not end within 20 s is stopped and counts as
  // failed.
  constexpr double kDeadlineMs = 20000;
  constexpr size_t kMaxOutput = 1 << 20;
  ChildRun run;
  bool closed = false;
  while (!closed && elapsedMs() < kDeadlineMs) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (poll(&p, 1, std::max(1, static_cast<int>(kDeadlineMs - elapsedMs()))) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
    if (n <= 0) {
      closed = n == 0;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (run.out.size() < kMaxOutput) run.out.append(buffer, std::min(static_cast<size_t>(n), kMaxOutput - run.out.size()));
    const size_t at = run.out.find(" first frame ");
    if (run.lineMs < 0 && at != std::string::npos && run.out.find('\n', at) != std::string::npos) run.lineMs = elapsedMs();
  }
  close(pipeEnds[0]);
  int status = 0;
  bool ended = false;
  while (!ended && elapsedMs() < kDeadlineMs) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(1000);
  }
  if (!ended) {
    std::fprintf(stderr, "startup: %s did not end within 20 s; stopped\n", program.c_str());
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {};
  }
  if (!closed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return run;
}

/// The T of "PREFIX: first frame T ms after start" in text; -1 without it.
double FirstFrame(const std::string& text, const char* prefix) {
  const std::string key = std::string(prefix) + ": first frame ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + key.size());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const std::string view = (bin / "mrvview").string(), scene = (bin / "mrvscene").string(),
                    minimal = (bin / "mrv_startup_minimal").string();
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv-startup-XXXXXX";
  if (!mkdtemp(folder.data())) return 1;
  const std::string cache = folder + "/cache";
  int result = 0;
  std::vector<double> engine, plain, three, engineSpawn, plainSpawn, threeSpawn;
  if (Run(scene, {"sample", "sample.mrv"}, folder, cache).out.empty()) {
    std::fprintf(stderr, "startup: %s could not write the sample scene\n", scene.c_str());
    result = 1;
  }
  const std::vector<std::string> viewArgs = {"--timing", "--frames", "1", "--out", "sample.png", "sample.mrv"};
  // One run of each fills the cache; then the measured runs. A run with a
  // failed child is left out; three such end the benchmark.
  int failures = 0;
  for (int i = -1; i < pairs && result == 0; ++i) {
    const ChildRun viewed = Run(view, viewArgs, folder, cache);
    const ChildRun drawn = Run(minimal, {}, folder, cache);
    const ChildRun states = Run(minimal, {"--three-states"}, folder, cache);
    const double e = FirstFrame(viewed.out, "mrvview"), m = FirstFrame(drawn.out, "minimal"),
                 t = FirstFrame(states.out, "minimal");
    if (e < 0 || m < 0 || t < 0 || viewed.lineMs < 0 || drawn.lineMs < 0 || states.lineMs < 0) {
      std::fprintf(stderr, "startup: a child failed or printed no first frame (%.0f, %.0f, %.0f)\n", e, m, t);
      if (++failures == 3) result = 1;
      continue;
    }
    if (i < 0) continue;
    std::printf("run %2d: engine %4.0f ms, minimal %4.0f ms, three-state %4.0f ms "
                "(from spawn %6.1f, %6.1f, %6.1f ms)\n",
                i + 1, e, m, t, viewed.lineMs, drawn.lineMs, states.lineMs);
    engine.push_back(e);
    plain.push_back(m);
    three.push_back(t);
    engineSpawn.push_back(viewed.lineMs);
    plainSpawn.push_back(drawn.lineMs);
    threeSpawn.push_back(states.lineMs);
  }
  if (result == 0 && !engine.empty()) {
    const double es = Median(engineSpawn), ms = Median(plainSpawn), ts = Median(threeSpawn);
    std::printf("startup (from spawn): first frame %.1f ms, minimal %.1f ms, ratio %.2f; minimal three-state %.1f ms, "
                "ratio %.2f\n",
                es, ms, es / ms, ts, es / ts);
    const double e = Median(engine), m = Median(plain), t = Median(three);
    std::printf("startup: first frame %.0f ms, minimal %.0f ms, ratio %.2f\n", e, m, e / m);
    std::printf("startup: first frame %.0f ms, minimal three-state %.0f ms, ratio %.2f (aim 1.20: %s)\n", e, t, e / t,
                e / t <= 1.2 ? "met" : "NOT met");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return result;
}
