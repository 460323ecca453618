// Measuring the engine's path and its plain baseline in one run: both timed
// alternately in each iteration, so that a busy moment of the machine falls
// on both alike; and children of the benchmark program with a Mesa shader
// cache of their own, so that a cold and a warm cache can be compared.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace BenchRuns {

using Clock = std::chrono::steady_clock;

/// Runs measured() then baseline() once per iteration of state; their
/// total times, in that order.
template <class Measured, class Baseline>
std::pair<Clock::duration, Clock::duration> TimeAlternately(benchmark::State& state, Measured measured,
                                                            Baseline baseline) {
  Clock::duration measuredTime{}, baselineTime{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    measured();
    const Clock::time_point t1 = Clock::now();
    baseline();
    baselineTime += Clock::now() - t1;
    measuredTime += t1 - t0;
  }
  return {measuredTime, baselineTime};
}

/// Runs this program again with args, MESA_SHADER_CACHE_DIR set to cache,
/// MRV_BENCH_CHILD=1 and the entries of extra in its environment (other
/// MRV_BENCH_ entries of ours are not passed on), and waits for it; its
/// exit code, 1 when it cannot be started or did not exit.
inline int RunChild(const std::vector<std::string>& args, const std::string& cache,
                    const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "MESA_SHADER_CACHE_DIR=", 22) == 0 || std::strncmp(*e, "MRV_BENCH_", 10) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("MESA_SHADER_CACHE_DIR=" + cache);
  env.push_back("MRV_BENCH_CHILD=1");
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<std::string> argCopy = args;
  std::vector<char*> envp, argp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argCopy) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argp.data(), envp.data()) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace BenchRuns
