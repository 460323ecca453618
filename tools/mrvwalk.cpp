// mrvwalk: walks the scene's walking body headless and prints where it
// goes, frame by frame.
//
//   mrvwalk [--exact] [-w FILE | -e LINE]...
//
// World lines come from the files and -e arguments in order; '#' lines and
// blank lines are skipped everywhere and numbers are read in the "C" locale:
//   box X0 Y0 Z0 X1 Y1 Z1 [nocollide] [physics]    12 triangles
//   quad X Y Z X Y Z X Y Z X Y Z [nocollide] [physics]  triangles 0-1-2, 0-2-3
//   ramp X0 Y0 Z0 X1 Y1 Z1 [nocollide] [physics]   height Z0 at Y0 to Z1 at Y1
//   scene FILE        imported; its first walking body moves without a body line
//   body X Y Z [R] [shell]   the mover "Mover" on a sphere of radius R (50, not negative)
//   heading DEG       the mover faces (sin DEG, cos DEG, 0)
//   set NAME VALUE    runs SetPhysicsNAME(VALUE) on the mover's mesh
//   script TEXT       runs TEXT
// Standard input then holds frames "MS TOKEN..." (keys held by name, lmb,
// rmb, mouse=DX,DY in pixels), with set and script lines between them.
// Output: "# frame ms x y z vx vy vz ground contact yaw pitch", frame 0 after
// the set-up, then one line per frame. A bad line: "mrvwalk: SOURCE:LINE:
// reason" on standard error and exit 2; a scene that cannot be loaded: its
// message and exit 1.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/Name.h"
#include "core/String.h"
#include "interfaces/InputEvents.h"
#include "interfaces/InputManager.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "interfaces/SceneGraphUtil.h"
#include "physics/CollisionGeometry.h"
#include "physics/PhysicsImp.h"
#include "physics/PhysicsKinds.h"
#include "platform/Interrupt.h"
#include "platform/ProcessMemory.h"
#include "platform/Window.h"
#include "scene/Animatable.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/PositionArray.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/VertexSegment.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Win32Window.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/SceneLoadFailure.h"
#include "tools/StandardOutput.h"

namespace {

using namespace MRV2;

constexpr int kClientWidth = 641, kClientHeight = 481;
constexpr float kDefaultRadius = 50.0f;

/// A line that cannot be carried out: its reason.
struct BadLine {
  std::string reason;
};

/// A scene file that cannot be loaded: its message.
struct LoadFailure {
  std::string message;
};

/// The page: a window of the tool's size.
class WalkHost final : public Host {
public:
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char* name, int* out) override {
    if (std::strcmp(name, "width") == 0) *out = width;
    if (std::strcmp(name, "height") == 0) *out = height;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }
  int width = kClientWidth, height = kClientHeight;
};

/// The walking-body parameters "set" hands their numbers to directly: the
/// script language would read a literal such as 1e5 as the integer 1.
struct FloatParameter {
  const char* name;
  void (Physics::*set)(float);
};
constexpr FloatParameter kFloatParameters[] = {
    {"GravityForce", &Physics::SetGravityForce},
    {"MoveSpeed", &Physics::SetMoveSpeed},
    {"Friction", &Physics::SetFriction},
    {"Mass", &Physics::SetMass},
    {"Bounce", &Physics::SetBounce},
    {"AirResistance", &Physics::SetAirResistance},
    {"GripThreshold", &Physics::SetGripThreshold},
    {"GripFaceAngle", &Physics::SetGripFaceAngle},
    {"AngleToFace", &Physics::SetAngleToFace},
    {"AngleToGrip", &Physics::SetAngleToGrip},
    {"JumpUpForce", &Physics::SetJumpUpForce},
    {"JumpScalar", &Physics::SetJumpScalar},
    {"AirControlFactor", &Physics::SetAirControlFactor},
    {"JumpEnableAngle", &Physics::SetJumpEnableAngle},
    {"MoveEnableAngle", &Physics::SetMoveEnableAngle},
    {"BorderSize", &Physics::SetBorderSize},
    {"CacheFactor", &Physics::SetCacheFactor},
    {"RotateMaxSpeed", &Physics::SetRotateMaxSpeed},
    {"RotateQuadratic", &Physics::SetRotateQuadratic},
    {"RotateLinear", &Physics::SetRotateLinear},
    {"RotateDamping", &Physics::SetRotateDamping},
    {"RotXDeltaMouse", &Physics::SetRotXDeltaMouse},
    {"RotYDeltaMouse", &Physics::SetRotYDeltaMouse},
};

