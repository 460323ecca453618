// mrvplan: runs plan outlines through the engine's polygonizer, builds
// building plans from script lines and reports plans kept in scene files.
//
// Usage:
//   mrvplan triangulate FILE [--flip] [--positions]
//   mrvplan build FILE [--state S] [--geometry] [--save OUT]
//   mrvplan load SCENE [--geometry]
//
// build runs FILE's lines (one script statement each, as a page sends them;
// blank and '#' lines skipped) on a fresh scene, builds every floor of every
// plan in build state S (default 4) from scratch and prints the plan report
// (plan/PlanReport.h). --save then writes the scene to OUT, with a
// viewport, a light and a camera that sees the whole plan unless the lines
// made them. load reads a scene file (which builds its plans) and prints
// the same report.
//
// FILE holds a line "outline" followed by its points, then any number of
// "hole" lines each followed by its points; a point is a line "x y [z]"
// (C-locale numbers). '#' starts a comment; blank lines are skipped. The
// outline runs anticlockwise and holes clockwise (x right, y up).
//
// Prints "points N", "triangles T", a line "t a b c" per triangle (0-based
// positions), "area P S" (the region's area and the sum of the triangles'
// areas) and, with --positions, a line "p i x y z" per position. --flip
// keeps the points' z and reverses the triangles, as for a ceiling.
//
// Exits 0 on success, 1 with a one-line message on any failure, 2 on bad
// usage.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/String.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "platform/File.h"
#include "platform/Interrupt.h"
#include "plan/BFloor.h"
#include "plan/BPolygonizer.h"
#include "plan/PlanKinds.h"
#include "plan/PlanReport.h"
#include "scene/Camera.h"
#include "scene/FaceArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/MemoryReserve.h"
#include "tools/SceneLoadFailure.h"
#include "tools/StandardOutput.h"
#include "tools/WholeFile.h"

namespace {

using namespace MRV2;

struct Point {
  double x, y, z;
};
using Contour = std::vector<Point>;

int Usage() {
  std::fputs(
      "usage: mrvplan triangulate FILE [--flip] [--positions]\n"
      "       mrvplan build FILE [--state S] [--geometry] [--save OUT]\n"
      "       mrvplan load SCENE [--geometry]\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mrvplan: %s\n", message.c_str());
  return 1;
}

// Splits a line into words at blanks and tabs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool Number(const std::string& word, double* out) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin < end && *begin == '+') begin++;  // from_chars takes no plus sign
  if (begin == end || *begin == '+' || (*begin == '-' && word[0] == '+')) return false;
  const auto [ptr, ec] = std::from_chars(begin, end, *out);
  return ec == std::errc() && ptr == end;
}

