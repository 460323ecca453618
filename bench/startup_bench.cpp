// The time to the first frame: mrvview drawing the sample scene (its
// --timing line, counted from the process's start) next to a minimal EGL
// program (one context, one program, one draw, the read-back; built here as
// mrv_startup_minimal) counted the same way. Both run as children, in turn,
// with a shader cache folder of their own that a first run of each warms,
// so that the machine's other work and the cache fall on both alike.
//
// Prints each pair, then "startup: first frame E ms, minimal M ms, ratio R"
// from the medians (aim: R at most 1.2).
//
//   mrv_startup_bench [PAIRS]     (11 pairs unless given)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// Runs program with args in folder, MESA_SHADER_CACHE_DIR set to cache;
/// its standard output, or "" when it cannot run or fails.
std::string Run(const std::string& program, std::vector<std::string> args, const std::string& folder,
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
  const std::string out = folder + "/out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child's relative names are the work folder's.
  const std::string previous = fs::current_path().string();
  fs::current_path(folder);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "";
  // A child that does not end within 20 s is stopped and counts as
  // failed.
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 20000 && !ended; waited += 5) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(5000);
  }
  if (!ended) {
    std::fprintf(stderr, "startup: %s did not end within 20 s; stopped\n", program.c_str());
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  std::string text;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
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
  std::vector<double> engine, plain;
  if (Run(scene, {"sample", "sample.mrv"}, folder, cache).empty()) {
    std::fprintf(stderr, "startup: %s could not write the sample scene\n", scene.c_str());
    result = 1;
  }
  const std::vector<std::string> viewArgs = {"--timing", "--frames", "1", "--out", "sample.png", "sample.mrv"};
  // One run of each fills the cache; then the measured pairs. A pair with
  // a failed child is left out; three such end the run.
  int failures = 0;
  for (int i = -1; i < pairs && result == 0; ++i) {
    const double e = FirstFrame(Run(view, viewArgs, folder, cache), "mrvview");
    const double m = FirstFrame(Run(minimal, {}, folder, cache), "minimal");
    if (e < 0 || m < 0) {
      std::fprintf(stderr, "startup: a child failed or printed no first frame (%.0f, %.0f)\n", e, m);
      if (++failures == 3) result = 1;
      continue;
    }
    if (i < 0) continue;
    std::printf("pair %2d: engine %4.0f ms, minimal %4.0f ms\n", i + 1, e, m);
    engine.push_back(e);
    plain.push_back(m);
  }
  if (result == 0 && !engine.empty()) {
    const double e = Median(engine), m = Median(plain);
    std::printf("startup: first frame %.0f ms, minimal %.0f ms, ratio %.2f (aim 1.20: %s)\n", e, m, e / m,
                e / m <= 1.2 ? "met" : "NOT met");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return result;
}
