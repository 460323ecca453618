// Registration orders 450-460: the functions "Renderer" and "FileManager"
// with the Renderer's and the FileManager's methods.
#include "core/Core.h"
#include "core/EngineFolders.h"
#include "core/FileFunc.h"
#include "core/FileManager.h"
#include "core/FilePathManager.h"
#include "interfaces/Renderer.h"
#include "scene/ImageFile.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// Replaces the selection with the Core's instance of kind K; empty when
/// there is none.
template <int K>
int SelectInstance(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  SelectElement(selection, true, core ? core->GetInstance(K) : nullptr);
  return 0;
}

/// Saves a snapshot 2^n times the view to a new image file. The path is
/// resolved with the desktop as default folder and must end up in a folder
/// the engine may write (desktop, temporary or cache) with an image
/// extension; an existing file is never replaced. A refusal is no script
/// error. Always asks for a redraw.
int SaveImage(Element* element, Arguments* arguments) {
  auto* renderer = KindCastAs<Renderer>(element);
  Core* core = CurrentCore();
  const char* path = arguments->GetArgument(0)->GetString(nullptr);
  const int level = arguments->GetArgument(1)->GetInteger(0);
  const float compression = arguments->GetArgument(2)->GetFloat(0.1f);
  if (renderer && core && path && *path && level >= 0) {
    Ref<FilePathManager> paths(KindCastAs<FilePathManager>(core->Create(Kind::FilePathManager, 0)));
    auto* files = KindCastAs<FileFunc>(InstanceMadeWhenMissing(Kind::FileFunc));
    if (paths && files) {
      paths->SetDefaultLocation(1);
      const char* resolved = paths->ResolvePath(path);
      if (resolved && IsImageFileName(resolved) && IsEngineWritablePath(core, resolved) &&
          files->Exists(resolved) != 0)
        renderer->SaveImage(resolved, level, compression);
    }
  }
  RequestSceneRedraw();
  return 0;
}

template <int (FileManager::*Set)(const char*)>
int SetName(Element* element, Arguments* arguments) {
  if (auto* manager = KindCastAs<FileManager>(element)) (manager->*Set)(arguments->GetArgument(0)->GetString(nullptr));
  return 0;
}

template <const char* (FileManager::*Get)()>
int GetName(Element* element, Arguments*, Variant* result) {
  if (auto* manager = KindCastAs<FileManager>(element)) result->SetString((manager->*Get)());
  return 0;
}

int GetFileCount(Element* element, Arguments*, Variant* result) {
  if (auto* manager = KindCastAs<FileManager>(element)) result->SetInteger(manager->GetFileCount());
  return 0;
}

/// The name of file index of the last scan; no result for a negative index
/// or one past the end.
int GetFileNameAtIndex(Element* element, Arguments* arguments, Variant* result) {
  auto* manager = KindCastAs<FileManager>(element);
  const int index = arguments->GetArgument(0)->GetInteger(0);
  if (!manager || index < 0 || index >= manager->GetFileCount()) return 0;
  if (const char* name = manager->GetFileNameAtIndex(index)) result->SetString(name);
  return 0;
}

/// The name goes to the manager unchanged; it refuses what is not a file
/// of its folder.
int DeleteFile(Element* element, Arguments* arguments) {
  if (auto* manager = KindCastAs<FileManager>(element)) manager->DeleteFile(arguments->GetArgument(0)->GetString(nullptr));
  return 0;
}

int Update(Element* element, Arguments*) {
  if (auto* manager = KindCastAs<FileManager>(element)) manager->Update();
  return 0;
}

}  // namespace

void RegisterRendererAndFileMethods(ScriptEngine* engine) {
  using M = FileManager;
  constexpr int K = Kind::FileManager;
  RegisterRows(engine, {
                           FunctionRow("Renderer", "", &SelectInstance<Kind::Renderer>),
                           MethodRow("SaveImage", "snf", Kind::Renderer, &SaveImage),
                           FunctionRow("FileManager", "", &SelectInstance<Kind::FileManager>),
                           MethodRow("SetCompanyName", "s", K, &SetName<&M::SetCompanyName>),
                           ResultRow("GetCompanyName", "", K, &GetName<&M::GetCompanyName>),
                           MethodRow("SetProjectName", "s", K, &SetName<&M::SetProjectName>),
                           ResultRow("GetProjectName", "", K, &GetName<&M::GetProjectName>),
                           ResultRow("GetFileCount", "", K, &GetFileCount),
                           ResultRow("GetFileNameAtIndex", "n", K, &GetFileNameAtIndex),
                           MethodRow("DeleteFile", "s", K, &DeleteFile),
                           MethodRow("Update", "", K, &Update),
                       });
}

}  // namespace MRV2
