// mrvplan: runs plan outlines through the engine's polygonizer.
//
// Usage:
//   mrvplan triangulate FILE [--flip] [--positions]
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
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/Core.h"
#include "core/Iterator.h"
#include "plan/BPolygonizer.h"
#include "plan/PlanKinds.h"
#include "scene/FaceArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneKinds.h"

namespace {

using namespace MRV2;

struct Point {
  double x, y, z;
};
using Contour = std::vector<Point>;

int Usage() {
  std::fputs("usage: mrvplan triangulate FILE [--flip] [--positions]\n", stderr);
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
  // The polygonizer has said why on the error stream.
  if (loaded > 0 && count == 0) return 1;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "triangulate") return Usage();
  bool flip = false, withPositions = false;
  for (int i = 3; i < argc; i++) {
    const std::string option = argv[i];
    if (option == "--flip")
      flip = true;
    else if (option == "--positions")
      withPositions = true;
    else
      return Usage();
  }
  MRV2::RegisterSceneKinds(MRV2::DefaultCreators());
  MRV2::RegisterPlanKinds(MRV2::DefaultCreators());
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  const int result = Triangulate(core, argv[2], flip, withPositions);
  std::fflush(stdout);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
}