/// Sets the named parameter (any case) of physics to value: a float, or for
/// MoveFree and JumpDelay a 32-bit whole number (nonzero sets MoveFree, a
/// negative delay wraps as the script's setter wraps it). False for other
/// names; BadLine when a whole number is wanted and token is none.
bool SetParameter(Physics* physics, const std::string& name, const std::string& token, double value) {
  for (const FloatParameter& parameter : kFloatParameters)
    if (strcasecmp(parameter.name, name.c_str()) == 0) {
      (physics->*parameter.set)(static_cast<float>(value));
      return true;
    }
  const bool moveFree = strcasecmp(name.c_str(), "MoveFree") == 0;
  if (!moveFree && strcasecmp(name.c_str(), "JumpDelay") != 0) return false;
  if (value != std::trunc(value) || value < -2147483648.0 || value > 2147483647.0)
    throw BadLine{std::string(moveFree ? "MoveFree" : "JumpDelay") + " needs a whole number: '" + token + "'"};
  const auto whole = static_cast<int32_t>(value);
  if (moveFree)
    physics->SetMoveFree(whole != 0);
  else
    physics->SetJumpDelay(static_cast<uint32_t>(whole));
  return true;
}

/// A finite number in the "C" locale, the whole token.
double WideNumber(const std::string& token) {
  const char* text = token.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (token.empty() || *end || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > 3.4e38)
    throw BadLine{"not a number: '" + token + "'"};
  return value;
}

float Number(const std::string& token) { return static_cast<float>(WideNumber(token)); }

std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

/// "%.6f" (or "%.9g" when exact), with nan, inf and -inf spelled so.
std::string Format(float value, bool exact) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, exact ? "%.9g" : "%.6f", static_cast<double>(value));
  return buffer;
}

/// Drives one engine instance on this thread: the window, the input
/// modules, the scene with its script service and the world lines.
class Walker {
public:
  explicit Walker(bool exact) : mExact(exact) {}
  ~Walker() { Stop(); }

  /// Builds the modules and the scene. An empty string, or what failed.
  std::string Start() {
    mCore = StartCore(nullptr, nullptr, 0, nullptr);
    if (!mCore) return "the engine could not start";
    mContainer = AcquireInstanceAs<ModuleContainer>(mCore);
    if (!mContainer) return "the module container could not be made";
    mContainer->SetHost(&mHost);
    bool ok = true;
    auto add = [&](Element* module) {
      ok = ok && module && mContainer->AddModule(module) == 0;
      return ok;
    };
    add(AcquireInstance(mCore, Kind::MainWindowModule, 0));
    auto* input = AcquireInstanceAs<InputManager>(mCore);
    if (add(input)) mContainer->RegisterInterface(input, InterfaceId::InputEvents);
    Element* mouse = AcquireInstance(mCore, Kind::Mouse, 0);
    Element* keyboard = AcquireInstance(mCore, Kind::Keyboard, 0);
    if (add(mouse) && add(keyboard)) {
      input->SetMouse(KindCastAs<Mouse>(mouse));
      input->SetKeyboard(KindCastAs<Keyboard>(keyboard));
    }
    if (!ok || mContainer->StartModules() != 0) return "the input modules could not start";
    mInput = InterfaceOf<InputEvents>(input);
    mMouse = KindCastAs<Mouse>(mouse);
    mKeyboard = KindCastAs<Keyboard>(keyboard);
    auto* native = InterfaceOf<Win32Window>(mCore->GetInstance(Kind::Window));
    if (!mInput || !mMouse || !mKeyboard || !native) return "the engine window could not be made";
    // The host's size becomes the engine window's client area; the mouse
    // positions below count on it.
    Platform::RECT rect{};
    Platform::GetClientRect(native->GetHwnd(), &rect);
    if (rect.right - rect.left != kClientWidth || rect.bottom - rect.top != kClientHeight)
      return "the engine window has no " + std::to_string(kClientWidth) + " x " + std::to_string(kClientHeight) +
             " client area";

    mScene = Ref<SceneGraph>(KindCastAs<SceneGraph>(mCore->Create(Kind::SceneGraph, 0)));
    if (!mScene) return "the scene graph could not be made";
    mCore->SetInstance(Kind::SceneGraph, mScene.get());
    mService = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(mCore->Create(Kind::SceneGraphScript, 0)));
    if (!mService) return "the scene scripting service could not be made";
    mService->PrepareScene();
    mUtil = AcquireInstanceAs<SceneGraphUtil>(mCore);
    if (!mUtil) return "the scene construction service could not be made";

