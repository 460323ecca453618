// The plan builds on the engine thread and, while a read scene is decoded,
// on the download thread: polygonizers and whole plan builds on two threads
// at once, each with a Core of its own, give the same triangles as one
// thread alone.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plan/BPolygonizer.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tests/plan/PlanTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

std::vector<Mesh2D> TriangulateAll(Core* core) {
  const Contour rooms[] = {
      {{0, 0}, {400, 0}, {400, 300}, {0, 300}},
      {{0, 0}, {500, 0}, {500, 200}, {200, 200}, {200, 400}, {0, 400}},
      {{0, 0}, {600, 0}, {600, 400}, {450, 400}, {450, 150}, {150, 150}, {150, 400}, {0, 400}},
  };
  std::vector<Mesh2D> out;
  for (const Contour& room : rooms) {
    auto polygonizer = Make<BPolygonizer>(core);
    Iterator* it = polygonizer->GetOutlines();
    it->Append(ArrayOf(core, room).get());
    polygonizer->ReleaseOutlines(&it);
    auto positions = Make<PositionArray>(core);
    auto faces = Make<FaceArray>(core);
    polygonizer->TriangulateArrays(positions.get(), faces.get(), false);
    out.push_back(Collect(positions.get(), faces.get()));
  }
  return out;
}

}  // namespace

TEST(PlanConcurrency, PolygonizersOnTwoThreads) {
  std::vector<Mesh2D> reference;
  {
    PlanCore core;
    reference = TriangulateAll(core.get());
  }
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  auto work = [&]() {
    PlanCore core;  // every thread works with a Core of its own
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 20; round++)
      if (TriangulateAll(core.get()) != reference) mismatches++;
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

namespace {

// Three rooms in a row with doors, built from script lines on the calling
// thread's own Core; the report with geometry.
std::string BuildThreeRooms() {
  PlanScene s;
  std::vector<std::string> lines = {"CreatePlanTool('P')", "PlanTool('P').CreateFloor(2)"};
  for (int f = 0; f < 2; f++) {
    const std::vector<P2> corners = {{0, 0}, {300, 0}, {600, 0}, {900, 0}, {900, 300}, {600, 300}, {300, 300}, {0, 300}};
    Append(lines, PolygonScript(f, 0, corners));
    for (int i = 0; i < 8; i++) Append(lines, WallScript(f, i, i, (i + 1) % 8));
    Append(lines, WallScript(f, 8, 1, 6));
    Append(lines, WallScript(f, 9, 2, 5));
    lines.push_back("PlanTool('P').Floor(" + std::to_string(f) + ").Wall(8).CreateHole(1)");
  }
  lines.push_back("PlanTool('P').Build()");
  s.Script(lines);
  return s.Report(true);
}

}  // namespace

TEST(PlanConcurrency, TwoCoresBuildPlansOnTwoThreads) {
  const std::string reference = BuildThreeRooms();
  ASSERT_NE(reference.find("node Floor"), std::string::npos);
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  auto work = [&]() {
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 3; round++)
      if (BuildThreeRooms() != reference) mismatches++;
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}
