#include "fuzz/FuzzEntries.h"

#include <Poco/Exception.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "control/url/UrlCombine.h"
#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/Core.h"
#include "core/Crunch.h"
#include "core/CoreImp.h"
#include "core/FilePath.h"
#include "core/IO.h"
#include "core/Iterator.h"
#include "core/MemoryStream.h"
#include "core/Property.h"
#include "core/PropertyImp.h"
#include "core/PropertyReader.h"
#include "core/PropertySet.h"
#include "core/PropertyWriter.h"
#include "core/SafePath.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/TextEncoding.h"
#include "core/TextFunctions.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/EventManager.h"
#include "physics/PhysicsKinds.h"
#include "plan/PlanKinds.h"
#include "platform/http/Http.h"
#include "platform/Registry.h"
#include "scene/Bitmap.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptEngineImp.h"
#include "script/ScriptKinds.h"
#include "tests/support/RawHttpServer.h"
#include "viewer/FormPoster.h"
#include "viewer/InetFile.h"
#include "viewer/NetClientImp.h"
#include "viewer/PageScriptText.h"
#include "viewer/ViewerKinds.h"

namespace MRV2Fuzz {

namespace fs = std::filesystem;
using namespace MRV2;

namespace {

// Where results go that only must be computed.
volatile unsigned gSink;

// Ends the process with a message: a parser broke one of its own rules.
[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The Core this file started for the process (the libFuzzer targets), or
// null while the callers bring their own (the tests). What lives as long as
// the process (the script service, the stored-selection clearing) is kept
// only with this Core.
Core* gStarted = nullptr;

// The Core bound to the calling thread; otherwise a Core started once for
// the process and kept. Either gets the scene, script, plan, physics and
// viewer kinds.
Core* FuzzCore() {
  Core* core = CurrentCore();
  if (!core) {
    if (!gStarted) gStarted = StartCore(nullptr, nullptr, 0, nullptr);
    if (!gStarted) Broken("setup", "the Core could not be started");
    BindCore(gStarted);
    core = gStarted;
  }
  // Cheap, and the calling test's Core may be a new one each time.
  CreatorTable& creators = Imp(core)->Creators();
  RegisterSceneKinds(creators);
  RegisterScriptKinds(creators);
  RegisterPlanKinds(creators);
  RegisterPhysicsKinds(creators);
  RegisterViewerKinds(creators);
  return core;
}

template <class T>
Ref<T> Make(Core* core) {
  return Ref<T>(KindCastAs<T>(core->Create(T::kKind, 0)));
}

// The private scratch folder of the process, made on the first call below
// TMPDIR (or /tmp) and removed when the process ends.
struct Scratch {
  std::string root;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrvfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) Broken("setup", "no scratch folder below " + pattern);
    root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const std::string& ScratchRoot() {
  static Scratch scratch;
  return scratch.root;
}

// A fresh, empty folder of that name in the scratch folder.
std::string FreshFolder(const char* name) {
  std::string folder = ScratchRoot() + "/" + name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) Broken("setup", "cannot make " + folder);
  return folder;
}

// A folder of that name in the scratch folder, made on the first call and
// kept; what is in it stays.
std::string Folder(const char* name) {
  std::string folder = ScratchRoot() + "/" + name;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  fs::create_directories(folder, ec);
  if (ec) Broken("setup", "cannot make " + folder);
  return folder;
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Broken("setup", "cannot write " + path);
}

// Reads a stream to its end; the byte count.
size_t Drain(Stream* stream) {
  char buffer[16384];
  size_t total = 0;
  for (;;) {
    int got = stream->Read(buffer, sizeof buffer);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

// Every file and folder below folder, at any depth, links not followed.
std::vector<std::string> TreeListing(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().string());
  return out;
}

// Empties folder (made when missing), keeping the folder itself.
void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

// Touches every pixel byte of a bitmap that holds pixels, so a buffer
// smaller than its size and pitch is found.
void ReadAllPixels(Bitmap* bitmap) {
  if (bitmap->Lock(nullptr, BitmapLock::kRead) != 0) return;
  const unsigned char* pixels = bitmap->GetPixels();
  const int rowBytes = bitmap->GetBitmapWidth() * ((bitmap->GetBitsPerPixel() + 7) / 8);
  unsigned sum = 0;
  for (int y = 0; pixels && y < bitmap->GetBitmapHeight(); ++y) {
    const unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch();
    for (int x = 0; x < rowBytes; ++x) sum += row[x];
  }
  bitmap->Unlock(nullptr);
  gSink = sum;
}

// A property-set tree in one line, values by type. Untyped properties are
// left out when asked: XML writes them without a value, so they are not
// read back by design.
std::string Describe(PropertySet* set, bool withUntyped = true) {
  std::string out = set->GetName() ? set->GetName() : "";
  out += '{';
  Iterator* it = set->GetProperties(1);
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* p = static_cast<Property*>(static_cast<Element*>(it->GetCurrent()));
    out += p->GetName() ? p->GetName() : "";
    int i = 0;
    float f = 0;
    const char* s = nullptr;
    char buffer[128];
    if (p->GetInt(&i) == 0) {
      out += "=i" + std::to_string(i);
    } else if (p->GetFloat(&f) == 0) {
      FormatFixed6(f, buffer, sizeof buffer);
      out += std::string("=f") + buffer;
    } else if (p->GetString(&s) == 0) {
      out += std::string("=s") + (s ? s : "");
    } else if (withUntyped) {
      out += "=u";
    } else {
      out.resize(out.size() - (p->GetName() ? std::strlen(p->GetName()) : 0));
      continue;
    }
    out += ';';
  }
  set->ReleaseProperties(&it);
  it = set->GetSets(1, nullptr);
  for (it->First(); !it->IsEnd(); it->Next())
    out += Describe(static_cast<PropertySet*>(static_cast<Element*>(it->GetCurrent())), withUntyped);
  set->ReleaseSets(&it);
  return out + '}';
}

// The parts of text between its slashes, empty ones included.
std::vector<std::string> SlashParts(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Resolves path as the confinement rule reads it: the folders' links and
// ".." parts resolved, a last part that is a link left as it is. Works on
// the text, part by part, asking the file system only whether a part is a
// link: a part no file can have (too long, say) is taken as it is written.
fs::path Resolved(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string> parts = SlashParts(path);
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
  std::vector<std::string> out;  // the resolved parts below "/"
  int links = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
    if (i + 1 == parts.size()) break;  // the last part stays as it is
    std::string sofar;
    for (const std::string& p : out) sofar += "/" + p;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(sofar, ec)) || ec || ++links > 40) continue;
    const std::string target = fs::read_symlink(sofar, ec).string();
    if (ec) continue;
    out.pop_back();
    if (!target.empty() && target[0] == '/') out.clear();
    // The link's target takes its place; its parts are resolved in turn.
    const std::vector<std::string> rest = SlashParts(target);
    parts.insert(parts.begin() + static_cast<ptrdiff_t>(i) + 1, rest.begin(), rest.end());
  }
  fs::path resolved("/");
  for (const std::string& p : out) resolved /= p;
  return resolved;
}

