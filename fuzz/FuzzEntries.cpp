#include "fuzz/FuzzEntries.h"

#include <Poco/Exception.h>
#include <strings.h>
#include <unistd.h>

#include <memory>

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
#include "platform/Http.h"
#include "scene/Bitmap.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "tests/support/RawHttpServer.h"
#include "script/ScriptKinds.h"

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

// The Core bound to the calling thread, with the scene kinds; otherwise a
// Core started once for the process and kept.
Core* FuzzCore() {
  static Core* started = nullptr;
  Core* core = CurrentCore();
  if (!core) {
    if (!started) started = StartCore(nullptr, nullptr, 0, nullptr);
    if (!started) Broken("setup", "the Core could not be started");
    BindCore(started);
    core = started;
  }
  // Cheap, and the calling test's Core may be a new one each time.
  RegisterSceneKinds(Imp(core)->Creators());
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

// The names of the files and folders directly in folder.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
  return out;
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

// Resolves path as the confinement rule reads it: the folders' links and
// ".." parts resolved, a last part that is a link left as it is.
fs::path Resolved(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  fs::path p = fs::path(path).lexically_normal();
  std::error_code ec;
  fs::path last = fs::path(path).filename();
  if (last.empty() || last == "." || last == "..") return fs::weakly_canonical(p, ec);
  fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
  return parent / last;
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
  const std::string folder = FreshFolder("archive");
  const std::string file = folder + "/input.mrv";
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
  const std::string out = folder + "/out";
  fs::create_directory(out);
  const int extracted = archive->ExtractAll(out.c_str(), nullptr);
  archive->Close();
  // Extraction writes below its folder only.
  for (const std::string& name : Listing(folder))
    if (name != "input.mrv" && name != "out") Broken("archive", "extraction wrote " + folder + "/" + name);
  return extracted == 0 ? 0 : 1;
}

int FuzzSceneFile(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  const std::string file = FreshFolder("scenefile") + "/input.mrv";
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

int FuzzScript(const uint8_t* data, size_t size) {
  Core* core = FuzzCore();
  RegisterScriptKinds(Imp(core)->Creators());
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto scene = Make<SceneGraph>(core);
  auto result = Make<String>(core);
  if (!scene || !result) Broken("setup", "no scene graph or string");
  core->SetInstance(Kind::SceneGraph, scene.get());
  int executed = 1;
  {
    // The service holds the script engine: letting it go ends the engine,
    // and with it whatever the command stored.
    auto service = Make<SceneGraphScript>(core);
    if (!service) Broken("setup", "no scene script service");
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
    const std::string file = FreshFolder("images") + "/input.img";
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
  const std::string folder = FreshFolder("properties");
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
  MRV2Test::RawHttpServer* answerer = Answerer();
  if (!answerer) Broken("setup", "nothing can listen on 127.0.0.1");
  answerer->SetReply(std::string(reinterpret_cast<const char*>(data), size));
  Http::SetTimeout(2000);
  Http::SetLoopbackPort(answerer->Port());
  Http::Internet* internet = nullptr;
  Http::Request* request = nullptr;
  int result = 1;
  if (Http::OpenInternet(Http::kAccessDirect, &internet) == 0 &&
      Http::OpenUrl(internet, "http://fuzz.invalid/answer", &request) == 0) {
    int status = 0;
    int64_t length = 0;
    int available = 0;
    gSink = gSink + (Http::QueryStatusCode(request, &status) == 0 ? static_cast<unsigned>(status) : 0u);
    if (Http::QueryContentLength(request, &length) == 0 && length < 0) Broken("http", "a negative length passed");
    int code = Http::QueryDataAvailable(request, &available);
    if (code == 0 && static_cast<size_t>(available) > size) Broken("http", "more bytes available than were sent");
    char block[1000];
    size_t total = 0;
    for (;;) {
      int got = -1;
      code = Http::Read(request, block, static_cast<int>(sizeof block), &got);
      if (code != 0) break;
      if (got < 0 || got > static_cast<int>(sizeof block)) Broken("http", "a read beyond its buffer");
      total += static_cast<size_t>(got);
      if (total > size) Broken("http", "a body longer than the whole answer");
      if (got < static_cast<int>(sizeof block)) break;
    }
    result = code == 0 ? 0 : 1;
  }
  Http::Close(request);
  Http::Close(internet);
  Http::SetLoopbackPort(0);
  Http::SetTimeout(60000);
  return result;
}

const FuzzTarget kFuzzTargets[] = {
    {"archive", &FuzzArchive},           {"scene_file", &FuzzSceneFile},
    {"scene_record", &FuzzSceneRecord},  {"images", &FuzzImages},
    {"property_sets", &FuzzPropertySets}, {"paths", &FuzzPaths},
    {"script", &FuzzScript},             {"http", &FuzzHttp},
};
const int kFuzzTargetCount = static_cast<int>(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);

const FuzzTarget* FindFuzzTarget(const char* name) {
  for (const FuzzTarget& target : kFuzzTargets)
    if (name && std::strcmp(name, target.name) == 0) return &target;
  return nullptr;
}

}  // namespace MRV2Fuzz
