/*
 * Checks how a FilePathManager turns a text into a full path: a known prefix is replaced by its
 * base folder, a path with a drive is kept, and other text goes behind the default location chosen
 * by number. The manager finds its sources through the core's instances, so the tests register a
 * fake module container, which leads to a host with a base URL, and a fake file manager with
 * company and project names. The fakes' fields change between calls on one manager, so ResolvePath
 * has to pick up their current values.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/FileManager.h"
#include "core/FilePathManager.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

// A page host that knows one base URL (or none).
class FakeHost final : public Host {
public:
  std::string baseUrl;
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 0; }
  int OpenUrl(const char*) override { return 0; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 0; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char*, int*) override { return 0; }
  int SetStringProperty(const char*, const char*) override { return 0; }
  // The result is 0 even without a base URL, and out is then left untouched. A caller has to look
  // at the text, not at the return value, to know whether there is one.
  int GetStringProperty(const char* name, String* out) override {
    if (std::string(name) == "baseurl" && !baseUrl.empty()) out->Set(baseUrl.c_str());
    return 0;
  }
};

// Just the link to the host works here. Adding modules or registering interfaces is refused with
// 1, and lookups find nothing.
class FakeContainer final : public ElementBase<ModuleContainer> {
public:
  explicit FakeContainer(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::ModuleContainer; }
  void SetHost(Host* host) override { mHost = host; }
  Host* GetHost() override { return mHost; }
  int AddModule(Element*) override { return 1; }
  Element* GetModuleAt(int) override { return nullptr; }
  Element* FindModule(int) override { return nullptr; }
  int RegisterInterface(Element*, int) override { return 1; }
  int StartModules() override { return 0; }
  int StopModules() override { return 0; }

private:
  // A bare pointer that is not owned: the host lives on the test's stack and has to outlive its
  // use through the container.
  Host* mHost = nullptr;
};

class FakeFileManager final : public ElementBase<FileManager> {
public:
  explicit FakeFileManager(Core* core) : ElementBase(core) {}
  // The tests write these fields directly, since the setters below refuse with 1.
  std::string company, project;
  int GetKind() override { return Kind::FileManager; }
  // An empty field is reported as null, which stands for a missing name. The pointer leads into
  // the string itself, so it must not be kept across an assignment to the field.
  const char* GetCompanyName() override { return company.empty() ? nullptr : company.c_str(); }
  int SetCompanyName(const char*) override { return 1; }
  const char* GetProjectName() override { return project.empty() ? nullptr : project.c_str(); }
  int SetProjectName(const char*) override { return 1; }
  int Update() override { return 0; }
  int DeleteFile(const char*) override { return 1; }
  int GetFileCount() override { return 0; }
  const char* GetFileNameAtIndex(int) override { return nullptr; }
};

}  // namespace

TEST(FilePathManager, ResolvesPrefixesAndDefaultLocations) {
  ScopedCore core;
  LiveElements live;
  auto* system = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  // Expected paths are built from what the system service reports, so the table does not depend on
  // the machine. They are joined without adding a separator, so each folder has to end with one
  // already.
  const std::string temp = system->GetTempFolder();
  const std::string desktop = system->GetDesktopFolder();
  const std::string cache = system->GetCacheFolder();
  const std::string module = system->GetModuleFolder();

  FakeHost host;
  host.baseUrl = "http://pages.example/tour/";
  Ref<FakeContainer> container(new FakeContainer(core.get()));
  container->SetHost(&host);
  Ref<FakeFileManager> files(new FakeFileManager(core.get()));
  files->company = "Acme";
  files->project = "Tour";
  core->SetInstance(Kind::ModuleContainer, container.get());
  core->SetInstance(Kind::FileManager, files.get());

  Ref<FilePathManager> manager(KindCastAs<FilePathManager>(core->Create(Kind::FilePathManager, 0)));
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetDefaultLocation(), 0);
  // As the rows show, location 0 is the page's base URL, 1 the desktop, 2 the temporary folder and
  // 3 the cache folder, while an unknown number such as 9 acts like 1. The prefix rows use
  // location 1, so an unrecognised <tempdir> would show up as a desktop path.
  struct Case {
    int location;
    const char* text;
    std::string expected;
  } cases[] = {
      // prefixes, any case; the base is followed directly by the rest
      {1, "<tempdir>x.png", temp + "x.png"},
      {1, "<DESKTOP>shots/a.jpg", desktop + "shots/a.jpg"},
      {1, "<CurrDir>scene.mrv", "http://pages.example/tour/scene.mrv"},
      {1, "<USERDIR>f.dat", cache + "Acme/Tour/f.dat"},
      // paths with a drive stay as they are, whatever the location
      {2, "D:\\x.png", "D:\\x.png"},
      {2, "/abs/x.png", "/abs/x.png"},
      {3, "http://h/x.mrv", "http://h/x.mrv"},
      // no prefix, no drive: the default location
      {0, "x.png", "http://pages.example/tour/x.png"},
      {1, "x.png", desktop + "x.png"},
      {2, "x.png", temp + "x.png"},
      {3, "x.png", cache + "x.png"},  // without the file manager's folders
      {9, "sub\\x.png", desktop + "sub\\x.png"},
      {1, "", desktop},
      {1, nullptr, desktop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager->SetDefaultLocation(c.location), 0);
    const char* resolved = manager->ResolvePath(c.text);
    // This has to stop the test, because a std::string cannot be built from null. The message
    // below replaces a null text for the same reason.
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(std::string(resolved), c.expected) << c.location << " " << (c.text ? c.text : "null");
  }

  // Without a base URL the module folder stands in; without a project only
  // the company folder is added.
  host.baseUrl.clear();
  files->project.clear();
  EXPECT_EQ(std::string(manager->ResolvePath("<CURRDIR>x")), module + "x");
  EXPECT_EQ(std::string(manager->ResolvePath("<USERDIR>x")), cache + "Acme/x");
  // Having no host at all must give the same result as a host without a base URL.
  container->SetHost(nullptr);
  EXPECT_EQ(std::string(manager->ResolvePath("<CURRDIR>x")), module + "x");

  // Without the system service the text comes back as given.
  core->SetInstance(Kind::SystemApp, nullptr);
  EXPECT_STREQ(manager->ResolvePath("<TEMPDIR>x.png"), "<TEMPDIR>x.png");
  core->SetInstance(Kind::SystemApp, system);

  // The Refs would otherwise let go at the end of the scope, after the count below is taken. The
  // core's entries are cleared before the fakes they name are released.
  core->SetInstance(Kind::ModuleContainer, nullptr);
  core->SetInstance(Kind::FileManager, nullptr);
  manager.Reset();
  container.Reset();
  files.Reset();
  EXPECT_EQ(live.Delta(), 0);
}

// Names from outside: a company or project name that is not one safe name
// adds no folder, and a text that leads out of a local folder is refused.
TEST(FilePathManager, KeepsPathsInsideTheirFolders) {
  ScopedCore core;
  auto* system = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string temp = system->GetTempFolder();
  const std::string cache = system->GetCacheFolder();
  Ref<FakeFileManager> files(new FakeFileManager(core.get()));
  core->SetInstance(Kind::FileManager, files.get());
  Ref<FilePathManager> manager(KindCastAs<FilePathManager>(core->Create(Kind::FilePathManager, 0)));
  ASSERT_TRUE(manager);
  // Each name is judged by itself: ".." loses the company but keeps Tour, "a/b" loses the project
  // but keeps Acme, and with "C:" and "x\y" both are dropped and the file lands directly in the
  // cache folder. For the text it matters whether it climbs above its base. "sub/../x.png" goes
  // down one and up one, so it passes, and comes back unshortened. "../../f.dat" is refused
  // although two steps up from Acme/Tour would still end in the cache folder.
  struct Case {
    const char* company;
    const char* project;
    const char* text;
    std::string expected;  // empty: refused
  } cases[] = {
      {"..", "Tour", "<USERDIR>f.dat", cache + "Tour/f.dat"},
      {"Acme", "a/b", "<USERDIR>f.dat", cache + "Acme/f.dat"},
      {"C:", "x\\y", "<USERDIR>f.dat", cache + "f.dat"},
      {"Acme", "Tour", "<USERDIR>../../f.dat", ""},
      {"", "", "<TEMPDIR>../x.png", ""},
      {"", "", "<TEMPDIR>sub/../x.png", temp + "sub/../x.png"},
  };
  for (const Case& c : cases) {
    files->company = c.company;
    files->project = c.project;
    const char* resolved = manager->ResolvePath(c.text);
    // Refusal is a null result, not an empty text. In the other branch a null is turned into
    // "(null)", so an unexpected refusal fails the comparison instead of crashing the test.
    if (c.expected.empty())
      EXPECT_EQ(resolved, nullptr) << c.text;
    else
      EXPECT_EQ(std::string(resolved ? resolved : "(null)"), c.expected) << c.company << " " << c.text;
  }
  core->SetInstance(Kind::FileManager, nullptr);
}
