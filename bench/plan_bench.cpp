// Triangulating room outlines the way the polygonizer does (a fresh
// triangulator per outline, its tables allocated, its segment table filled
// and its four steps run) next to a plain ear clipper on the same outlines:
// rectangles, L, T and U rooms and seeded random orthogonal rooms of 4 to 20
// corners. Times are per room, by corner count and over the whole set; the
// ratio runs time both alternately and the program ends with their ratios,
// `plan: N corners: ratio R` per size and `plan: all rooms: ratio R`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "bench/SideBySide.h"

#include "core/Core.h"
#include "core/CoreImp.h"
#include "plan/PlanKinds.h"
#include "plan/Triangulator.h"

using namespace MRV2;

namespace {

struct P {
  double x, y;
};
using Room = std::vector<P>;

// An orthogonal staircase room with 2 * steps + 2 corners, anticlockwise.
Room Staircase(int steps, unsigned* seed) {
  auto next = [seed]() {
    *seed = *seed * 1103515245u + 12345u;
    return static_cast<double>(((*seed >> 16) & 0x7fff) % 300 + 50);
  };
  Room r{{0, 0}};
  double x = 0, y = 0;
  for (int s = 0; s < steps; s++) {
    x += next();
    r.push_back({x, y});
    y += next();
    r.push_back({x, y});
  }
  r.push_back({0, y});
  return r;
}

const std::vector<Room>& Rooms() {
  static const std::vector<Room> rooms = [] {
    std::vector<Room> all = {
        {{0, 0}, {400, 0}, {400, 300}, {0, 300}},                                              // rectangle
        {{0, 0}, {500, 0}, {500, 200}, {200, 200}, {200, 400}, {0, 400}},                      // L
        {{0, 0}, {200, 0}, {200, 300}, {400, 300}, {400, 400}, {-200, 400}, {-200, 300}, {0, 300}},  // T
        {{0, 0}, {600, 0}, {600, 400}, {450, 400}, {450, 150}, {150, 150}, {150, 400}, {0, 400}},     // U
    };
    unsigned seed = 2026;
    for (int steps = 1; steps <= 9; steps++)
      for (int k = 0; k < 8; k++) all.push_back(Staircase(steps, &seed));
    return all;
  }();
  return rooms;
}

struct Engine {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  Engine() { RegisterPlanKinds(Imp(core)->Creators()); }
  ~Engine() {
    core->Release();
    BindCore(nullptr);
  }
};

int Trapezoidation(Core* core, const Room& room, int* out) {
  auto* tri = static_cast<Triangulator*>(core->Create(Kind::Triangulator, 0));
  tri->AddRef();
  const int n = static_cast<int>(room.size());
  tri->Allocate(n);
  int size = 0;
  TriSegment* seg = tri->GetSegmentTable(&size);
  for (int i = 1; i <= n; i++) {
    seg[i].start = TriPoint{room[i - 1].x, room[i - 1].y, 0.0};
    seg[i].next = i == n ? 1 : i + 1;
    seg[i].prev = i == 1 ? n : i - 1;
    seg[i].inserted = 0;
  }
  for (int i = 1; i <= n; i++) seg[i].end = seg[seg[i].next].start;
  tri->GenerateRandomOrdering(n);
  tri->ConstructTrapezoids(n);
  const int pieces = tri->MonotonateTrapezoids(n);
  const int count = tri->TriangulateMonotonePolygons(n, pieces, out);
  tri->Release();
  return count;
}

double Cross(const P& a, const P& b, const P& c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// The textbook ear clipper: a corner is an ear when it is convex and no
// other remaining corner lies in its triangle.
int EarClip(const Room& room, int* out) {
  int idx[32];
  int n = static_cast<int>(room.size());
  for (int i = 0; i < n; i++) idx[i] = i;
  int count = 0;
  while (n > 3) {
    bool clipped = false;
    for (int i = 0; i < n && !clipped; i++) {
      const P& a = room[idx[(i + n - 1) % n]];
      const P& b = room[idx[i]];
      const P& c = room[idx[(i + 1) % n]];
      if (Cross(a, b, c) <= 0) continue;
      bool empty = true;
      for (int j = 0; j < n && empty; j++) {
        if (j == i || j == (i + n - 1) % n || j == (i + 1) % n) continue;
        const P& p = room[idx[j]];
        empty = !(Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0);
      }
      if (!empty) continue;
      out[3 * count] = idx[(i + n - 1) % n];
      out[3 * count + 1] = idx[i];
      out[3 * count + 2] = idx[(i + 1) % n];
      count++;
      for (int k = i; k < n - 1; k++) idx[k] = idx[k + 1];
      n--;
      clipped = true;
    }
    if (!clipped) break;
  }
  out[3 * count] = idx[0];
  out[3 * count + 1] = idx[1];
  out[3 * count + 2] = idx[2];
  return count + 1;
}

std::vector<const Room*> OfSize(int corners) {
  std::vector<const Room*> rooms;
  for (const Room& r : Rooms())
    if (corners == 0 || static_cast<int>(r.size()) == corners) rooms.push_back(&r);
  return rooms;
}

void Report(benchmark::State& state, size_t rooms, long triangles) {
  state.counters["ns_per_room"] = benchmark::Counter(static_cast<double>(rooms) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_Polygonizer(benchmark::State& state) {
  Engine engine;
  const std::vector<const Room*> rooms = OfSize(static_cast<int>(state.range(0)));
  int out[Triangulator::kMaxTriangles * 3];
  long triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const Room* r : rooms) triangles += Trapezoidation(engine.core, *r, out);
    benchmark::DoNotOptimize(out);
  }
  Report(state, rooms.size(), triangles);
}

void BM_EarClipper(benchmark::State& state) {
  const std::vector<const Room*> rooms = OfSize(static_cast<int>(state.range(0)));
  int out[64 * 3];
  long triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const Room* r : rooms) triangles += EarClip(*r, out);
    benchmark::DoNotOptimize(out);
  }
  Report(state, rooms.size(), triangles);
}