bool Inside(const fs::path& path, const fs::path& base) {
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// The folder the path rule is checked against: a sub-folder, a link to it,
// a link that leads out, and a folder beside it whose name starts alike.
const std::string& PathBase() {
  static std::string base;
  if (base.empty()) {
    std::string root = FreshFolder("paths");
    base = root + "/in";
    std::error_code ec;
    fs::create_directories(base + "/sub/deeper", ec);
    fs::create_directories(root + "/inside-not", ec);
    fs::create_symlink("..", base + "/up", ec);
    fs::create_symlink("sub", base + "/down", ec);
    fs::create_symlink("/", base + "/top", ec);
    fs::create_symlink("../inside-not", base + "/beside", ec);
  }
  return base;
}

}  // namespace

int FuzzArchive(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  // The input lies in the scratch folder; extraction goes two levels below
  // it, so an entry that climbs one or two levels, or leaves for an
  // absolute path in the scratch tree, is seen.
  const std::string& scratch = ScratchRoot();
  const std::string file = scratch + "/archive-input.mrv";
  const std::string out = scratch + "/archive/out";
  EmptyFolder(scratch + "/archive");
  EmptyFolder(out);
  WriteInput(file, data, size);
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return 1;

  std::vector<std::string> names;
  if (Iterator* it = archive->GetEntries(1)) {
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
      if (entry && entry->GetName()) names.emplace_back(entry->GetName());
    }
    archive->ReleaseEntries(&it);
  }
  for (const std::string& name : names) {
    if (Stream* stream = archive->OpenEntry(name.c_str())) {
      Drain(stream);
      archive->CloseReadEntry();
    }
  }
  const std::vector<std::string> before = TreeListing(scratch);
  const int extracted = archive->ExtractAll(out.c_str(), nullptr);
  archive->Close();
  // Extraction writes below its folder only: whatever else the scratch
  // tree holds now was there before.
  for (const std::string& path : TreeListing(scratch)) {
    if (path.compare(0, out.size() + 1, out + "/") == 0) continue;
    if (std::find(before.begin(), before.end(), path) == before.end()) Broken("archive", "extraction wrote " + path);
  }
  return extracted == 0 ? 0 : 1;
}