double SignedArea(const Contour& c) {
  double sum = 0.0;
  for (size_t i = 0; i < c.size(); i++) {
    const Point& a = c[i];
    const Point& b = c[(i + 1) % c.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Reads the contours of FILE: the outline first, then the holes.
bool ReadContours(const std::string& path, std::vector<Contour>* contours, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (words.size() == 1 && (words[0] == "outline" || words[0] == "hole")) {
      if ((words[0] == "outline") != contours->empty()) {
        *error = where + (contours->empty() ? "the outline must come first" : "only one outline");
        return false;
      }
      contours->emplace_back();
      continue;
    }
    Point p{0, 0, 0};
    if (words.size() < 2 || words.size() > 3 || !Number(words[0], &p.x) || !Number(words[1], &p.y) ||
        (words.size() == 3 && !Number(words[2], &p.z))) {
      *error = where + "expected \"outline\", \"hole\" or a point \"x y [z]\"";
      return false;
    }
    if (contours->empty()) {
      *error = where + "a point before the outline";
      return false;
    }
    contours->back().push_back(p);
  }
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  if (contours->empty()) {
    *error = path + " has no outline";
    return false;
  }
  return true;
}

int Triangulate(Core* core, const std::string& path, bool flip, bool withPositions) {
  std::vector<Contour> contours;
  std::string error;
  if (!ReadContours(path, &contours, &error)) return Fail(error);
  if (SignedArea(contours[0]) < 0) return Fail("the outline runs clockwise; it must run anticlockwise");
  for (size_t k = 1; k < contours.size(); k++)
    if (SignedArea(contours[k]) > 0)
      return Fail("hole " + std::to_string(k) + " runs anticlockwise; holes must run clockwise");

  Ref<BPolygonizer> polygonizer(static_cast<BPolygonizer*>(core->Create(Kind::BPolygonizer, 0)));
  Ref<PositionArray> positions(static_cast<PositionArray*>(core->Create(Kind::PositionArray, 0)));
  Ref<FaceArray> faces(static_cast<FaceArray*>(core->Create(Kind::FaceArray, 0)));
  if (!polygonizer || !positions || !faces) return Fail("the engine could not make the polygonizer");
  double region = 0.0;
  size_t loaded = 0;
  for (size_t k = 0; k < contours.size(); k++) {
    Ref<PositionArray> array(static_cast<PositionArray*>(core->Create(Kind::PositionArray, 0)));
    if (!array) return Fail("the engine could not make a position array");
    for (const Point& p : contours[k])
      array->AppendValue(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    region += SignedArea(contours[k]);
    loaded += contours[k].size();
    Iterator* list = k == 0 ? polygonizer->GetOutlines() : polygonizer->GetHoles();
    if (!list || list->Append(array.get()) != 0) return Fail("the engine could not hold the contours");
    if (k == 0)
      polygonizer->ReleaseOutlines(&list);
    else
      polygonizer->ReleaseHoles(&list);
  }
  polygonizer->TriangulateArrays(positions.get(), faces.get(), flip);
  const int count = positions->GetCount();
  // The polygonizer has said why on the error stream: it refused the input,
  // or the outline has no area.
  if (loaded > 0 && count == 0) return 1;
  if (faces->GetCount() == 0 && contours[0].size() >= 3 && SignedArea(contours[0]) == 0) return 1;

  const auto* xyz = static_cast<const float*>(count > 0 ? positions->GetData() : nullptr);
  const int indices = faces->GetCount();
  const auto* index = static_cast<const uint16_t*>(indices > 0 ? faces->GetData() : nullptr);
  std::printf("points %d\ntriangles %d\n", count, indices / 3);
  double sum = 0.0;
  for (int t = 0; t + 2 < indices; t += 3) {
    const int a = index[t], b = index[t + 1], c = index[t + 2];
    std::printf("t %d %d %d\n", a, b, c);
    if (a >= count || b >= count || c >= count) return Fail("a triangle refers past the positions");
    const float* pa = xyz + 3 * a;
    const float* pb = xyz + 3 * b;
    const float* pc = xyz + 3 * c;
    sum += std::fabs(0.5 * ((double(pb[0]) - pa[0]) * (double(pc[1]) - pa[1]) -
                            (double(pb[1]) - pa[1]) * (double(pc[0]) - pa[0])));
  }
  std::printf("area %.6g %.6g\n", region, sum);
  if (withPositions)
    for (int i = 0; i < count; i++)
      std::printf("p %d %.6g %.6g %.6g\n", i, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  return 0;
}


// The scene of one build or load: made the core's scene, with the scene
// scripting and construction services; its cycles are broken at the end.
class PlanSession {
public:
  explicit PlanSession(Core* core) : mCore(core) {
    mScene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    if (!mScene) return;
    core->SetInstance(Kind::SceneGraph, mScene.get());
    mUtil = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
    mService = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
  }
  ~PlanSession() {
    mService.Reset();
    if (mScene) {
      // As far as memory lets, when the report ran out of it.
      try {
        mScene->CleanUp();
      } catch (const std::bad_alloc&) {
      }
      mCore->SetInstance(Kind::SceneGraph, nullptr);
    }
    mUtil.Reset();
  }
  bool Ready() const { return mScene && mUtil && mService; }

  Core* mCore;
  Ref<SceneGraph> mScene;
  Ref<SceneGraphUtil> mUtil;
  Ref<SceneGraphScript> mService;
};

std::vector<BPlanTool*> PlanTools(SceneGraph* scene) {
  std::vector<BPlanTool*> tools;
  if (Iterator* it = scene->GetList(Kind::BPlanTool, IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* tool = KindCastAs<BPlanTool>(static_cast<Element*>(it->GetCurrent()))) tools.push_back(tool);
    scene->ReleaseList(Kind::BPlanTool, &it);
  }
  return tools;
}

int CountOf(SceneGraph* scene, int kind) {
  Iterator* it = scene->GetList(kind, IteratorType::Read);
  const int count = it ? it->GetCount() : 0;
  if (it) scene->ReleaseList(kind, &it);
  return count;
}

// A viewport, a light and a camera that sees every floor, for the kinds the
// scene does not have yet.
void AddViewers(PlanSession& session) {
  SceneGraph* scene = session.mScene.get();
  float low[3] = {0, 0, 0}, high[3] = {100, 100, 100};
  bool any = false;
  for (BPlanTool* tool : PlanTools(scene)) {
    Iterator* floors = tool->GetFloors(IteratorType::Read);
    if (!floors) continue;
    for (floors->First(); !floors->IsEnd(); floors->Next()) {
      auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()));
      float box[6], elevation = 0, height = 0;
      bool ok = floor != nullptr;
      for (int i = 0; ok && i < 6; i++) ok = floor->GetValue(6 + i, &box[i]) == 0;
      if (!ok || box[0] > box[3] || box[1] > box[4]) continue;
      floor->GetValue(5, &elevation);
      floor->GetValue(4, &height);
      const float top = elevation + height;
      if (!any) {
        low[0] = box[0], low[1] = box[1], low[2] = elevation;
        high[0] = box[3], high[1] = box[4], high[2] = top;
        any = true;
      } else {
        low[0] = std::min(low[0], box[0]), low[1] = std::min(low[1], box[1]), low[2] = std::min(low[2], elevation);
        high[0] = std::max(high[0], box[3]), high[1] = std::max(high[1], box[4]), high[2] = std::max(high[2], top);
      }
    }
    tool->ReleaseFloors(&floors);
  }
  const float cx = (low[0] + high[0]) * 0.5f, cy = (low[1] + high[1]) * 0.5f, cz = (low[2] + high[2]) * 0.5f;
  const float extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1.0f});
  SceneGraphUtil* util = session.mUtil.get();
  if (CountOf(scene, Kind::Camera) == 0) {
    // The camera looks down at 45 degrees from the front, far enough for the
    // plan's bounding sphere to fit a 4:3 view both ways: the field of view
    // spans the width, so the height's half-angle is the narrower one.
    const float fieldOfView = 0.8f;
    const float radius = std::max(0.5f * std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]), 1.0f);
    const float narrowHalf = std::atan(0.75f * std::tan(fieldOfView / 2));
    const float away = 1.05f * radius / std::sin(narrowHalf) / std::sqrt(2.0f);
    Node* target = util->CreateNode(scene, "CameraTarget", nullptr, cx, cy, cz, 0, 0, 0, 1);
    Node* eye = util->CreateNode(scene, "Camera", nullptr, cx, cy - away, cz + away, 0, 0, 0, 1);
    if (target && eye)
      if (Camera* camera = util->CreateCamera(eye, target, fieldOfView)) scene->SetCurrentCamera(camera);
  }
  if (CountOf(scene, Kind::Light) == 0)
    if (Node* lamp = util->CreateNode(scene, "Light", nullptr, cx - extent, cy - extent, cz + 2 * extent, 0, 0, 0, 1))
      util->CreateLight(lamp, 1, 0, 0);
  if (CountOf(scene, Kind::Viewport) == 0)
    if (Node* view = util->CreateNode(scene, "View", nullptr, 0, 0, 0, 0, 0, 0, 1))
      scene->SetCurrentViewport(util->CreateViewport(view));
}