// The ratio of each size (0: every room), written at the end of the run.
std::map<int, double>& Ratios() {
  static std::map<int, double> ratios;
  return ratios;
}

void BM_PolygonizerRatio(benchmark::State& state) {
  Engine engine;
  const int corners = static_cast<int>(state.range(0));
  const std::vector<const Room*> rooms = OfSize(corners);
  int out[Triangulator::kMaxTriangles * 3];
  int earOut[64 * 3];
  const auto [engineTime, earTime] = BenchRuns::TimeAlternately(
      state,
      [&] {
        for (const Room* r : rooms) Trapezoidation(engine.core, *r, out);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        for (const Room* r : rooms) EarClip(*r, earOut);
        benchmark::DoNotOptimize(earOut);
      });
  const double perRoom = static_cast<double>(rooms.size()) * static_cast<double>(state.iterations());
  const double engineNs = std::chrono::duration<double, std::nano>(engineTime).count() / perRoom;
  const double earNs = std::chrono::duration<double, std::nano>(earTime).count() / perRoom;
  state.counters["engine_ns"] = engineNs;
  state.counters["ear_ns"] = earNs;
  state.counters["ratio"] = earNs > 0 ? engineNs / earNs : 0.0;
  Ratios()[corners] = earNs > 0 ? engineNs / earNs : 0.0;
}

// 0 stands for every room of the set.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(0);
  for (int corners = 4; corners <= 20; corners += 2) b->Arg(corners);
}

}  // namespace

BENCHMARK(BM_Polygonizer)->Apply(Sizes);
BENCHMARK(BM_EarClipper)->Apply(Sizes);
BENCHMARK(BM_PolygonizerRatio)->Apply(Sizes);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [corners, ratio] : Ratios())
    if (corners > 0) std::printf("plan: %d corners: ratio %.2f\n", corners, ratio);
  if (Ratios().count(0)) std::printf("plan: all rooms: ratio %.2f\n", Ratios()[0]);
  return 0;
}