int FuzzSceneFile(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  const std::string file = Folder("scenefile") + "/input.mrv";
  WriteInput(file, data, size);
  auto scene = Make<SceneGraph>(core);
  if (!scene) Broken("setup", "no scene graph");
  scene->SetFileName(file.c_str());
  const int loaded = scene->Load();
  scene->CleanUp();
  return loaded == 0 ? 0 : 1;
}

int FuzzSceneRecord(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  auto scene = Make<SceneGraph>(core);
  auto memory = Make<MemoryStream>(core);
  if (!scene || !memory) Broken("setup", "no scene graph or memory stream");
  if (size > 0x7FFFFFFF) return 1;
  if (size) memory->SetData(data, static_cast<int>(size));
  const int read = InterfaceOf<IO>(scene.get())->Read(InterfaceOf<Stream>(memory.get()), scene.get());
  scene->CleanUp();
  return read == 0 ? 0 : 1;
}

namespace {

// The scene script service of the Core, with the engine and its bindings:
// made once and kept with the process's own Core, made afresh for each
// input with a caller's Core (a test's, which ends before the process).
// Keeping it, the engine's stored selections are cleared after each input.
class ScriptService {
public:
  explicit ScriptService(Core* core) : mCore(core) {
    if (core == gStarted) {
      if (!sKept) sKept = Make<SceneGraphScript>(core).Detach();
      mService = sKept;
    } else {
      mOwned = Make<SceneGraphScript>(core);
      mService = mOwned.get();
    }
    if (!mService) Broken("setup", "no scene script service");
  }
  ~ScriptService() {
    if (mService != sKept) return;
    if (auto* engine = KindCastAs<ScriptEngine>(mCore->GetInstance(Kind::ScriptEngine)))
      static_cast<ScriptEngineImp*>(engine)->ForgetStored();
  }
  SceneGraphScript* operator->() const { return mService; }

private:
  static inline SceneGraphScript* sKept = nullptr;
  Core* mCore;
  Ref<SceneGraphScript> mOwned;
  SceneGraphScript* mService = nullptr;
};

}  // namespace

int FuzzScript(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto scene = Make<SceneGraph>(core);
  auto result = Make<String>(core);
  if (!scene || !result) Broken("setup", "no scene graph or string");
  core->SetInstance(Kind::SceneGraph, scene.get());
  int executed = 1;
  {
    ScriptService service(core);
    service->PrepareScene();
    executed = service->Execute(text.c_str(), result.get(), 0);
  }
  if (core->GetInstance(Kind::SceneGraph) == scene.get()) core->SetInstance(Kind::SceneGraph, nullptr);
  scene->CleanUp();
  return executed == 0 ? 0 : 1;
}

int FuzzImages(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  if (size > 0x7FFFFFFF) return 1;
  int result = 1;
  {
    auto bitmap = Make<Bitmap>(core);
    auto memory = Make<MemoryStream>(core);
    if (!bitmap || !memory) Broken("setup", "no bitmap or memory stream");
    if (size) memory->SetData(data, static_cast<int>(size));
    if (bitmap->Load(InterfaceOf<Stream>(memory.get())) == 0) {
      ReadAllPixels(bitmap.get());
      result = 0;
    }
  }
  {
    const std::string file = Folder("images") + "/input.img";
    WriteInput(file, data, size);
    auto bitmap = Make<Bitmap>(core);
    bitmap->SetFilePath(file.c_str());
    if (bitmap->Load(nullptr) == 0) {
      ReadAllPixels(bitmap.get());
      result = 0;
    }
  }
  return result;
}