    mInput->OnFocus(true);
    mInput->OnMouseMove(mX, mY);
    return "";
  }

  void Stop() {
    if (!mCore) return;
    mService.Reset();
    if (mScene) {
      mScene->CleanUp();
      mCore->SetInstance(Kind::SceneGraph, nullptr);
      mScene.Reset();
    }
    ReleaseAndClear(mUtil);
    if (mContainer) {
      mContainer->StopModules();
      ReleaseAndClear(mContainer);
    }
    if (Element* strings = mCore->GetInstance(Kind::StringUtil)) strings->Release();
    Pump();
    mCore->Release();
    BindCore(nullptr);
    mCore = nullptr;
  }

  /// Carries out one world line (also set and script lines).
  void WorldLine(const std::string& line) {
    const std::vector<std::string> words = Split(line);
    const std::string& verb = words[0];
    if (verb == "box" || verb == "ramp" || verb == "quad") return Shape(words);
    if (verb == "scene") return ImportScene(line);
    if (verb == "body") return Body(words);
    if (verb == "heading") return Heading(words);
    if (verb == "set" || verb == "script") return ScriptLine(line, words);
    throw BadLine{"unknown line '" + verb + "'"};
  }

  /// Set and script lines between frames; false for anything else.
  bool StdinScriptLine(const std::string& line) {
    const std::vector<std::string> words = Split(line);
    if (words[0] != "set" && words[0] != "script") return false;
    ScriptLine(line, words);
    return true;
  }

  /// One frame line "MS TOKEN...".
  void Frame(const std::string& line) {
    const std::vector<std::string> words = Split(line);
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(words[0].c_str(), &end, 10);
    if (*end || words[0][0] == '-' || errno == ERANGE || ms > 1000000000L)
      throw BadLine{"not a frame: '" + words[0] + "' is no whole number of milliseconds"};
    std::set<int> keys;
    bool left = false, right = false;
    int x = mX, y = mY;
    bool moved = false;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string token = Lower(words[i]);
      if (token == "lmb") {
        left = true;
      } else if (token == "rmb") {
        right = true;
      } else if (token.rfind("mouse=", 0) == 0) {
        int dx = 0, dy = 0;
        char extra = 0;
        if (std::sscanf(token.c_str() + 6, "%d,%d%c", &dx, &dy, &extra) != 2)
          throw BadLine{"bad mouse token '" + words[i] + "'"};
        x = std::clamp(x + dx, 0, kClientWidth - 1);
        y = std::clamp(y + dy, 0, kClientHeight - 1);
        moved = true;
      } else {
        int key = mKeyboard->GetKeyIndex(token.c_str());
        if (key <= 0) key = mKeyboard->GetKeyIndex(("key_" + token).c_str());
        if (key <= 0) throw BadLine{"unknown key '" + words[i] + "'"};
        keys.insert(key);
      }
    }
    if (!Mover()) throw BadLine{"no walking body to move"};
    if (moved) {
      mX = x;
      mY = y;
      mInput->OnMouseMove(mX, mY);
    }
    for (int key : mKeys)
      if (!keys.count(key)) mInput->OnKey(key, false);
    for (int key : keys)
      if (!mKeys.count(key)) mInput->OnKey(key, true);
    mKeys = keys;
    if (left != mLeft) mInput->OnButton(1, left, mX, mY);
    if (right != mRight) mInput->OnButton(2, right, mX, mY);
    mLeft = left;
    mRight = right;
    mScene->SetTimeStep(static_cast<int>(ms));
    mScene->Update();
    mMouse->SetButtonEventFlag(false);
    ++mFrame;
    mTotalMs += ms;
    Print();
  }

  /// The header and frame 0.
  void Begin() {
    if (!Mover()) throw BadLine{"no walking body: add a body line or a scene with one"};
    std::puts("# frame ms x y z vx vy vz ground contact yaw pitch");
    Print();
  }

