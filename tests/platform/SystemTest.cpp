#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/File.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "tests/support/TestEnvironment.h"

using namespace Platform;

namespace {

// Sets an environment variable for one scope.
class EnvOverride {
public:
  EnvOverride(const char* name, const char* value) : mName(name) {
    const char* old = std::getenv(name);
    mHad = old != nullptr;
    if (mHad) mOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvOverride() {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }

private:
  std::string mName;
  std::string mOld;
  bool mHad = false;
};

std::string Root() { return MRV2Test::PrivateRoot(); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(PlatformSystem, TempPathIsAPrivateFolderBelowTmpdir) {
  std::string path;
  ASSERT_TRUE(GetTempPath(&path));
  std::string expected = Root() + "/tmp/marevo-" + std::to_string(getuid()) + "/";
  EXPECT_EQ(path, expected);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted where the base belongs is refused.
  std::string other = Root() + "/tmp-planted";
  mkdir(other.c_str(), 0700);
  mkdir((other + "/target").c_str(), 0700);
  ASSERT_EQ(symlink((other + "/target").c_str(), (other + "/marevo-" + std::to_string(getuid())).c_str()), 0);
  EnvOverride tmp("TMPDIR", other.c_str());
  EXPECT_FALSE(GetTempPath(&path));
  EXPECT_TRUE(path.empty());
}

// A TMPDIR that another user may change could lead the private base, and
// every file below it, wherever that user wants: /tmp stands in for it.
// One only this user and root may change is used as it is.
TEST(PlatformSystem, TempPathStaysOutOfFoldersAnotherUserMayChange) {
  const std::string base = Root() + "/tmp-owners";
  const std::string own = "marevo-" + std::to_string(getuid()) + "/";
  auto folder = [](const std::string& path, mode_t mode) {
    mkdir(path.c_str(), 0700);
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    return path;
  };
  folder(base, 0755);
  folder(base + "/open", 0777);
  folder(base + "/open/tmp", 0700);
  folder(base + "/sticky", 01777);
  folder(base + "/sticky/tmp", 0700);
  folder(base + "/kept", 0755);
  ASSERT_EQ(symlink((base + "/kept").c_str(), (base + "/open/link").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    folder(base + "/theirs", 0755);
    folder(base + "/theirs/tmp", 0700);
    ASSERT_EQ(chown((base + "/theirs").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* what;
    std::string tmpdir;
    std::string expected;
    bool rootOnly;
  } const cases[] = {
      {"below a folder others may write", base + "/open/tmp", "/tmp/" + own, false},
      {"through a link others may swap", base + "/open/link", "/tmp/" + own, false},
      {"below another user's folder", base + "/theirs/tmp", "/tmp/" + own, true},
      {"below a sticky folder, ours", base + "/sticky/tmp", base + "/sticky/tmp/" + own, false},
      {"below our own folders, with a trailing slash", base + "/kept/", base + "/kept/" + own, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && !root) continue;
    EnvOverride tmp("TMPDIR", c.tmpdir.c_str());
    std::string path;
    ASSERT_TRUE(GetTempPath(&path));
    EXPECT_EQ(path, c.expected);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
  }
  // Nothing was made where another user could reach it.
  EXPECT_FALSE(std::filesystem::exists(base + "/open/tmp/" + own));
  if (root) {
    EXPECT_FALSE(std::filesystem::exists(base + "/theirs/tmp/" + own));
  }
}

TEST(PlatformSystem, UserFolders) {
  std::string home = Root() + "/home";
  std::string config = Root() + "/config";
  struct Case {
    const char* userDirs;  // content of user-dirs.dirs, null for no file
    std::string desktop;
  } cases[] = {
      {nullptr, home + "/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop"},  // not absolute: ignored
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", home + "/Desktop"},
  };
  for (const Case& c : cases) {
    std::string file = config + "/user-dirs.dirs";
    unlink(file.c_str());
    if (c.userDirs) std::ofstream(file) << c.userDirs;
    std::string desktop;
    ASSERT_TRUE(GetUserFolder(UserFolder::Desktop, &desktop));
    EXPECT_EQ(desktop, c.desktop) << (c.userDirs ? c.userDirs : "(none)");
  }

  std::string data;
  ASSERT_TRUE(GetUserFolder(UserFolder::LocalAppData, &data));
  EXPECT_EQ(data, Root() + "/data");
  EnvOverride noData("XDG_DATA_HOME", nullptr);
  ASSERT_TRUE(GetUserFolder(UserFolder::LocalAppData, &data));
  EXPECT_EQ(data, home + "/.local/share");
}

TEST(PlatformSystem, OSVersionAndComputerName) {
  struct Case {
    const char* env;
    int major, minor;
    bool given;  // the version came from MRV_OS_VERSION
  } cases[] = {{nullptr, 5, 1, false}, {"6.1", 6, 1, true},    {"10.0", 10, 0, true}, {"7", 5, 1, false},
               {"x.1", 5, 1, false},   {"6.1x", 5, 1, false}, {"-6.1", 5, 1, false}, {"", 5, 1, false},
               {"5.1", 5, 1, true}};
  for (const Case& c : cases) {
    EnvOverride version("MRV_OS_VERSION", c.env);
    int major = -1, minor = -1;
    EXPECT_EQ(GetOSVersion(&major, &minor), c.given) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(major, c.major) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(minor, c.minor) << (c.env ? c.env : "(unset)");
  }

  char host[256];
  ASSERT_EQ(gethostname(host, sizeof(host)), 0);
  char name[256];
  unsigned size = sizeof(name);
  ASSERT_TRUE(GetComputerName(name, &size));
  EXPECT_STREQ(name, host);
  EXPECT_EQ(size, std::string(host).size());
  size = static_cast<unsigned>(std::string(host).size());  // no room for the terminator
  EXPECT_FALSE(GetComputerName(name, &size));
  EXPECT_EQ(size, std::string(host).size() + 1);
}

TEST(PlatformSystem, MessageBoxHookAndDefault) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox("text", "Caption", MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: text\n");

  struct Seen {
    std::string text, caption;
    unsigned style = 0;
  } seen;
  SetMessageBoxHook(
      [](const char* text, const char* caption, unsigned style, void* data) {
        auto* s = static_cast<Seen*>(data);
        s->text = text;
        s->caption = caption;
        s->style = style;
        return 7;
      },
      &seen);
  EXPECT_EQ(MessageBox("hello", "Info", MB_OK), 7);
  SetMessageBoxHook(nullptr, nullptr);
  EXPECT_EQ(seen.text, "hello");
  EXPECT_EQ(seen.caption, "Info");
  EXPECT_EQ(seen.style, MB_OK);
}

TEST(PlatformSystem, ShellOpenPassesOneArgumentWithoutAShell) {
  // A stand-in xdg-open first on PATH records its arguments, one per line.
  std::string bin = Root() + "/fakebin";
  mkdir(bin.c_str(), 0700);
  std::string log = Root() + "/opened.txt";
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0700);
  EnvOverride path("PATH", (bin + ":/usr/bin:/bin").c_str());

  auto waitForLines = [&](size_t lines) {
    for (int i = 0; i < 500; ++i) {
      std::string text = ReadText(log);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadText(log);
  };

  const char* url = "https://example.com/a?b=1&c=$(touch pwned);x";
  EXPECT_TRUE(ShellOpen(url));
  EXPECT_EQ(waitForLines(1), std::string(url) + "\n");
  EXPECT_FALSE(PathExists("pwned"));

  std::string local = Root() + "/doc file.txt";
  std::ofstream(local) << "x";
  std::string winForm = local;
  std::replace(winForm.begin(), winForm.end(), '/', '\\');
  EXPECT_TRUE(ShellOpen(winForm.c_str()));
  EXPECT_EQ(waitForLines(2), std::string(url) + "\n" + local + "\n");

  for (const char* refused : {"ftp://example.com/x", "javascript:alert(1)", "/no/such/file", "-h", "",
                              "http://bad\nline"})
    EXPECT_FALSE(ShellOpen(refused)) << refused;
  EXPECT_FALSE(ShellOpen(nullptr));
}

namespace {

// The signal dispositions a program starts with and those its opener must
// start with: SIGPIPE, which the program ignores for itself, at its default
// unless the program was started with it ignored; a hang-up ignored at the
// start (nohup) stays ignored; Ctrl-C, which the program catches, is at its
// default.
struct ChildSignals {
  bool pipeIgnoredAtStart, hangUpIgnoredAtStart;
};
constexpr ChildSignals kChildSignals[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The SigIgn mask of /proc/PID/status in text ("SigIgn:\t0000000000001000").
bool Ignores(const std::string& status, int signal) {
  const size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

void StartWith(int signal, bool ignored) {
  struct sigaction action = {};
  action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// In a process of its own: starts as c says, catches stop requests as the
// programs do and opens url with the opener first on PATH, which writes its
// own status line to log. 0 when the opener's dispositions are as they
// should be; 1-5 name what went wrong.
int OpenerSignals(const ChildSignals& c, const char* url, const std::string& log) {
  StartWith(SIGPIPE, c.pipeIgnoredAtStart);
  StartWith(SIGHUP, c.hangUpIgnoredAtStart);
  StartWith(SIGINT, false);
  Platform::CatchStopRequests();
  if (!ShellOpen(url)) return 1;
  std::string status;
  for (int i = 0; i < 1000 && status.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = ReadText(log);
  }
  if (status.empty()) return 2;
  if (Ignores(status, SIGPIPE) != c.pipeIgnoredAtStart) return 3;
  if (Ignores(status, SIGHUP) != c.hangUpIgnoredAtStart) return 4;
  if (Ignores(status, SIGINT)) return 5;
  return 0;
}

}  // namespace

TEST(PlatformSystem, TheOpenerStartsWithSigpipeAtItsDefaultUnlessIgnoredAtStart) {
  std::string bin = Root() + "/sigbin";
  mkdir(bin.c_str(), 0700);
  const std::string log = Root() + "/opener-status.txt";
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status >'" << log << ".tmp' && mv '" << log << ".tmp' '" << log
           << "'\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0700);
  EnvOverride path("PATH", (bin + ":/usr/bin:/bin").c_str());
  for (const ChildSignals& c : kChildSignals) {
    std::remove(log.c_str());
    EXPECT_EXIT(std::_Exit(OpenerSignals(c, "https://example.com/", log)), ::testing::ExitedWithCode(0), "")
        << "SIGPIPE ignored at start " << c.pipeIgnoredAtStart << ", SIGHUP " << c.hangUpIgnoredAtStart;
  }
}