/// Held while the program runs and given back when memory runs out, so
/// that the scene can still be cleaned up and the program end in order.
MrvTools::MemoryReserve gReserve(size_t{8} << 20);

/// Prints the report of the scene's plans; false, printing nothing, when
/// memory for it could not be had.
bool PrintPlans(SceneGraph* scene, bool geometry) {
  try {
    std::fputs(DescribePlans(scene, geometry).c_str(), stdout);
    return true;
  } catch (const std::bad_alloc&) {
    gReserve.Release();
    return false;
  }
}

int Build(Core* core, const std::string& file, int state, bool geometry, const char* saveTo) {
  std::ifstream in(file);
  if (!in) return Fail(file + " cannot be read");
  PlanSession session(core);
  if (!session.Ready()) return Fail("the scene could not be made");
  session.mService->PrepareScene();
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
    if (session.mService->Execute(line.c_str(), result.get(), 0) != 0) {
      const char* error = session.mService->GetLastError();
      return Fail("line " + std::to_string(number) + ": " + (error && *error ? error : "the line failed"));
    }
  }
  // A folder opens but cannot be read; nor can a file the system fails to
  // read part way.
  if (in.bad()) return Fail(file + " cannot be read");
  for (BPlanTool* tool : PlanTools(session.mScene.get())) {
    Iterator* floors = tool->GetFloors(IteratorType::Read);
    if (floors) {
      for (floors->First(); !floors->IsEnd(); floors->Next())
        if (auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()))) {
          floor->SetRebuild(1, state);
          floor->SetRebuild(2, 1);
        }
      tool->ReleaseFloors(&floors);
    }
    // A build past what one build may make stops part way: said, not shown.
    if (tool->Build() != 0) return Fail(file + ": beyond the build limits");
  }
  if (!PrintPlans(session.mScene.get(), geometry)) return Fail(file + ": out of memory");
  if (!saveTo) return 0;
  AddViewers(session);
  // The engine writes a hidden file beside saveTo first: a failed save
  // leaves the old file, and names the system's reason.
  // It takes the place of whatever file the user has at saveTo.
  if (const std::string why = MrvTools::ReplaceRefusal(saveTo); !why.empty())
    return Fail(std::string("cannot write ") + saveTo + ": " + why);
  Platform::ClearLastWriteError();
  SceneGraphImp* graph = SceneGraphImpOf(session.mScene.get());
  const int chosen = graph ? graph->SetUserSaveFileName(saveTo) : 25;
  if (chosen != 0 || session.mScene->Save() != 0) {
    // 1 from SetUserSaveFileName: the name could not be kept for want of
    // memory.
    if (chosen == 1 || (chosen == 0 && graph->SaveRanOutOfMemory())) {
      gReserve.Release();
      return Fail(file + ": out of memory");
    }
    const std::string why = MrvTools::LastWriteReason();
    return Fail(std::string(saveTo) + " could not be written" + (why.empty() ? "" : ": " + why));
  }
  return 0;
}