int FuzzPropertySets(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  const std::string folder = Folder("properties");
  const std::string file = folder + "/input";
  WriteInput(file, data, size);
  auto reader = Make<PropertyReader>(core);
  auto writer = Make<PropertyWriter>(core);
  int result = 1;

  PropertySet* csv = nullptr;
  if (reader->ReadCsv(file.c_str(), &csv) == 0) {
    if (!csv) Broken("properties", "a comma-separated read succeeded without a set");
    Describe(csv);
    csv->Release();
    result = 0;
  }

  PropertySet* xml = nullptr;
  if (reader->ReadXml(file.c_str(), &xml) != 0) return result;
  if (!xml) Broken("properties", "an XML read succeeded without a set");
  const std::string first = Describe(xml, false);
  const std::string copy = folder + "/copy.xml";
  const int written = writer->WriteXml(copy.c_str(), xml);
  xml->Release();
  if (written != 0) Broken("properties", "a set that was read cannot be written");
  PropertySet* again = nullptr;
  if (reader->ReadXml(copy.c_str(), &again) != 0 || !again) Broken("properties", "a written set cannot be read: " + first);
  const std::string second = Describe(again, false);
  again->Release();
  if (first != second) Broken("properties", "written and read back, a set changed:\n  " + first + "\n  " + second);
  return 0;
}

namespace {

// True when text begins with prefix, compared without regard to case.
bool BeginsNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The URL rules: canonicalisation in both modes and combining with a base.
// A canonical URL grows only by percent-encoding (three bytes for one) and
// its scheme; an encoded http(s) path holds no blank, control or non-ASCII
// byte; a relative URL combined with an http(s) base stays on that scheme.
void CheckUrl(const std::string& url, const std::string& otherBase) {
  namespace Http = Platform::Http;
  for (unsigned flags : {0u, Http::kNoEncode}) {
    std::string canonical;
    const int code = Http::CanonicalizeUrl(url.c_str(), flags, &canonical);
    if (code != 0) {
      if (code != Http::kErrorInvalidUrl) Broken("paths", "canonicalisation failed with " + std::to_string(code));
      continue;
    }
    if (canonical.empty()) Broken("paths", "empty canonical URL for '" + url + "'");
    if (canonical.size() > 3 * url.size() + 16)
      Broken("paths", "canonical URL of " + std::to_string(url.size()) + " bytes grew to " +
                          std::to_string(canonical.size()));
    const bool web = BeginsNoCase(canonical, "http://") || BeginsNoCase(canonical, "https://");
    if (flags == 0 && web) {
      const size_t pathStart = canonical.find('/', canonical.find("://") + 3);
      for (size_t i = pathStart == std::string::npos ? canonical.size() : pathStart; i < canonical.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(canonical[i]);
        if (c <= 0x20 || c > 126) Broken("paths", "unencoded byte in canonical URL '" + canonical + "'");
      }
    }
  }

  const char* bases[] = {"http://example.com/pages/a/page.htm", "https://example.com/", otherBase.c_str()};
  for (const char* base : bases) {
    std::string combined;
    if (!CombineWithBaseUrl(url.c_str(), base, &combined)) continue;
    if (combined == url) continue;  // an absolute URL, taken as it is
    if (combined.size() >= kCombinedUrlBufferSize)
      Broken("paths", "combined URL of " + std::to_string(combined.size()) + " bytes");
    const std::string baseText(base);
    for (const char* scheme : {"http:", "https:"})
      if (BeginsNoCase(baseText, scheme) && !BeginsNoCase(combined, scheme))
        Broken("paths", "'" + url + "' combined with '" + baseText + "' left its scheme: '" + combined + "'");
  }
}

// The page text rules. Escaped into an event call, any text makes a call
// the hosts' check takes, in valid UTF-8 and with no raw line end, '<' or
// line separator left. A text is an event name exactly when it is one as a
// call's name; the event manager takes it then and only then, and keeps its
// name otherwise. A colour text that reads writes back to the same colour.
void CheckPageText(Core* core, const std::string& text) {
  std::string call = "OnScriptError('";
  const size_t start = call.size();
  AppendJsStringContent(&call, text.c_str());
  const std::string escaped = call.substr(start);
  call += "',-1);";
  if (!IsPageEventCall(call.c_str())) Broken("paths", "an escaped text makes no page call: " + call);
  const auto* bytes = reinterpret_cast<const unsigned char*>(escaped.data());
  for (size_t i = 0; i < escaped.size();) {
    uint32_t code = 0;
    const int length = DecodeUtf8(bytes + i, escaped.size() - i, &code);
    if (length <= 0) Broken("paths", "the escaped text is not UTF-8: " + escaped);
    if (code == '\r' || code == '\n' || code == '<' || code == 0x2028 || code == 0x2029)
      Broken("paths", "the escaped text holds a raw character " + std::to_string(code) + ": " + escaped);
    i += static_cast<size_t>(length);
  }

  const bool name = IsEventFunctionName(text.c_str());
  if (name != IsPageEventCall((text + "();").c_str()))
    Broken("paths", "the name check and the call check differ on '" + text + "'");
  if (name && (text.size() > kMaxEventNameLength || text.find_first_of("( );'") != std::string::npos))
    Broken("paths", "accepted event name '" + text + "'");
  auto* events = AcquireInstanceAs<EventManager>(core);
  if (!events) Broken("setup", "no event manager");
  const std::string before = events->GetEventName(1) ? events->GetEventName(1) : "";
  const int set = events->SetEventName(1, text.c_str());
  const std::string after = events->GetEventName(1) ? events->GetEventName(1) : "";
  if (set != (name ? 0 : 1) || after != (name ? text : before))
    Broken("paths", "SetEventName('" + text + "') answered " + std::to_string(set) + " and left '" + after + "'");
  events->SetEventName(1, "OnSceneLoad");
  events->Release();

  unsigned colour = 0;
  if (ParseColorText(text.c_str(), &colour) == 0) {
    char written[16];
    unsigned again = 0;
    if ((colour >> 24) != 0xFF || text[0] != '#' || FormatColorText(colour, written, sizeof written) != 0 ||
        ParseColorText(written, &again) != 0 || again != colour)
      Broken("paths", "the colour text '" + text + "' does not write back the same");
  }
}

}  // namespace