private:
  Physics* Mover() { return mScene ? mScene->GetCurrentPhysics() : nullptr; }

  void Print() {
    Physics* physics = Mover();
    Node* node = physics ? physics->GetNode() : nullptr;
    const float* w = node ? node->GetWorldMatrixData() : nullptr;
    auto* imp = dynamic_cast<PhysicsImp*>(physics);
    if (!w || !imp) return;
    const PhysicsState s = imp->State();
    std::string out = std::to_string(mFrame) + " " + std::to_string(mTotalMs);
    for (float v : {w[12], w[13], w[14], s.velocity.x, s.velocity.y, s.velocity.z}) out += " " + Format(v, mExact);
    out += s.nearGround ? " 1" : " 0";
    out += s.contactSeen ? " 1" : " 0";
    out += " " + Format(s.yaw, mExact) + " " + Format(s.pitch, mExact);
    std::puts(out.c_str());
    std::fflush(stdout);
  }

  static void Pump() {
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
      Platform::TranslateMessage(&msg);
      Platform::DispatchMessage(&msg);
    }
  }

  /// A node under the scene root at (x, y, z) with one Matrix frame.
  Node* NewNode(const char* name, float x, float y, float z) {
    Node* node = mUtil->CreateNode(mScene.get(), name, nullptr, x, y, z, 0, 0, 0, 1);
    if (!node) throw BadLine{"the node could not be made"};
    return node;
  }

  /// A mesh on node in the scene's Mesh list.
  Mesh* NewMesh(Node* node, const char* name) {
    Ref<Mesh> mesh(KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0)));
    if (!mesh) throw BadLine{"the mesh could not be made"};
    if (name)
      if (auto* named = InterfaceOf<Name>(mesh.get())) named->SetName(name);
    Iterator* list = mScene->GetList(Kind::Mesh, IteratorType::Edit);
    if (!list) throw BadLine{"the scene has no mesh list"};
    list->Append(static_cast<Element*>(mesh.get()));
    mScene->ReleaseList(Kind::Mesh, &list);
    mesh->SetNode(node);
    return mesh.get();
  }

  /// Appends triangles (corner indices into corners) to the mesh's first
  /// face segment.
  void AddTriangles(Mesh* mesh, Node* node, const std::vector<Vector3>& corners, const std::vector<int>& indices) {
    FaceSegment* segment = mUtil->GetOrCreateFaceSegment(mUtil->GetOrCreateMeshFrame(mesh));
    VertexSegment* vertices = segment ? mUtil->GetOrCreateVertexSegment(segment) : nullptr;
    PositionArray* positions = vertices ? mUtil->GetOrCreatePositionArray(vertices) : nullptr;
    if (!positions) throw BadLine{"the mesh geometry could not be made"};
    vertices->SetNode(node);
    FaceArray* faces = segment->GetFaceArray();
    if (!faces) {
      Ref<FaceArray> made(KindCastAs<FaceArray>(mCore->Create(Kind::FaceArray, 0)));
      if (!made) throw BadLine{"the face array could not be made"};
      segment->SetFaceArray(made.get());
      faces = made.get();
    }
    const int base = positions->GetCount();
    for (const Vector3& c : corners) positions->AppendValue(c.x, c.y, c.z);
    for (int i : indices) faces->AppendValue(static_cast<uint16_t>(base + i));
  }

  static std::vector<Vector3> Cube(Vector3 lo, Vector3 hi) {
    std::vector<Vector3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return c;
  }
  static const std::vector<int>& CubeFaces() {
    static const std::vector<int> faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return faces;
  }

  void Shape(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    const size_t count = verb == "quad" ? 12 : 6;
    if (words.size() < 1 + count) throw BadLine{verb + " needs " + std::to_string(count) + " numbers"};
    float v[12];
    for (size_t i = 0; i < count; ++i) v[i] = Number(words[1 + i]);
    bool collide = true, physics = false;
    for (size_t i = 1 + count; i < words.size(); ++i) {
      if (words[i] == "nocollide" && collide) {
        collide = false;
      } else if (words[i] == "physics" && !physics) {
        physics = true;
      } else {
        throw BadLine{"unexpected '" + words[i] + "' after " + verb};
      }
    }
    std::vector<Vector3> corners;
    std::vector<int> indices;
    if (verb == "box") {
      corners = Cube({std::min(v[0], v[3]), std::min(v[1], v[4]), std::min(v[2], v[5])},
                     {std::max(v[0], v[3]), std::max(v[1], v[4]), std::max(v[2], v[5])});
      indices = CubeFaces();
    } else if (verb == "quad") {
      for (int i = 0; i < 4; ++i) corners.push_back({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
      indices = {0, 1, 2, 0, 2, 3};
    } else {
      corners = {{v[0], v[1], v[2]}, {v[3], v[1], v[2]}, {v[3], v[4], v[5]}, {v[0], v[4], v[5]}};
      indices = {0, 1, 2, 0, 2, 3};
    }
    Node* node = NewNode(verb.c_str(), 0, 0, 0);
    Mesh* mesh = NewMesh(node, verb.c_str());
    AddTriangles(mesh, node, corners, indices);
    mesh->SetMeshCollision(collide ? 1 : 0);
    if (physics) {
      Ref<Physics> body(KindCastAs<Physics>(mCore->Create(Kind::Physics, 0)));
      if (!body) throw BadLine{"the walking body could not be made"};
      mesh->SetAttachment(1, body.get());
      body->SetNode(node);
    }
  }

  void ImportScene(const std::string& line) {
    std::string path = line.substr(line.find("scene") + 5);
    const size_t first = path.find_first_not_of(" \t");
    path = first == std::string::npos ? "" : path.substr(first, path.find_last_not_of(" \t") - first + 1);
    if (path.empty()) throw BadLine{"scene needs a file"};
    if (const std::string why = MrvTools::MissingReason(path); !why.empty()) throw LoadFailure{path + " " + why};
    const std::string absolute = MrvTools::AbsolutePath(path);
    Node* root = nullptr;
    if (mScene->ImportScene(absolute.c_str(), &root) != 0) throw LoadFailure{MrvTools::SceneLoadFailure(mScene.get(), path)};
    // The imported tree walks with the scene's own.
    if (root && root != mScene->GetSceneRoot()) root->SetParent(mScene->GetSceneRoot());
    if (Node* sceneRoot = mScene->GetSceneRoot()) sceneRoot->UpdateWorldMatrix();
  }

  void Body(const std::vector<std::string>& words) {
    if (words.size() < 4) throw BadLine{"body needs X Y Z"};
    const float x = Number(words[1]), y = Number(words[2]), z = Number(words[3]);
    float r = kDefaultRadius;
    bool shell = false;
    size_t i = 4;
    if (i < words.size() && words[i] != "shell") {
      r = Number(words[i++]);
      if (r < 0) throw BadLine{"body radius " + words[i - 1] + " is negative"};
    }
    if (i < words.size() && words[i] == "shell") {
      shell = true;
      ++i;
    }
    if (i < words.size()) throw BadLine{"unexpected '" + words[i] + "' after body"};
    Node* node = NewNode("Mover", x, y, z);
    Mesh* mesh = NewMesh(node, "Mover");
    Ref<PrimitiveSphere> sphere(KindCastAs<PrimitiveSphere>(mCore->Create(Kind::PrimitiveSphere, 0)));
    Ref<Physics> body(KindCastAs<Physics>(mCore->Create(Kind::Physics, 0)));
    if (!sphere || !body) throw BadLine{"the walking body could not be made"};
    sphere->SetRadius(r);
    mesh->SetBoundingSphere(sphere.get());
    mesh->SetAttachment(1, body.get());
    if (shell) {
      const float h = 2 * r;
      AddTriangles(mesh, node, Cube({-h, -h, -h}, {h, h, h}), CubeFaces());
      mesh->SetMeshCollision(1);
    }
    // Made current as "SetPhysicsCurrent" does.
    body->SetNode(node);
    mScene->SetCurrentPhysics(body.get());
    node->UpdateWorldMatrix();
  }

  void Heading(const std::vector<std::string>& words) {
    if (words.size() != 2) throw BadLine{"heading needs one angle in degrees"};
    const float degrees = Number(words[1]);
    Physics* physics = Mover();
    Node* node = physics ? physics->GetNode() : nullptr;
    if (!node) throw BadLine{"heading needs a walking body"};
    auto* animatable = InterfaceOf<Animatable>(node);
    Iterator* frames = animatable ? animatable->GetFrames(IteratorType::Read) : nullptr;
    if (!frames) throw BadLine{"the mover's node has no frame"};
    frames->First();
    auto* matrix = frames->IsEnd() ? nullptr : KindCastAs<Matrix>(static_cast<Element*>(frames->GetCurrent()));
    animatable->ReleaseFrames(&frames);
    float* data = matrix ? matrix->GetData() : nullptr;
    if (!data) throw BadLine{"the mover's node has no frame"};
    Matrix4x4 turn, frame;
    AxisAngleMatrix(0, 0, 1, degrees / 180.0f * 3.1415927f, turn);
    for (int i = 0; i < 16; ++i) frame[i] = data[i];
    CopyRotation3x3(frame, turn);
    for (int i = 0; i < 16; ++i) data[i] = frame[i];
    node->UpdateWorldMatrix();
    physics->SyncFromNode();
  }

  void ScriptLine(const std::string& line, const std::vector<std::string>& words) {
    std::string text;
    if (words[0] == "set") {
      if (words.size() != 3) throw BadLine{"set needs NAME VALUE"};
      for (char c : words[1])
        if (!std::isalnum(static_cast<unsigned char>(c))) throw BadLine{"bad parameter name '" + words[1] + "'"};
      const double value = WideNumber(words[2]);
      const int index = MoverMeshIndex();
      if (index < 0) throw BadLine{"set needs a walking body"};
      if (SetParameter(Mover(), words[1], words[2], value)) return;
      // Names the walker does not know go to the script, which refuses them.
      text = "Mesh(" + std::to_string(index) + ").SetPhysics" + words[1] + "(" + words[2] + ")";
    } else {
      text = line.substr(line.find("script") + 6);
      const size_t first = text.find_first_not_of(" \t");
      text = first == std::string::npos ? "" : text.substr(first);
      if (text.empty()) throw BadLine{"script needs a text"};
    }
    Ref<String> result(KindCastAs<String>(mCore->Create(Kind::String, 0)));
    if (mService->Execute(text.c_str(), result.get(), 0) != 0) {
      const char* error = mService->GetLastError();
      throw BadLine{"'" + text + "' failed" + (error ? std::string(": ") + error : std::string())};
    }
  }

  /// The index of the mover's mesh in the scene's Mesh list, or -1.
  int MoverMeshIndex() {
    Physics* physics = Mover();
    if (!physics) return -1;
    Iterator* list = mScene->GetList(Kind::Mesh, IteratorType::Read);
    if (!list) return -1;
    int index = -1, at = 0;
    for (list->First(); !list->IsEnd() && index < 0; list->Next(), ++at) {
      auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(list->GetCurrent()));
      if (mesh && mesh->GetAttachment(1) == physics) index = at;
    }
    mScene->ReleaseList(Kind::Mesh, &list);
    return index;
  }

  bool mExact;
  WalkHost mHost;
  Core* mCore = nullptr;
  ModuleContainer* mContainer = nullptr;
  InputEvents* mInput = nullptr;
  Mouse* mMouse = nullptr;
  Keyboard* mKeyboard = nullptr;
  Ref<SceneGraph> mScene;
  Ref<SceneGraphScript> mService;
  SceneGraphUtil* mUtil = nullptr;
  int mX = 320, mY = 240;
  std::set<int> mKeys;
  bool mLeft = false, mRight = false;
  long mFrame = 0;
  long long mTotalMs = 0;
};

