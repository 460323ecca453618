// mrvscript: a script console on a scene. It makes a Core with a scene graph
// and the viewer's services that need no window (the scene construction
// service, the selection and the page-event table), prepares the scene for
// scripts (after loading the scene file when one is given) and runs each line
// of standard input as one command, printing "<exec>\t<result>\t<lasterror>"
// for each.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EventManager.h"
#include "interfaces/SceneGraphUtil.h"
#include "interfaces/Selection.h"
#include "platform/Interrupt.h"
#include "platform/ProcessMemory.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "plan/PlanKinds.h"
#include "script/ScriptKinds.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/SceneLoadFailure.h"
#include "tools/StandardOutput.h"
#include "viewer/ViewerKinds.h"

namespace {

using namespace MRV2;

/// text with backslash, tab, CR and LF written as \\, \t, \r and \n.
std::string Escaped(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += *p; break;
    }
  }
  return out;
}

/// Reads one LF-terminated line (the LF dropped, a CR and NUL bytes kept);
/// false at the end of input with nothing read.
bool ReadLine(std::FILE* in, std::string* line) {
  line->clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(in)) != EOF) {
    any = true;
    if (ch == '\n') return true;
    *line += static_cast<char>(ch);
  }
  return any;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mrvscript: %s\n", message.c_str());
  return 1;
}

/// The scanner's refusal of a NUL byte at offset, the byte written as \0 and
/// the position counted as the scanner counts it (just past the byte). The
/// script engine takes text that ends at a NUL, so the console refuses such
/// a line itself, as the scanner refuses other control characters.
std::string NulTokenError(size_t offset) {
  return "Invalid token: (\\0) at (" + std::to_string(offset + 1) + ")";
}

/// The viewer's services that need no window, held for the console's run so
/// scripts reach them as they would in the viewer.
struct WindowlessServices {
  explicit WindowlessServices(Core* core)
      : util(Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core))),
        selection(Ref<Selection>::Adopt(AcquireInstanceAs<Selection>(core))),
        events(Ref<EventManager>::Adopt(AcquireInstanceAs<EventManager>(core))) {}
  Ref<SceneGraphUtil> util;
  Ref<Selection> selection;
  Ref<EventManager> events;
};

int RunConsole(Core* core, const char* sceneFile) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return Fail("the scene graph could not be made");
  if (sceneFile) {
    if (const std::string why = MrvTools::MissingReason(sceneFile); !why.empty())
      return Fail(std::string(sceneFile) + " " + why);
    scene->SetFileName(sceneFile);
    if (scene->Load() != 0) return Fail(MrvTools::SceneLoadFailure(scene.get(), sceneFile));
  }
  core->SetInstance(Kind::SceneGraph, scene.get());
  Ref<SceneGraphScript> service(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
  if (!service) {
    core->SetInstance(Kind::SceneGraph, nullptr);
    return Fail("the scene scripting service could not be made");
  }
  auto services = std::make_unique<WindowlessServices>(core);
  service->PrepareScene();
  std::string line;
  // A reader of the answers that went away ends the run.
  while (MrvTools::OutputWritten() && ReadLine(stdin, &line)) {
    size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      std::printf("1\t\t%s\n", NulTokenError(nul).c_str());
      std::fflush(stdout);
      continue;
    }
    Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
    int exec = service->Execute(line.c_str(), result.get(), 0);
    std::printf("%d\t%s\t%s\n", exec, Escaped(result ? result->GetText() : nullptr).c_str(),
                Escaped(service->GetLastError()).c_str());
    std::fflush(stdout);
  }
  service.Reset();
  services.reset();
  // Plan tools hold the scene that lists them: only its clean-up lets the
  // scene go.
  scene->CleanUp();
  core->SetInstance(Kind::SceneGraph, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvscript");
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: mrvscript [SCENEFILE]\n");
    return 2;
  }
  MRV2::RegisterSceneKinds(MRV2::DefaultCreators());
  MRV2::RegisterScriptKinds(MRV2::DefaultCreators());
  MRV2::RegisterPlanKinds(MRV2::DefaultCreators());
  MRV2::RegisterViewerKinds(MRV2::DefaultCreators());
  Platform::InitProgramMemory();
  // A closed output ends the run in order, its per-run folder removed.
  Platform::IgnoreClosedPipes();
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  int result = RunConsole(core, argc == 2 ? argv[1] : nullptr);
  // The string service the script functions registered on first use.
  if (MRV2::Element* strings = core->GetInstance(MRV2::Kind::StringUtil)) strings->Release();
  result = MrvTools::EndOutput("mrvscript", result);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvscript");
}
