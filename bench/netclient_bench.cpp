// The world client's block reader against a hostile peer: 64 KiB that open
// a block and never end it, full of '#', fed in 1 KiB receives as a
// trickling server sends them, next to the same bytes taken in one
// receive, in one run: their median times and the ratio (aim: at most 2).
// A pass over everything received at every receive (how blocks were taken
// before the reader kept its place) is reported beside them. Then the
// numbers of moves: six written, and a thousand moves read into scripts.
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

// The six numbers of a move as they go out: ordinary positions and turns,
// and ones past six digits.
void BM_MoveNumbersWritten(benchmark::State& state) {
  const float values[2][6] = {{1.5f, -2.5f, 0.0f, 100.0f, 12.25f, 90.0f},
                              {1234567.0f, -2.5f, 0.00001f, 2500000.0f, 0.0f, 3.0e9f}};
  const float* move = values[state.range(0)];
  for (auto _ : state)
    for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(FormatNetNumber(move[i]));
}
BENCHMARK(BM_MoveNumbersWritten)->Arg(0)->Arg(1);

// A thousand moves of another player read into the scripts that place it.
void BM_MovesRead(benchmark::State& state) {
  const char* const fields[2] = {"#fX:1.5##fY:-2.5##fZ:0##fRX:100##fRY:12.25##fRZ:90#",
                                 "#fX:1234567##fY:-2.5##fZ:0.00001##fRX:2500000##fRY:0##fRZ:3000000000#"};
  std::string input;
  for (int i = 0; i < 1000; ++i)
    input += std::string("#PlayerMoveBegin##strName:ann#") + fields[state.range(0)] + "#PlayerMoveEnd#";
  for (auto _ : state) {
    ServerBlockReader reader;
    NetReceiveResult taken = reader.Take(input.data(), input.size());
    benchmark::DoNotOptimize(taken);
  }
}
BENCHMARK(BM_MovesRead)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