/// A line to skip: blank or a '#' comment.
bool Skipped(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

int BadLineExit(const std::string& source, long number, const std::string& reason) {
  std::fprintf(stderr, "mrvwalk: %s:%ld: %s\n", source.c_str(), number, reason.c_str());
  return 2;
}

int Usage() {
  std::fputs("usage: mrvwalk [--exact] [-w FILE | -e LINE]...\n", stderr);
  return 2;
}

struct Source {
  bool isFile;
  std::string text;  // the file name or the line
  long number;       // the -e argument's number among the -e arguments
};

int Run(Walker& walker, const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    if (!source.isFile) {
      if (Skipped(source.text)) continue;
      try {
        walker.WorldLine(source.text);
      } catch (const BadLine& bad) {
        return BadLineExit("-e", source.number, bad.reason);
      }
      continue;
    }
    std::ifstream in(source.text);
    if (!in) {
      std::fprintf(stderr, "mrvwalk: cannot read %s\n", source.text.c_str());
      return 2;
    }
    long number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (Skipped(line)) continue;
      try {
        walker.WorldLine(line);
      } catch (const BadLine& bad) {
        return BadLineExit(source.text, number, bad.reason);
      }
    }
    // A folder opens but cannot be read; nor can a file the system fails
    // to read part way.
    if (in.bad()) {
      std::fprintf(stderr, "mrvwalk: cannot read %s\n", source.text.c_str());
      return 2;
    }
  }
  try {
    walker.Begin();
  } catch (const BadLine& bad) {
    std::fprintf(stderr, "mrvwalk: %s\n", bad.reason.c_str());
    return 2;
  }
  long number = 0;
  // A reader of the frames that went away ends the walk.
  for (std::string line; MrvTools::OutputWritten() && std::getline(std::cin, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Skipped(line)) continue;
    try {
      if (!walker.StdinScriptLine(line)) walker.Frame(line);
    } catch (const BadLine& bad) {
      return BadLineExit("stdin", number, bad.reason);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvwalk");
  bool exact = false;
  std::vector<Source> sources;
  long lines = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--exact") {
      exact = true;
    } else if ((arg == "-w" || arg == "-e") && i + 1 < argc) {
      sources.push_back({arg == "-w", argv[++i], arg == "-e" ? ++lines : 0});
    } else {
      return Usage();
    }
  }
  RegisterSceneKinds(DefaultCreators());
  RegisterScriptKinds(DefaultCreators());
  RegisterViewerKinds(DefaultCreators());
  RegisterPhysicsKinds(DefaultCreators());
  Platform::InitProgramMemory();
  // A closed output ends the run in order, its per-run folder removed.
  Platform::IgnoreClosedPipes();
  int result = 0;
  {
    Walker walker(exact);
    const std::string failure = walker.Start();
    if (!failure.empty()) {
      std::fprintf(stderr, "mrvwalk: %s\n", failure.c_str());
      result = 1;
    } else {
      try {
        result = Run(walker, sources);
      } catch (const LoadFailure& failed) {
        std::fprintf(stderr, "mrvwalk: %s\n", failed.message.c_str());
        result = 1;
      }
    }
    result = MrvTools::EndOutput("mrvwalk", result);
  }
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvwalk");
}
