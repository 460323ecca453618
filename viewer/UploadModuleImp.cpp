/*
 * Gives scripts an upload object and turns what they set on it into one form post. Start registers
 * free functions with the script engine; each casts the selected element to the module and
 * forwards the call. The URL, cookies and credentials go straight to the poster, while files and
 * parameters wait in two lists until Upload copies them over. A file's folder is checked when its
 * name is set by script and again just before sending.
 */
#include "viewer/UploadModuleImp.h"

#include <cctype>
#include <cstring>

#include "core/Core.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/SystemApp.h"
#include "script/Arguments.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "viewer/FormPoster.h"

namespace MRV2 {

namespace {

constexpr const char* kUploadField = "mrv_upload";
constexpr const char* kUploadType = "application/x-mrv";

// The length test comes first so that b[i] stays inside b, which must not be null. The casts keep
// bytes above 127 from reaching tolower as negative values, which is undefined.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The downcast holds because UploadModuleImp is the class registered for this kind. A null from
// the kind cast stays null, so callers test the result.
UploadModuleImp* Module(Element* element) { return static_cast<UploadModuleImp*>(KindCastAs<UploadModule>(element)); }

// Each index passed here must be covered by the parameter string given in Start: "s" allows 0,
// "ss" allows 0 and 1.
const char* Text(Arguments* arguments, unsigned index) {
  return arguments ? arguments->GetArgument(index)->GetString(nullptr) : nullptr;
}

// A null text leaves the result variant untouched and still counts as success.
int SetResult(Variant* result, const char* text) {
  if (result && text) result->SetString(text);
  return 0;
}

// Selects the Core's registered module, so the methods that follow in the script act on it.
// Without one, nothing is selected and the call still returns 0.
int SelectUploader(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  if (Element* module = core ? core->GetInstance(Kind::UploadModule) : nullptr) SelectElement(selection, true, module);
  return 0;
}

int SetFileNameMethod(Element* element, Arguments* arguments) {
  if (auto* module = Module(element)) module->SetFileName(Text(arguments, 0));
  return 0;
}

// The script gets back the full stored path, temporary folder included, not the bare name it
// passed to SetFileName.
int GetFileNameMethod(Element* element, Arguments*, Variant* result) {
  auto* module = Module(element);
  return SetResult(result, module ? module->GetFile(kUploadField) : nullptr);
}

/// A method that hands its one string argument to an operation.
template <int (UploadModule::*Operation)(const char*)>
int OneText(Element* element, Arguments* arguments) {
  if (auto* module = Module(element)) (module->*Operation)(Text(arguments, 0));
  return 0;
}

// As with the other wrappers here, the operation's return code is dropped, so a script sees 0 even
// when the module refused the values.
template <int (UploadModule::*Operation)(const char*, const char*)>
int TwoTexts(Element* element, Arguments* arguments) {
  if (auto* module = Module(element)) (module->*Operation)(Text(arguments, 0), Text(arguments, 1));
  return 0;
}

template <int (UploadModule::*Operation)()>
int NoArguments(Element* element, Arguments*) {
  if (auto* module = Module(element)) (module->*Operation)();
  return 0;
}

template <const char* (UploadModule::*Getter)()>
int TextResult(Element* element, Arguments*, Variant* result) {
  auto* module = Module(element);
  return SetResult(result, module ? (module->*Getter)() : nullptr);
}

int GetParameterMethod(Element* element, Arguments* arguments, Variant* result) {
  auto* module = Module(element);
  return SetResult(result, module ? module->GetParameter(Text(arguments, 0)) : nullptr);
}

int EnableCookiesMethod(Element* element, Arguments*) {
  if (auto* module = Module(element)) module->EnableCookies(true);
  return 0;
}

int DisableCookiesMethod(Element* element, Arguments*) {
  if (auto* module = Module(element)) module->EnableCookies(false);
  return 0;
}

}  // namespace

int UploadModuleImp::Init() {
  mPoster = KindCastAs<FormPoster>(mCore->Create(Kind::FormPoster, 0));
  if (!mPoster) return 1;
  // This reference keeps the poster alive until Destroy gives it back.
  mPoster->AddRef();
  return 0;
}

int UploadModuleImp::Destroy() {
  ReleaseAndClear(mPoster);
  mFiles.clear();
  mParameters.clear();
  // The slot is emptied only when it holds this object, so destroying a second instance leaves the
  // registered one reachable. It has to happen before the delete, after which no member may be
  // touched.
  if (mCore->GetInstance(Kind::UploadModule) == this) mCore->SetInstance(Kind::UploadModule, nullptr);
  delete this;
  return 0;
}

// The cast moves the pointer to the PlugableModule base, whose address differs from the element's.
// The caller must therefore cast the void pointer back to PlugableModule and to nothing else.
void* UploadModuleImp::GetInterface(int id) {
  return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr;
}

// The pointer returned belongs to the entry's own string. It is good only until the list is next
// changed, since replacing, appending or clearing can free or move the text.
const char* UploadModuleImp::Find(const Entries& entries, const char* name) {
  if (!name) return nullptr;
  for (const auto& [key, value] : entries)
    if (SameName(key, name)) return value.c_str();
  return nullptr;
}

// Entries are added only here, so names stay unique without regard to case. Storing "Id" = "1" and
// then "ID" = "2" leaves one entry, still spelled "Id", with the value "2". A null value is
// refused and does not delete the entry.
int UploadModuleImp::Store(Entries& entries, const char* name, const char* value) {
  if (!name || !value) return 1;
  for (auto& [key, old] : entries)
    if (SameName(key, name)) {
      old = value;
      return 0;
    }
  entries.emplace_back(name, value);
  return 0;
}

// From here to SetPassword the poster holds the state. Without a poster the getters answer null
// and the setters 1.
const char* UploadModuleImp::GetUploadUrl() { return mPoster ? mPoster->GetUrl() : nullptr; }
int UploadModuleImp::SetUploadUrl(const char* url) { return mPoster ? mPoster->SetUrl(url) : 1; }
int UploadModuleImp::SetCookie(const char* name, const char* value) {
  return mPoster ? mPoster->SetCookie(name, value) : 1;
}
int UploadModuleImp::DeleteCookie(const char* name) { return mPoster ? mPoster->DeleteCookie(name) : 1; }
int UploadModuleImp::ClearCookies() { return mPoster ? mPoster->ClearCookies() : 1; }
int UploadModuleImp::EnableCookies(bool on) { return mPoster ? mPoster->EnableCookies(on) : 1; }
const char* UploadModuleImp::GetUserName() { return mPoster ? mPoster->GetUserName() : nullptr; }
int UploadModuleImp::SetUserName(const char* name) { return mPoster ? mPoster->SetUserName(name) : 1; }
const char* UploadModuleImp::GetPassword() { return mPoster ? mPoster->GetPassword() : nullptr; }
int UploadModuleImp::SetPassword(const char* password) { return mPoster ? mPoster->SetPassword(password) : 1; }

const char* UploadModuleImp::GetFile(const char* name) { return Find(mFiles, name); }
int UploadModuleImp::SetFile(const char* name, const char* path) { return Store(mFiles, name, path); }
int UploadModuleImp::ClearFiles() {
  mFiles.clear();
  return 0;
}
const char* UploadModuleImp::GetParameter(const char* name) { return Find(mParameters, name); }
int UploadModuleImp::SetParameter(const char* name, const char* value) { return Store(mParameters, name, value); }
int UploadModuleImp::ClearParameters() {
  mParameters.clear();
  return 0;
}

bool UploadModuleImp::IsInTempFolder(const std::string& path) {
  auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  const char* temp = app ? app->GetTempFolder() : nullptr;
  if (!temp || !*temp) return false;
  const size_t slash = path.find_last_of("/\\");
  // Either kind of slash ends the folder part. A path without one has no folder to compare and is
  // refused, as is a last part that is not a plain name.
  if (slash == std::string::npos || !IsSafeName(path.c_str() + slash + 1)) return false;
  // With the temporary folder /tmp/run, the path /tmp/run/a.mrv gives the folder /tmp/run and
  // passes. /tmp/run/sub/a.mrv gives /tmp/run/sub, which does not contain /tmp/run, so the last
  // test fails.
  const std::string folder = path.substr(0, slash);
  // The folder that holds it is the temporary folder itself, not one below.
  return IsPathUnder(path.c_str(), temp) && IsPathUnder(folder.c_str(), temp) && IsPathUnder(temp, folder.c_str());
}

int UploadModuleImp::SetFileName(const char* name) {
  if (!IsSafeName(name)) return 1;
  auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  const char* temp = app ? app->GetTempFolder() : nullptr;
  if (!temp || !*temp) return 1;
  std::string path(temp);
  // A separator is added only when the folder lacks one; otherwise the name would run into the
  // folder's last part.
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  if (!IsInTempFolder(path)) return 1;
  // The field name is fixed, so a second call replaces the first file instead of adding another.
  return SetFile(kUploadField, path.c_str());
}

int UploadModuleImp::Upload() {
  if (!mPoster) return 1;
  // The poster keeps its file list between posts; without this, files of an earlier upload would
  // be sent again.
  mPoster->ClearFiles();
  for (const auto& [name, path] : mFiles) {
    // Only files the engine itself wrote for the page may leave the machine.
    if (!IsInTempFolder(path)) {
      // Files added before the refused one are withdrawn too, so the poster is not left with half
      // a list. SetFile takes paths unchecked, which is why the test is repeated in this loop.
      mPoster->ClearFiles();
      return 1;
    }
    mPoster->AddFile(name.c_str(), path.c_str(), kUploadType);
  }
  for (const auto& [name, value] : mParameters) mPoster->SetParameter(name.c_str(), value.c_str());
  // The page's address decides whether credentials may go over plain http.
  mPoster->SetPageBaseUrl(PageBaseUrl(mCore).c_str());
  return mPoster->Post();
}

int UploadModuleImp::Start() {
  auto* engine = KindCastAs<ScriptEngine>(mCore->GetInstance(Kind::ScriptEngine));
  if (!engine) return 1;
  const int kind = Kind::UploadModule;
  // Registered as a plain function without a kind, this is the script's way to reach the module.
  // The methods below are bound to the kind and work on the element it selected.
  engine->RegisterFunction(&SelectUploader, "Uploader", "");
  // SetFile and ClearFiles are not registered, so a script can change the file list only through
  // this method and its folder check.
  engine->RegisterMethod(&SetFileNameMethod, "SetFileName", "s", kind);
  engine->RegisterMethodWithResult(&GetFileNameMethod, "GetFileName", "", kind);
  engine->RegisterMethod(&OneText<&UploadModule::SetUploadUrl>, "SetUploadUrl", "s", kind);
  engine->RegisterMethodWithResult(&TextResult<&UploadModule::GetUploadUrl>, "GetUploadUrl", "", kind);
  engine->RegisterMethod(&OneText<&UploadModule::SetPassword>, "SetPassword", "s", kind);
  engine->RegisterMethodWithResult(&TextResult<&UploadModule::GetPassword>, "GetPassword", "", kind);
  engine->RegisterMethod(&OneText<&UploadModule::SetUserName>, "SetUserName", "s", kind);
  engine->RegisterMethodWithResult(&TextResult<&UploadModule::GetUserName>, "GetUserName", "", kind);
  engine->RegisterMethod(&TwoTexts<&UploadModule::SetCookie>, "SetCookie", "ss", kind);
  engine->RegisterMethod(&OneText<&UploadModule::DeleteCookie>, "DeleteCookie", "s", kind);
  engine->RegisterMethod(&NoArguments<&UploadModule::ClearCookies>, "ClearCookies", "", kind);
  // The script method takes no argument, so switching on and off needs two wrappers around the one
  // EnableCookies(bool).
  engine->RegisterMethod(&EnableCookiesMethod, "EnableCookies", "", kind);
  engine->RegisterMethod(&DisableCookiesMethod, "DisableCookies", "", kind);
  engine->RegisterMethod(&TwoTexts<&UploadModule::SetParameter>, "SetParameter", "ss", kind);
  engine->RegisterMethodWithResult(&GetParameterMethod, "GetParameter", "s", kind);
  engine->RegisterMethod(&NoArguments<&UploadModule::ClearParameters>, "ClearParameters", "", kind);
  engine->RegisterMethod(&NoArguments<&UploadModule::Upload>, "Upload", "", kind);
  return 0;
}

}  // namespace MRV2