int FuzzPaths(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  // The first line is the name or path; the rest is cut at each line end
  // into more parts.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  const std::string first = lines.front();
  const std::string name = first.substr(0, first.find('\0'));  // what a C string of it reads

  // The same line as a URL, combined with fixed bases and the second line.
  CheckUrl(name, lines.size() > 1 ? lines[1].substr(0, lines[1].find('\0')) : std::string());

  // The whole input (up to its first NUL) as page text, event name and
  // colour text.
  CheckPageText(core, text.substr(0, text.find('\0')));

  // A safe name holds none of the characters that could leave a folder.
  if (IsSafeName(name.c_str())) {
    if (name.empty() || name == "." || name == "..") Broken("paths", "accepted name '" + name + "'");
    for (unsigned char c : name)
      if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127) Broken("paths", "accepted name '" + name + "'");
  }

  // A path that the rule accepts lies inside the folder once resolved.
  const std::string& base = PathBase();
  const fs::path resolvedBase = fs::canonical(base);
  for (const std::string& path : {base + "/" + name, name}) {
    if (path.empty() || (path == name && path[0] != '/')) continue;  // relative to the working folder: not judged here
    if (!IsPathUnder(path.c_str(), base.c_str())) continue;
    const fs::path resolved = Resolved(path);
    if (!Inside(resolved, resolvedBase))
      Broken("paths", "accepted '" + path + "' resolves to " + resolved.string() + ", outside " + resolvedBase.string());
  }

  // Splitting and rebuilding never reads or writes outside its texts.
  auto split = Make<FilePath>(core);
  split->SetPath(name.c_str());
  const char* parts[] = {split->GetPath(),     split->GetDrive(),    split->GetFolder(),
                         split->GetFileName(), split->GetBaseName(), split->GetExtension()};
  size_t total = 0;
  for (const char* part : parts) total += part ? std::strlen(part) : 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string piece = lines[i].substr(0, lines[i].find('\0'));
    switch (i % 11) {
      case 0: split->AppendPath(piece.c_str()); break;
      case 1: split->SetDrive(piece.c_str()); break;
      case 2: split->AppendDrive(piece.c_str()); break;
      case 3: split->SetFolder(piece.c_str()); break;
      case 4: split->AppendFolder(piece.c_str()); break;
      case 5: split->SetFileName(piece.c_str()); break;
      case 6: split->AppendFileName(piece.c_str()); break;
      case 7: split->SetBaseName(piece.c_str()); break;
      case 8: split->AppendBaseName(piece.c_str()); break;
      case 9: split->SetExtension(piece.c_str()); break;
      default: split->AppendExtension(piece.c_str()); break;
    }
    for (const char* part : {split->GetPath(), split->GetDrive(), split->GetFolder(), split->GetFileName(),
                             split->GetBaseName(), split->GetExtension()})
      total += part ? std::strlen(part) : 0;
  }
  gSink = static_cast<unsigned>(total);
  return 0;
}

