/*
 * Exercises the SystemApp service of a Core: its private temporary folder, the other folders, the
 * reported system version, message boxes, stored install folders and the wait for messages, and
 * then how a Core starts and fails. Many tests keep the Core in an inner block, so that the checks
 * after it see what the Core's end left on disk. Environment overrides are declared ahead of the
 * Core and therefore hold from its start to its end. Where a Core is started by hand, the test
 * releases it and then unbinds it from the thread.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreImp.h"
#include "core/SystemApp.h"
#include "core/SystemAppImp.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessMemory.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "tests/core/FileTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Callers release nothing and use the result only while the Core is alive.
SystemApp* System(Core* core) { return KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp)); }

// Sets an environment variable for one scope.
class EnvOverride {
public:
  // A null value unsets the variable for the scope. The old value is copied because the pointer
  // from getenv may not outlive the setenv that follows.
  EnvOverride(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old, mHad = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvOverride() { mHad ? setenv(mName.c_str(), mOld.c_str(), 1) : unsetenv(mName.c_str()); }

private:
  std::string mName, mOld;
  // Tells a variable that was unset from one set to empty text, so the destructor restores the
  // right one of the two.
  bool mHad = false;
};

// The shared base under which each run gets its own folder; for user 1000 it ends in
// tmp/marevo-1000/.
std::string TempBase() { return PrivateRoot() + "/tmp/marevo-" + std::to_string(getuid()) + "/"; }

// Records message boxes instead of printing them.
struct BoxLog {
  std::string caption, text;
  unsigned style = 0;
  // A static function, since the hook is a plain function pointer and finds its log through data.
  // It copies both texts, so the log stays readable after the call.
  static int Hook(const char* text, const char* caption, unsigned style, void* data) {
    auto* log = static_cast<BoxLog*>(data);
    log->text = text;
    log->caption = caption;
    log->style = style;
    // Differs from IDOK, so a test can see that the hook's answer is what ShowError and ShowInfo
    // return.
    return 5;
  }
};

}  // namespace

TEST(SystemApp, EachCoreHasItsOwnPrivateTempFolder) {
  std::string first, second;
  {
    ScopedCore a;
    ScopedCore b;
    ASSERT_NE(System(a.get()), nullptr);
    const char* folderA = System(a.get())->GetTempFolder();
    const char* folderB = System(b.get())->GetTempFolder();
    ASSERT_NE(folderA, nullptr);
    ASSERT_NE(folderB, nullptr);
    // Copied, because the names are needed after both Cores and their services are gone.
    first = folderA;
    second = folderB;
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
      // rfind with position 0 tests for a prefix: the folder must lie in the user's base and its
      // name begin with MRV.
      EXPECT_EQ(folder.rfind(TempBase() + "MRV", 0), 0u) << folder;
      EXPECT_EQ(folder.back(), '/');
      struct stat st {};
      ASSERT_EQ(lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Leaves one folder with a file in it, so the end has to empty it before it can remove it.
    WriteFileText(first + "download.mrv", "x");
  }
  // Released with its Core: emptied and removed.
  EXPECT_FALSE(FileExists(first));
  EXPECT_FALSE(FileExists(second));

  // Cores started on many threads at once never share a folder.
  std::mutex mutex;
  std::set<std::string> folders;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A thread holds its four Cores together until their names are recorded, so those four
      // folders exist side by side.
      std::vector<Core*> cores;
      for (int i = 0; i < 4; ++i) cores.push_back(StartCore(nullptr, nullptr, 0, nullptr));
      for (Core* core : cores) {
        // The lock guards only the set. StartCore runs outside it, so that the threads really
        // compete for folder names.
        std::lock_guard<std::mutex> lock(mutex);
        folders.insert(System(core)->GetTempFolder());
      }
      for (Core* core : cores) core->Release();
      // StartCore binds the new Core to its thread; this drops the binding once the Cores are
      // released.
      BindCore(nullptr);
    });
  for (auto& t : threads) t.join();
  // 8 threads with 4 Cores each: 32 names, and a shared folder would make the set smaller.
  EXPECT_EQ(folders.size(), 32u);
}

TEST(SystemApp, CleaningKeepsHiddenFilesAndSubfolders) {
  std::string folder;
  {
    ScopedCore core;
    SystemApp* system = System(core.get());
    folder = system->GetTempFolder();
    WriteFileText(folder + "a.bin", "x");
    WriteFileText(folder + "b.txt", "x");
    WriteFileText(folder + ".hidden", "x");
    mkdir((folder + "sub").c_str(), 0700);
    WriteFileText(folder + "sub/inner.bin", "x");
    // Gives 0 although .hidden and sub stay: cleaning takes only the plain files directly in the
    // folder and does not go down into subfolders.
    EXPECT_EQ(system->CleanTempFolder(), 0);
    EXPECT_FALSE(FileExists(folder + "a.bin"));
    EXPECT_FALSE(FileExists(folder + "b.txt"));
    EXPECT_TRUE(FileExists(folder + ".hidden"));
    EXPECT_TRUE(FileExists(folder + "sub/inner.bin"));
  }
  // The end of the run takes what cleaning left as well.
  EXPECT_FALSE(FileExists(folder));
}

// The per-run folder goes at the end whatever the run left in it: hidden
// files (a download named ".x.mrv", a work file), subfolders and links. A
// link is removed, never followed out of the folder.
TEST(SystemApp, TheEndTakesThePerRunFolderWithAllItHolds) {
  const std::string outside = PrivateRoot() + "/outside/";
  mkdir(outside.c_str(), 0700);
  WriteFileText(outside + "keep.txt", "keep");
  std::string folder;
  {
    ScopedCore core;
    folder = System(core.get())->GetTempFolder();
    mkdir((folder + ".cache").c_str(), 0700);
    // The hidden file inside a hidden folder makes the removal go down a level; deleting the top
    // entries alone would leave .cache standing.
    for (const char* name : {".x.mrv", ".x.mrv.1a2b.tmp", ".cache/.inner"}) WriteFileText(folder + name, "x");
    // One link to a folder and one to a file, both pointing out of the per-run folder. If either
    // were followed, keep.txt would be lost or changed.
    symlink(outside.c_str(), (folder + "out").c_str());
    symlink((outside + "keep.txt").c_str(), (folder + ".keep").c_str());
  }
  EXPECT_FALSE(FileExists(folder));
  EXPECT_EQ(ReadFileText(outside + "keep.txt"), "keep");
}

// The clean-up reaches only the folder the service made: a folder given
// later keeps its files, a name holding '\\' is not read as a path, and the
// folder made at start-up is still cleaned and removed at the end.
TEST(SystemApp, CleaningTouchesOnlyTheFolderItMade) {
  std::string given = PrivateRoot() + "/given/";
  mkdir(given.c_str(), 0700);
  WriteFileText(given + "precious.txt", "keep");
  std::string made;
  {
    ScopedCore core;
    SystemApp* system = System(core.get());
    made = system->GetTempFolder();
    mkdir((made + "sub").c_str(), 0700);
    WriteFileText(made + "sub/inner.bin", "keep");
    // A backslash is an ordinary character in a file name here, so this is one file beside the
    // folder sub. Read as a path, its name would lead cleaning to sub/inner.bin.
    WriteFileText(made + "sub\\inner.bin", "x");
    WriteFileText(made + "plain.bin", "x");
    ASSERT_EQ(system->SetTempFolder(given.c_str()), 0);
    // The service now names the given folder, yet cleaning works on the one it made: precious.txt
    // stays and plain.bin goes.
    EXPECT_EQ(system->CleanTempFolder(), 0);
    EXPECT_EQ(ReadFileText(given + "precious.txt"), "keep");
    EXPECT_FALSE(FileExists(made + "plain.bin"));
    EXPECT_EQ(ReadFileText(made + "sub/inner.bin"), "keep");
    // The file with the backslash in its name is left by cleaning too, not only the one in the
    // subfolder.
    EXPECT_TRUE(FileExists(made + "sub\\inner.bin"));
    std::remove((made + "sub\\inner.bin").c_str());
    std::remove((made + "sub/inner.bin").c_str());
    rmdir((made + "sub").c_str());
  }
  EXPECT_EQ(ReadFileText(given + "precious.txt"), "keep");
  EXPECT_TRUE(FileExists(given));
  EXPECT_FALSE(FileExists(made));
}

TEST(SystemApp, NoTempFolderWhenNoneCanBeMade) {
  // TMPDIR names a file: every attempt fails, the folder stays unset, and
  // the end of the Core touches nothing.
  std::string file = PrivateRoot() + "/not-a-folder";
  WriteFileText(file, "keep");
  EnvOverride tmp("TMPDIR", file.c_str());
  {
    ScopedCore core;
    ASSERT_NE(core.get(), nullptr);
    EXPECT_EQ(System(core.get())->GetTempFolder(), nullptr);
    // Having no folder to clean counts as success.
    EXPECT_EQ(System(core.get())->CleanTempFolder(), 0);
  }
  EXPECT_EQ(ReadFileText(file), "keep");
}

TEST(SystemApp, ALinkPlantedAtTheBasesNameIsLeftAlone) {
  // A link planted where the private base belongs: the run's folder is made
  // in a base of its own beside it, never through the link.
  std::string planted = PrivateRoot() + "/planted";
  mkdir(planted.c_str(), 0700);
  mkdir((planted + "/elsewhere").c_str(), 0700);
  WriteFileText(planted + "/elsewhere/precious.txt", "keep");
  // Exactly the name the private base would have, so the service meets the link when it looks for
  // its base.
  const std::string link = planted + "/marevo-" + std::to_string(getuid());
  symlink((planted + "/elsewhere").c_str(), link.c_str());
  EnvOverride tmp("TMPDIR", planted.c_str());
  {
    ScopedCore core;
    ASSERT_NE(core.get(), nullptr);
    const char* folder = System(core.get())->GetTempFolder();
    ASSERT_NE(folder, nullptr);
    // The base used instead has the link's name, a dot and more. For user 1000 the folder begins
    // with planted/marevo-1000. and so is not reached through the link.
    EXPECT_EQ(std::string(folder).rfind(link + ".", 0), 0u) << folder;
    EXPECT_EQ(System(core.get())->CleanTempFolder(), 0);
  }
  EXPECT_EQ(ReadFileText(planted + "/elsewhere/precious.txt"), "keep");
  char target[512] = {};
  // readlink succeeds only on a symbolic link, so a positive length shows that the link itself is
  // still there and was not replaced by a folder.
  EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
}

TEST(SystemApp, TempFolderNumbers) {
  // The number is k * 987654321 + ((t + 418816446) ^ 0x722A8C43) in wrapping 32-bit arithmetic,
  // written here with unsigned values because signed overflow is undefined. For k = 1 and t = 0
  // the bracket is 1792814589 and the sum 2780468910, which as an int is -1514498386. In the last
  // case t + 418816446 wraps to 418816445 before the exclusive or.
  struct Case {
    uint32_t k, t;
    int expected;
  } cases[] = {
      // k = 1, t = 0: 987654321 + (418816446 ^ 0x722A8C43) wraps to a negative number
      {1, 0, static_cast<int>(987654321u + (418816446u ^ 0x722A8C43u))},
      {2, 0, static_cast<int>(2u * 987654321u + (418816446u ^ 0x722A8C43u))},
      {1, 0xFFFFFFFFu, static_cast<int>(987654321u + ((0xFFFFFFFFu + 418816446u) ^ 0x722A8C43u))},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemAppImp::TempFolderNumber(c.k, c.t), c.expected);
  EXPECT_LT(SystemAppImp::TempFolderNumber(1, 0), 0);
  // The same millisecond with the next counter value gives another folder.
  EXPECT_NE(SystemAppImp::TempFolderNumber(1, 1234), SystemAppImp::TempFolderNumber(2, 1234));
}

TEST(SystemApp, FoldersNamesAndVersion) {
  ScopedCore core;
  SystemApp* system = System(core.get());
  EXPECT_EQ(system->GetKind(), Kind::SystemApp);
  EXPECT_EQ(system->GetOSMajorVersion(), 5);
  EXPECT_EQ(system->GetOSMinorVersion(), 1);
  EXPECT_STREQ(system->GetOSName(), "Windows XP");
  EXPECT_EQ(std::string(system->GetDesktopFolder()), PrivateRoot() + "/home/Desktop/");
  EXPECT_EQ(std::string(system->GetCacheFolder()), PrivateRoot() + "/data/Marevo/");
  EXPECT_EQ(std::string(system->GetUserAppFolder()), PrivateRoot() + "/data/Marevo2011/");
  EXPECT_STREQ(system->GetInstallFolder(0), "/opt/Marevo/");
  EXPECT_STREQ(system->GetEditionFolder(), "/opt/Marevo/MarevoBox2011/");
  // Indexes 0, 1 and 2 are in use; the neighbours on both sides give null.
  EXPECT_EQ(system->GetInstallFolder(3), nullptr);
  EXPECT_EQ(system->GetInstallFolder(-1), nullptr);
  EXPECT_EQ(system->GetInstanceHandle(), nullptr);

  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, so the length it returned sets the end of the text.
  std::string program(exe, static_cast<size_t>(n));
  // The folder keeps its final slash: /a/b/test gives /a/b/.
  EXPECT_EQ(std::string(system->GetModuleFolder()), program.substr(0, program.rfind('/') + 1));

  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  // 14 characters and the terminator just fill 15 bytes. A longer name gives null and is not cut
  // short.
  if (std::string(host).size() < 15)
    EXPECT_STREQ(system->GetComputerName(), host);
  else
    EXPECT_EQ(system->GetComputerName(), nullptr);  // does not fit the 15-character buffer

  EXPECT_EQ(system->SetDesktopFolder("/elsewhere/"), 0);
  EXPECT_STREQ(system->GetDesktopFolder(), "/elsewhere/");
  // Null is a valid setting and clears the folder; the default does not come back.
  EXPECT_EQ(system->SetDesktopFolder(nullptr), 0);
  EXPECT_EQ(system->GetDesktopFolder(), nullptr);
}

TEST(SystemApp, OSNamesByVersion) {
  // The version comes from MRV_OS_VERSION. A version may have no name, as 7.0 does. Where
  // cacheIsTemp is set, the cache folder is the user's base itself, not the per-run folder inside
  // it.
  struct Case {
    const char* version;
    const char* name;
    bool cacheIsTemp;
  } cases[] = {{"3.1", "Before Windows 2000", false}, {"4.0", "Windows 2000", false}, {"5.2", "Windows XP", false},
               {"6.1", "Windows 7", true},            {"7.0", nullptr, true},          {"10.0", "After Windows 7", true}};
  for (const Case& c : cases) {
    EnvOverride version("MRV_OS_VERSION", c.version);
    ScopedCore core;
    SystemApp* system = System(core.get());
    if (c.name)
      EXPECT_STREQ(system->GetOSName(), c.name) << c.version;
    else
      EXPECT_EQ(system->GetOSName(), nullptr) << c.version;
    // From version 6 on the cache is the system's temporary path.
    EXPECT_EQ(std::string(system->GetCacheFolder()), c.cacheIsTemp ? TempBase() : PrivateRoot() + "/data/Marevo/")
        << c.version;
  }
}

TEST(SystemApp, CommandLineAndMessageBoxes) {
  // The third argument decides whether the command line can be read later: 1 shows it, 0 makes
  // GetCommandLine return null for the same text.
  Core* shown = StartCore(nullptr, "-open scene.mrv", 1, nullptr);
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(System(shown)->GetCommandLine(), "-open scene.mrv");
  shown->Release();
  Core* hidden = StartCore(nullptr, "-open scene.mrv", 0, nullptr);
  EXPECT_EQ(System(hidden)->GetCommandLine(), nullptr);

  BoxLog log;
  Platform::SetMessageBoxHook(&BoxLog::Hook, &log);
  // A null caption is replaced before the hook is called, here with "Error"; a caption that is
  // given, as in the ShowInfo call further down, passes unchanged.
  EXPECT_EQ(System(hidden)->ShowError("x", nullptr), 5);
  EXPECT_EQ(log.caption, "Error");
  EXPECT_EQ(log.style, Platform::MB_ICONERROR);
  EXPECT_EQ(System(hidden)->ShowInfo("y", "T"), 5);
  EXPECT_EQ(log.caption, "T");
  EXPECT_EQ(log.text, "y");
  EXPECT_EQ(log.style, Platform::MB_OK);
  // Unhooked here because log is a local. From now on a box goes to standard error and answers
  // IDOK.
  Platform::SetMessageBoxHook(nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(System(hidden)->ShowInfo("Saved.", nullptr), Platform::IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Info: Saved.\n");
  EXPECT_EQ(System(hidden)->OpenDocument("ftp://refused/x"), 0);
  hidden->Release();
  BindCore(nullptr);
}

TEST(SystemApp, InstallFoldersLiveInTheRegistry) {
  {
    ScopedCore core;
    SystemApp* system = System(core.get());
    EXPECT_EQ(system->GetInstallFolder(1), nullptr);
    EXPECT_EQ(system->SetInstallFolder("/srv/marevo/", 1), 0);
    EXPECT_STREQ(system->GetInstallFolder(1), "/srv/marevo/");
    // Index 1 was read back before this write. Both indexes share one stored place, so the next
    // Core finds this later text under 1 as well as 2.
    EXPECT_EQ(system->SetInstallFolder("/srv/marevo64/", 2), 0);
    // Index 0 takes effect in this Core only: the edition folder follows it at once, but the next
    // Core starts again from /opt/Marevo/.
    EXPECT_EQ(system->SetInstallFolder("/usr/local/", 0), 0);
    EXPECT_STREQ(system->GetEditionFolder(), "/usr/local/MarevoBox2011/");
  }
  // A later Core finds the stored folders (one view holds both).
  ScopedCore core;
  EXPECT_STREQ(System(core.get())->GetInstallFolder(1), "/srv/marevo64/");
  EXPECT_STREQ(System(core.get())->GetInstallFolder(2), "/srv/marevo64/");
  EXPECT_STREQ(System(core.get())->GetInstallFolder(0), "/opt/Marevo/");
}

TEST(SystemApp, WaitForMessages) {
  ScopedCore core;
  SystemApp* system = System(core.get());
  // Nothing is posted yet, so the wait runs out after 20 ms and gives 258; a message that arrives
  // in time gives 0.
  EXPECT_EQ(system->WaitForMessages(20), 258);
  // Taken on the waiting thread. Asked for inside the lambda, it would be the poster's own id and
  // the message would go to the wrong queue.
  uint32_t me = Platform::GetCurrentThreadId();
  std::thread poster([me] {
    Platform::Sleep(10);
    Platform::PostThreadMessage(me, Platform::WM_APP + 6, 0, 0);
  });
  // The long limit only bounds a failing run; normally the post ends the wait after about 10 ms.
  EXPECT_EQ(system->WaitForMessages(10000), 0);
  poster.join();
}

TEST(StartCore, FailingSystemServiceLeavesNothingBehind) {
  // Started before either Core, so the final check covers all elements of the good Core and of the
  // failed one.
  LiveElements live;
  Core* bound = StartCore(nullptr, nullptr, 0, nullptr);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(CurrentCore(), bound);
  // The last argument makes the system service; returning null from it forces the failure. The
  // start then gives no Core and also leaves the thread without one, although another was bound
  // before.
  Core* failed = StartCoreWith(nullptr, nullptr, 0, nullptr,
                               [](Core*, ModuleHandle, const char*, int) -> Element* { return nullptr; });
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(CurrentCore(), nullptr);
  // The surviving Core is bound again so that it is the current one while it is released.
  BindCore(bound);
  bound->Release();
  BindCore(nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

// The engine inside a host's process raises only the trim threshold: how
// the host allocates large blocks stays the host's own choice.
TEST(StartCore, LeavesTheMmapThresholdToPrograms) {
  ScopedCore core;
  ASSERT_NE(core.get(), nullptr);
  // The result is a set of flags, read once the Core is running: the trim bit must be there and
  // the mmap bit must not.
  unsigned settings = Platform::ProcessMemorySettings();
  EXPECT_NE(settings & Platform::kTrimThresholdSet, 0u);
  EXPECT_EQ(settings & Platform::kMmapThresholdSet, 0u);
}