int Load(Core* core, const std::string& file, bool geometry) {
  if (const std::string why = MrvTools::MissingReason(file); !why.empty()) return Fail(file + " " + why);
  PlanSession session(core);
  if (!session.Ready()) return Fail("the scene could not be made");
  session.mScene->SetFileName(file.c_str());
  if (session.mScene->Load() != 0) return Fail(MrvTools::SceneLoadFailure(session.mScene.get(), file));
  if (!PrintPlans(session.mScene.get(), geometry)) return Fail(file + ": out of memory");
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvplan");
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  bool flip = false, withPositions = false, geometry = false;
  int state = 4;
  const char* saveTo = nullptr;
  for (int i = 3; i < argc; i++) {
    const std::string option = argv[i];
    if (command == "triangulate" && option == "--flip")
      flip = true;
    else if (command == "triangulate" && option == "--positions")
      withPositions = true;
    else if (command != "triangulate" && option == "--geometry")
      geometry = true;
    else if (command == "build" && option == "--state" && i + 1 < argc) {
      const char* text = argv[++i];
      auto [end, error] = std::from_chars(text, text + std::strlen(text), state);
      if (error != std::errc() || *end != '\0') return Usage();
    } else if (command == "build" && option == "--save" && i + 1 < argc)
      saveTo = argv[++i];
    else
      return Usage();
  }
  if (command != "triangulate" && command != "build" && command != "load") return Usage();
  // The scene saved over the lines it was built from would lose them.
  std::error_code same;
  if (saveTo && std::filesystem::equivalent(argv[2], saveTo, same)) {
    std::fprintf(stderr, "mrvplan: --save %s would write over the lines of %s\n", saveTo, argv[2]);
    return 2;
  }
  MRV2::RegisterSceneKinds(MRV2::DefaultCreators());
  MRV2::RegisterScriptKinds(MRV2::DefaultCreators());
  MRV2::RegisterPlanKinds(MRV2::DefaultCreators());
  // A closed output ends the run in order, its per-run folder removed.
  Platform::IgnoreClosedPipes();
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  int result;
  const std::string named = command == "load" ? MrvTools::AbsolutePath(argv[2]) : std::string(argv[2]);
  // Memory that runs out in a command ends it with a message, never an
  // abort: a save in progress leaves its target as it was.
  try {
    if (command == "triangulate")
      result = Triangulate(core, argv[2], flip, withPositions);
    else if (command == "build")
      result = Build(core, argv[2], state, geometry, saveTo ? MrvTools::AbsolutePath(saveTo).c_str() : nullptr);
    else
      result = Load(core, named, geometry);
  } catch (const std::bad_alloc&) {
    gReserve.Release();
    std::fflush(stdout);
    result = Fail(named + ": out of memory");
  }
  // The string service the script functions registered on first use.
  if (MRV2::Element* strings = core->GetInstance(MRV2::Kind::StringUtil)) strings->Release();
  result = MrvTools::EndOutput("mrvplan", result);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvplan");
}