namespace {

/// The answering end of the HTTP target, made on the first call and kept
/// until the process ends; null when nothing can listen on 127.0.0.1.
MRV2Test::RawHttpServer* Answerer() {
  static std::unique_ptr<MRV2Test::RawHttpServer> answerer = [] {
    try {
      return std::make_unique<MRV2Test::RawHttpServer>("");
    } catch (const Poco::Exception&) {
      return std::unique_ptr<MRV2Test::RawHttpServer>();
    }
  }();
  return answerer.get();
}

}  // namespace

int FuzzHttp(const uint8_t* data, size_t size) {
  namespace Http = Platform::Http;
  Core* core = FuzzCore();
  MRV2Test::RawHttpServer* answerer = Answerer();
  if (!answerer) Broken("setup", "nothing can listen on 127.0.0.1");
  answerer->SetReply(std::string(reinterpret_cast<const char*>(data), size));
  Http::SetTimeout(2000);
  Http::SetLoopbackPort(answerer->Port());
  int result = 1;
  {
    Ref<Element> element(core->Create(Kind::InetFile, 0));
    auto* inet = KindCastAs<InetFile>(element.get());
    Stream* stream = InterfaceOf<Stream>(element.get());
    if (!inet || !stream) Broken("setup", "no remote file stream");
    inet->SetUrl("http://fuzz.invalid/answer");
    if (stream->Open() == 0) {
      // The size is what the server announced (a body may fall short of
      // it), never less than nothing.
      int announced = -1;
      if (stream->GetSize(&announced) == 0 && announced < 0) Broken("http", "a negative size");
      // The body to its end: a chunked or closed body comes in short reads.
      char block[1000];
      size_t total = 0;
      for (;;) {
        const int got = stream->Read(block, static_cast<int>(sizeof block));
        if (got < 0 || got > static_cast<int>(sizeof block)) Broken("http", "a read beyond its buffer");
        total += static_cast<size_t>(got);
        if (total > size) Broken("http", "a body longer than the whole answer");
        if (stream->GetError() != 0 || got == 0) break;
      }
      result = stream->GetError() == 0 ? 0 : 1;
      stream->Close();
    }
  }
  Http::SetLoopbackPort(0);
  Http::SetTimeout(60000);
  return result;
}

