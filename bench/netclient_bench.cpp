// The world client's block reader against a hostile peer: 64 KiB that open
// a block and never end it, full of '#', fed in 1 KiB receives as a
// trickling server sends them, next to the same bytes taken in one
// receive, in one run: their median times and the ratio (aim: at most 2).
// A pass over everything received at every receive (how blocks were taken
// before the reader kept its place) is reported beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "viewer/NetClientImp.h"

using namespace MRV2;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReceive = 1024;

std::string HostileInput() {
  std::string text = "#PlayerMoveBegin##strName:x#";
  while (text.size() + 4 < kNetReceiveLimit - 64) text += "#fX#";
  return text;
}

double MedianUs(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_HostileInputInReceivesAndWhole(benchmark::State& state) {
  const std::string input = HostileInput();
  std::vector<double> pieces, whole, rescans;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    {
      ServerBlockReader reader;
      for (size_t at = 0; at < input.size(); at += kReceive) {
        NetReceiveResult taken = reader.Take(input.data() + at, std::min(kReceive, input.size() - at));
        benchmark::DoNotOptimize(taken);
      }
    }
    const Clock::time_point t1 = Clock::now();
    {
      ServerBlockReader reader;
      NetReceiveResult taken = reader.Take(input.data(), input.size());
      benchmark::DoNotOptimize(taken);
    }
    const Clock::time_point t2 = Clock::now();
    {
      std::string buffer;
      for (size_t at = 0; at < input.size(); at += kReceive) {
        buffer.append(input, at, kReceive);
        NetReceiveResult taken = TakeServerBlocks(&buffer);
        benchmark::DoNotOptimize(taken);
      }
    }
    const Clock::time_point t3 = Clock::now();
    pieces.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    whole.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    rescans.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  const double p = MedianUs(pieces), w = MedianUs(whole);
  state.counters["receives_median_us"] = p;
  state.counters["whole_median_us"] = w;
  state.counters["ratio"] = w > 0 ? p / w : 0;
  state.counters["rescanning_median_us"] = MedianUs(rescans);
}
BENCHMARK(BM_HostileInputInReceivesAndWhole)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