namespace {

// One value's name, type and data as text; the value queried by its name
// must give the same.
std::string DescribeValue(Platform::HKEY key, const std::string& name, uint32_t type, const std::string& data) {
  namespace R = Platform;
  uint32_t queriedType = 0;
  uint32_t queriedSize = 0;
  if (R::RegQueryValueEx(key, name.c_str(), &queriedType, nullptr, &queriedSize) != 0)
    Broken("registry", "an enumerated value cannot be queried: '" + name + "'");
  std::string queried(queriedSize, '\0');
  if (queriedSize &&
      R::RegQueryValueEx(key, name.c_str(), &queriedType, reinterpret_cast<unsigned char*>(queried.data()),
                         &queriedSize) != 0)
    Broken("registry", "a value's data cannot be queried: '" + name + "'");
  queried.resize(queriedSize);
  if (queriedType != type || queried != data) Broken("registry", "enumerated and queried, '" + name + "' differs");
  return name + "=" + std::to_string(type) + ":" + data + ";";
}

// The key's values and, depth first, its subkeys, as text; at most *budget
// keys, so a file of many keys costs bounded work.
std::string DescribeKey(Platform::HKEY key, int depth, int* budget) {
  namespace R = Platform;
  if (--*budget < 0) return "...";
  uint32_t count = 0, longestName = 0, longestData = 0;
  if (R::RegQueryInfoKey(key, &count, &longestName, &longestData) != 0) return "?";
  std::string out = "{";
  for (uint32_t i = 0;; ++i) {
    std::string name(longestName + 1, '\0');
    std::string data(longestData, '\0');
    uint32_t nameSize = longestName + 1, dataSize = longestData, type = 0;
    const long code = R::RegEnumValue(key, i, name.data(), &nameSize, &type,
                                      reinterpret_cast<unsigned char*>(data.data()), &dataSize);
    if (code == R::ERROR_NO_MORE_ITEMS) {
      if (i != count) Broken("registry", "a key counts " + std::to_string(count) + " values, enumerates " + std::to_string(i));
      break;
    }
    if (code != 0) Broken("registry", "enumerating value " + std::to_string(i) + " failed with " + std::to_string(code));
    name.resize(nameSize);
    data.resize(dataSize);
    out += DescribeValue(key, name, type, data);
  }
  for (uint32_t i = 0;; ++i) {
    char name[1024];
    uint32_t nameSize = sizeof name;
    const long code = R::RegEnumKeyEx(key, i, name, &nameSize);
    if (code != 0) break;
    Platform::HKEY sub{};
    if (R::RegOpenKeyEx(key, name, 0, 0x20019 /* KEY_READ */, &sub) != 0)
      Broken("registry", "an enumerated key cannot be opened: '" + std::string(name) + "'");
    out += std::string(name) + DescribeKey(sub, depth + 1, budget);
    R::RegCloseKey(sub);
    if (*budget < 0) break;
  }
  return out + "}";
}

}  // namespace

int FuzzRegistry(const uint8_t* data, size_t size) {
  namespace R = Platform;
  FuzzCore();
  std::string file;
  if (!R::GetRegistryFile(R::HKEY_CURRENT_USER, &file)) Broken("setup", "no registry file");
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  WriteInput(file, data, size);
  int result = 1;
  const R::RegistryFileState state = R::GetRegistryFileState(R::HKEY_CURRENT_USER);
  int budget = 256;
  const std::string first = DescribeKey(R::HKEY_CURRENT_USER, 0, &budget);
  if (state == R::RegistryFileState::Readable && budget >= 0) {
    // A write rewrites the whole file: a key made and deleted again must
    // leave every key and value as they were read.
    std::string probe = "mrvfuzz-probe";
    Platform::HKEY key{};
    while (R::RegOpenKey(R::HKEY_CURRENT_USER, probe.c_str(), &key) == 0) {
      R::RegCloseKey(key);
      probe += "x";
    }
    if (R::RegCreateKey(R::HKEY_CURRENT_USER, probe.c_str(), &key) != 0)
      Broken("registry", "a file that was read cannot be written");
    R::RegCloseKey(key);
    if (R::RegDeleteKey(R::HKEY_CURRENT_USER, probe.c_str()) != 0) Broken("registry", "a made key cannot be deleted");
    budget = 256;
    const std::string second = DescribeKey(R::HKEY_CURRENT_USER, 0, &budget);
    if (first != second) Broken("registry", "written and read back, the keys changed:\n  " + first + "\n  " + second);
    result = 0;
  }
  fs::remove(file, ec);
  return result;
}

namespace {

// The shape of every script a server's block may become: a player's move,
// creation or removal, the name quoted word characters, six plain numbers.
bool ScriptHasBlockShape(const std::string& script) {
  static const std::regex shape(
      R"((Player|CreatePlayer)\('\w*'\)\.MovePlayerTo\((-?[0-9.]+(e[-+][0-9]+)?,){5}-?[0-9.]+(e[-+][0-9]+)?\);)"
      R"(|Player\('\w*'\)\.Destroy\(\);)");
  return std::regex_match(script, shape);
}

}  // namespace

int FuzzNetMessages(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  if (size == 0) return 1;
  // The first byte sets the piece length (1 to 256), the rest is the
  // server's bytes.
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string whole = bytes;
  const NetReceiveResult once = TakeServerBlocks(&whole);

  // The pieces go to one reader, as the receive loop feeds it: it keeps its
  // place between them, so each byte is scanned about once.
  ServerBlockReader reader;
  std::vector<std::string> scripts;
  bool dataError = false;
  for (size_t at = 0; at < bytes.size() && !dataError; at += piece) {
    NetReceiveResult taken = reader.Take(bytes.data() + at, std::min(piece, bytes.size() - at));
    dataError = taken.dataError;
    scripts.insert(scripts.end(), taken.scripts.begin(), taken.scripts.end());
  }
  if (dataError) scripts.clear();
  // Unfinished data past the limit is an error in pieces only when the
  // whole input is that long.
  if (!once.dataError && !dataError && scripts != once.scripts)
    Broken("net_messages", "the scripts of the pieces differ from those of the whole input");
  if (!once.dataError && dataError && bytes.size() <= kNetReceiveLimit)
    Broken("net_messages", "the pieces are refused, the whole input is not");

  ScriptService service(core);
  auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
  service->PrepareScene();
  for (const std::string& script : once.scripts) {
    if (!ScriptHasBlockShape(script)) Broken("net_messages", "a block became the script: " + script);
    Script* compiled = nullptr;
    if (!engine || engine->Compile(&compiled, script.c_str(), nullptr) != 0 || !compiled)
      Broken("net_messages", "a block's script does not compile: " + script);
    compiled->Release();
  }
  return once.dataError ? 1 : 0;
}

int FuzzUpload(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  MRV2Test::RawHttpServer* answerer = Answerer();
  if (!answerer) Broken("setup", "nothing can listen on 127.0.0.1");
  // The server answers before it reads the form: a closed connection must
  // end the post, not the process.
  static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignored;
  answerer->SetReply(std::string(reinterpret_cast<const char*>(data), size));
  auto poster = Make<FormPoster>(core);
  if (!poster) Broken("setup", "no form poster");
  poster->SetUrl(answerer->Url("/upload").c_str());
  poster->SetParameter("name", "value");
  return poster->Post() == 0 ? 0 : 1;
}

int FuzzPlanRecord(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  if (size > 0x7FFFFFFF) return 1;
  auto scene = Make<SceneGraph>(core);
  auto tool = Make<BPlanTool>(core);
  auto memory = Make<MemoryStream>(core);
  if (!scene || !tool || !memory) Broken("setup", "no scene graph, plan tool or memory stream");
  if (size) memory->SetData(data, static_cast<int>(size));
  tool->SetSceneGraph(scene.get());
  const int read = InterfaceOf<IO>(tool.get())->Read(InterfaceOf<Stream>(memory.get()), scene.get());
  if (read == 0) {
    // As a load finishes a plan tool: its floors rebuilt from the record.
    if (Crunch* crunch = InterfaceOf<Crunch>(tool.get())) crunch->Decrunch(scene.get(), 4);
    tool->Unbuild();
  }
  tool->Empty();
  tool->SetSceneGraph(nullptr);
  scene->CleanUp();
  return read == 0 ? 0 : 1;
}

const FuzzTarget kFuzzTargets[] = {
    {"archive", &FuzzArchive},           {"scene_file", &FuzzSceneFile},
    {"scene_record", &FuzzSceneRecord},  {"images", &FuzzImages},
    {"property_sets", &FuzzPropertySets}, {"paths", &FuzzPaths},
    {"script", &FuzzScript},             {"http", &FuzzHttp},
    {"registry", &FuzzRegistry},         {"net_messages", &FuzzNetMessages},
    {"upload", &FuzzUpload},             {"plan_record", &FuzzPlanRecord},
};
const int kFuzzTargetCount = static_cast<int>(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);

const FuzzTarget* FindFuzzTarget(const char* name) {
  for (const FuzzTarget& target : kFuzzTargets)
    if (name && std::strcmp(name, target.name) == 0) return &target;
  return nullptr;
}

}  // namespace MRV2Fuzz
