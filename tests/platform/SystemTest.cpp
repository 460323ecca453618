#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The user a child runs the ordinary user's cases as, where the tests run
// as root; otherwise the tests' own user.
constexpr uid_t kChildUser = 4321;

uid_t ChildUser() { return geteuid() == 0 ? kChildUser : geteuid(); }

// The user namespace a child runs in, as a sandbox makes it.
enum class Sandbox {
  None,
  ThisUser,       // maps the child's user to itself (unshare -c)
  RootIsThisUser, // maps root to the child's user (unshare -r)
  RootAndOther,   // maps root and one other user to themselves (root only)
  RootOnly,       // maps root to itself (root's unshare -r; root only)
  Nested,         // maps root to the child's user, and in a namespace in that one the user to that root (bubblewrap)
  SubordinateIds, // maps root to the child's user and 1000 ids given to them (/etc/subuid), as podman does
  SubordinateIdsFarDown, // the same, the user's line in /etc/subuid after 600 other users' (a shared machine's)
  SubordinateIdsThousands, // the same, the user's line after 50,000 other users' (a large site's)
  SubordinateIdsPastMost,  // the same, the user's line at the end of a 16 MiB file, past the most that is read
  SubordinateIdsFromZero,  // the same, /etc/subuid a link to /dev/zero, which never ends
  SubordinateIdsFromPipe,  // the same, /etc/subuid a FIFO whose writer keeps writing
  NoMap,          // maps no one (unshare -U): every owner, the child's own too, shows as 65534
};

// The ids the child's user is given in the SubordinateIds sandbox.
constexpr unsigned kSubordinateFirst = 200000;

// What is written to a child's /proc/PID/uid_map (or gid_map) for the
// sandbox, user being the child's user (or group) outside.
std::string IdMap(Sandbox sandbox, unsigned user) {
  switch (sandbox) {
    case Sandbox::ThisUser:
      return std::to_string(user) + " " + std::to_string(user) + " 1\n";
    case Sandbox::RootIsThisUser:
      return "0 " + std::to_string(user) + " 1\n";
    case Sandbox::RootAndOther:
      return "0 0 1\n" + std::to_string(kChildUser) + " " + std::to_string(kChildUser) + " 1\n";
    case Sandbox::RootOnly:
      return "0 0 1\n";
    case Sandbox::Nested:
      return "0 " + std::to_string(user) + " 1\n";
    case Sandbox::SubordinateIds:
    case Sandbox::SubordinateIdsFarDown:
    case Sandbox::SubordinateIdsThousands:
    case Sandbox::SubordinateIdsPastMost:
    case Sandbox::SubordinateIdsFromZero:
    case Sandbox::SubordinateIdsFromPipe:
      return "0 " + std::to_string(user) + " 1\n1 " + std::to_string(kSubordinateFirst) + " 1000\n";
    case Sandbox::NoMap:
    case Sandbox::None:
      break;
  }
  return "";
}

bool WriteProcFile(pid_t pid, const char* name, const std::string& text) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/" + name);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Writes text to this process's own /proc file name.
bool WriteOwnProcFile(const char* name, const std::string& text) {
  std::ofstream out(std::string("/proc/self/") + name);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// True for the sandboxes whose user is given ids in /etc/subuid.
bool GivesSubordinateIds(Sandbox sandbox) {
  switch (sandbox) {
    case Sandbox::SubordinateIds:
    case Sandbox::SubordinateIdsFarDown:
    case Sandbox::SubordinateIdsThousands:
    case Sandbox::SubordinateIdsPastMost:
    case Sandbox::SubordinateIdsFromZero:
    case Sandbox::SubordinateIdsFromPipe:
      return true;
    default:
      return false;
  }
}

// Keeps writing other users' lines into the FIFO at path from a process of
// its own: the FIFO is full when this returns, and never runs dry for long
// nor ends. The writer's process id, which the caller stops (kill) and
// reaps (waitpid) once done with the FIFO, or -1 when it cannot be started.
// The writer ends with this process should it end first, but only while
// this process keeps its users: one that changes them may no longer signal
// it, and the writer would wait on the full FIFO for ever.
pid_t KeepWritingInto(const std::string& path) {
  int full[2];
  if (pipe(full) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t writer = fork();
  if (writer < 0) return -1;
  if (writer > 0) {
    close(full[1]);
    char byte = 0;
    const bool filled = read(full[0], &byte, 1) == 1;
    close(full[0]);
    if (filled) return writer;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    return -1;
  }
  // Open for reading too, the writer is never refused for want of a reader
  // and its writes wait while the FIFO is full.
  const int fifo = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || fifo < 0) _exit(0);
  // The most the FIFO holds, where the system lets it grow.
  fcntl(fifo, F_SETPIPE_SZ, 1 << 20);
  for (int fd = 0; fd < 1024; ++fd)
    if (fd != fifo && fd != full[1]) close(fd);
  std::string lines;
  for (unsigned other = 0; lines.size() < 60000; ++other)
    lines += "user" + std::to_string(10000 + other) + ":" + std::to_string(300000 + other * 65536u) + ":65536\n";
  // Filled first, then told, then kept full.
  while (write(fifo, lines.data(), lines.size()) > 0 || errno == EINTR) {
  }
  const char byte = 'y';
  if (errno != EAGAIN || write(full[1], &byte, 1) != 1 || fcntl(fifo, F_SETFL, 0) != 0) _exit(0);
  close(full[1]);
  for (;;)
    if (write(fifo, lines.data(), lines.size()) < 0 && errno != EINTR) _exit(0);
}

// The FIFO that stands for /etc/subuid in the SubordinateIdsFromPipe
// sandbox.
std::string SubordinateIdsFifo() { return Root() + "/subuid-fifo"; }

// Lists kSubordinateFirst and the 999 ids after it as given to user, in a
// /etc/subuid of this process's own mount namespace (the system's file is
// never changed), as the sandbox says: the user's line first, or after
// other users' lines, or past the most that is read, or in what is no
// plain file and never ends. "" when done, else "SKIP reason".
std::string GiveSubordinateIds(uid_t user, Sandbox sandbox) {
  if (geteuid() != 0) return "SKIP only root can give a user ids";
  // The FIFO is the parent's, made and kept full there (InChild).
  const std::string file = sandbox == Sandbox::SubordinateIdsFromPipe ? SubordinateIdsFifo()
                                                                      : Root() + "/subuid-" + std::to_string(getpid());
  if (sandbox == Sandbox::SubordinateIdsFromZero) {
    if (symlink("/dev/zero", file.c_str()) != 0) return std::string("SKIP no link: ") + std::strerror(errno);
  } else if (sandbox != Sandbox::SubordinateIdsFromPipe) {
    std::ofstream out(file);
    const unsigned others = sandbox == Sandbox::SubordinateIdsFarDown     ? 600
                            : sandbox == Sandbox::SubordinateIdsThousands ? 50000
                                                                          : 0;
    for (unsigned other = 0; other < others; ++other)
      out << "user" << 10000 + other << ":" << 300000 + other * 65536u << ":65536\n";
    // Blank bytes (a hole) up to 16 MiB, then the user's line on a line of
    // its own.
    if (sandbox == Sandbox::SubordinateIdsPastMost) out.seekp(16 << 20) << "\n";
    out << user << ":" << kSubordinateFirst << ":1000\n";
  }
  // The mount is made through the link, at what it names.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(file.c_str(), "/etc/subuid", nullptr, MS_BIND, nullptr) != 0)
    return std::string("SKIP no mount namespace for a /etc/subuid of the test's: ") + std::strerror(errno);
  return "";
}

// Enters a user namespace in this one mapping user to this namespace's
// root, as bubblewrap's second namespace does. "" when done.
std::string EnterNestedNamespace(uid_t user, gid_t group) {
  // A process whose users changed writes its own maps only once it is
  // dumpable again.
  if (prctl(PR_SET_DUMPABLE, 1) != 0 || unshare(CLONE_NEWUSER) != 0) return std::string("SKIP no nested user namespace: ") + std::strerror(errno);
  if (!WriteOwnProcFile("uid_map", std::to_string(user) + " 0 1\n") || !WriteOwnProcFile("setgroups", "deny") ||
      !WriteOwnProcFile("gid_map", std::to_string(group == 0 ? user : group) + " 0 1\n"))
    return "SKIP the nested namespace's maps cannot be written";
  return getuid() == user ? "" : "the nested namespace's user is " + std::to_string(getuid());
}

// Runs work in a child process: as ChildUser() unless asRoot (root's
// tests), in the sandbox, whose maps this process writes as the system
// outside it would. What work answered, or "SKIP reason" where the child
// cannot be made so.
std::string InChild(bool asRoot, Sandbox sandbox, const std::function<std::string()>& work) {
  int ready[2];
  int go[2];
  int answer[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(answer) != 0) return "SKIP no pipe";
  // The writer that keeps a FIFO /etc/subuid full is this process's own:
  // the child changes its users, and could then neither signal it nor have
  // it end with the child. It is stopped and reaped here once the child is
  // done, whatever became of the child.
  pid_t writer = -1;
  if (sandbox == Sandbox::SubordinateIdsFromPipe && geteuid() == 0) {
    const std::string fifo = SubordinateIdsFifo();
    if (mkfifo(fifo.c_str(), 0644) != 0 || chmod(fifo.c_str(), 0644) != 0 || (writer = KeepWritingInto(fifo)) < 0)
      return std::string("SKIP no FIFO and writer: ") + std::strerror(errno);
  }
  const auto stopWriter = [writer] {
    if (writer < 0) return;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  };
  const pid_t child = fork();
  if (child < 0) {
    stopWriter();
    return "SKIP no child process";
  }
  if (child == 0) {
    std::string report;
    const uid_t user = ChildUser();
    if (GivesSubordinateIds(sandbox)) report = GiveSubordinateIds(user, sandbox);
    if (!report.empty()) {
      // skipped
    } else if (!asRoot && geteuid() == 0 &&
               (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
      report = "SKIP cannot become user " + std::to_string(user);
    } else if (sandbox != Sandbox::None && unshare(CLONE_NEWUSER) != 0) {
      report = std::string("SKIP the kernel makes no user namespace here: ") + std::strerror(errno);
    }
    char byte = report.empty() ? 'y' : 'n';
    if (sandbox != Sandbox::None || !report.empty()) {
      if (write(ready[1], &byte, 1) != 1 || (report.empty() && (read(go[0], &byte, 1) != 1 || byte != 'y')))
        if (report.empty()) report = "SKIP the user namespace's maps cannot be written";
    }
    if (report.empty() && sandbox == Sandbox::Nested) report = EnterNestedNamespace(user, getgid());
    if (report.empty()) report = work();
    const ssize_t ignored = write(answer[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  close(answer[1]);
  char byte = 'y';
  if (sandbox != Sandbox::None && read(ready[0], &byte, 1) == 1 && byte == 'y') {
    const unsigned user = asRoot ? 0 : ChildUser();
    const unsigned group = asRoot ? 0 : geteuid() == 0 ? kChildUser : getegid();
    byte = sandbox == Sandbox::NoMap ||
                   (WriteProcFile(child, "uid_map", IdMap(sandbox, user)) && WriteProcFile(child, "setgroups", "deny") &&
                    WriteProcFile(child, "gid_map", IdMap(sandbox, group)))
               ? 'y'
               : 'n';
    const ssize_t ignored = write(go[1], &byte, 1);
    (void)ignored;
  }
  close(go[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(answer[0], buffer, sizeof(buffer))) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(ready[0]);
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  stopWriter();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
  return report;
}

// The private temporary base GetTempPath finds with TMPDIR set so, checked
// to be a private folder of the caller's; "(none)" when there is none.
std::string TempPathWith(const std::string& tmpdir) {
  setenv("TMPDIR", tmpdir.c_str(), 1);
  std::string path;
  if (!GetTempPath(&path)) return "(none)";
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0777) != 0700)
    return path + " (not a private folder of ours)";
  return path;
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

  // Whatever holds the base's name that is not this user's own folder (a
  // link, a pipe, a file, another user's folder) is left as it is: the run
  // makes a private folder of its own beside it, the same for every call,
  // and removes it as the process ends.
  const std::string name = "marevo-" + std::to_string(getuid());
  const bool root = geteuid() == 0;
  const std::string target = Root() + "/tmp-planted-target";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> make;
    bool rootOnly;
  } const planted[] = {
      {"a link", [&](const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }, false},
      {"a pipe", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
      {"a file", [](const std::string& at) { std::ofstream(at) << "theirs"; }, false},
      {"another user's private folder",
       [](const std::string& at) {
         ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
         ASSERT_EQ(chown(at.c_str(), 5555, 5555), 0);
       },
       true},
  };
  for (const Planted& c : planted) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && !root) continue;
    const std::string other = Root() + "/tmp-planted-" + std::to_string(&c - planted);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    const std::string at = other + "/" + name;
    c.make(at);
    struct stat before {};
    ASSERT_EQ(lstat(at.c_str(), &before), 0);
    const std::string found = InChild(true, Sandbox::None, [&] {
      const std::string first = TempPathWith(other);
      std::string again;
      GetTempPath(&again);
      return first == again ? first : first + " then " + again;
    });
    EXPECT_EQ(found.rfind(other + "/" + name + ".", 0), 0u) << found;
    EXPECT_EQ(found.size(), at.size() + 8) << found;
    struct stat after {};
    ASSERT_EQ(lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
  EXPECT_TRUE(std::filesystem::is_empty(target)) << "something was made through the link";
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

  // The same from a child process: an ordinary user (another user where
  // the tests run as root) below a folder it may only search, and in the
  // user namespaces sandboxes make, where root's own folders ("/", /tmp,
  // the tests' folders) show an owner the namespace does not map. A
  // process with no power over other users' files uses its TMPDIR there;
  // root of a namespace that maps other users takes such an owner for
  // another user, as it is.
  const uid_t user = ChildUser();
  const std::string theirs = "marevo-" + std::to_string(user) + "/";
  if (root) {
    // The child reaches the tests' folders, which are root's and private.
    for (const std::string& above : {std::filesystem::path(Root()).parent_path().string(), Root()})
      ASSERT_EQ(chmod(above.c_str(), 0711), 0) << above;
  }
  auto childsFolder = [&](const std::string& path) {
    folder(path, 0700);
    EXPECT_EQ(chown(path.c_str(), user, user), 0) << path;
    return path;
  };
  childsFolder(folder(base + "/search", 0755) + "/tmp");
  ASSERT_EQ(chmod((base + "/search").c_str(), root ? 0711 : 0111), 0);
  childsFolder(folder(base + "/sandbox", 0755) + "/tmp");
  if (root) {
    // Another user's base in a folder both may use, as a namespace without
    // a map shows it: owned by 65534, as the child's own would be.
    folder(base + "/nomap", 01777);
    folder(base + "/nomap/marevo-65534", 0700);
    ASSERT_EQ(chown((base + "/nomap/marevo-65534").c_str(), 5555, 5555), 0);
    folder(base + "/untold", 0755);
    folder(base + "/untold/tmp", 0700);
    ASSERT_EQ(chown((base + "/untold").c_str(), 5555, 5555), 0);
  }
  struct ChildCase {
    const char* what;
    Sandbox sandbox;
    bool asRoot;
    std::string tmpdir;
    std::string expected;
  } const childCases[] = {
      {"below a folder it may only search", Sandbox::None, false, base + "/search/tmp",
       base + "/search/tmp/" + theirs},
      {"in a user namespace of its own user (unshare -c)", Sandbox::ThisUser, false, base + "/sandbox/tmp",
       base + "/sandbox/tmp/" + theirs},
      {"as root of a user namespace of its own user (unshare -r)", Sandbox::RootIsThisUser, false,
       base + "/sandbox/tmp", base + "/sandbox/tmp/" + theirs},
      {"as root of a namespace mapping another user, below an owner it cannot tell", Sandbox::RootAndOther, true,
       base + "/untold/tmp", "/tmp/marevo-0/"},
      {"as root of a namespace mapping root to itself (root's unshare -r), below an owner it cannot tell",
       Sandbox::RootOnly, true, base + "/untold/tmp", "/tmp/marevo-0/"},
      {"in a namespace nested as bubblewrap makes it (0 U 1, then U 0 1)", Sandbox::Nested, false,
       base + "/sandbox/tmp", base + "/sandbox/tmp/" + theirs},
      {"as root of a namespace with the ids given to the user (0 U 1, 1 200000 1000)", Sandbox::SubordinateIds, false,
       base + "/sandbox/tmp", base + "/sandbox/tmp/" + theirs},
      {"the same, the user's line in /etc/subuid after 600 other users'", Sandbox::SubordinateIdsFarDown, false,
       base + "/sandbox/tmp", base + "/sandbox/tmp/" + theirs},
      {"the same, the user's line after 50,000 other users'", Sandbox::SubordinateIdsThousands, false,
       base + "/sandbox/tmp", base + "/sandbox/tmp/" + theirs},
      // A /etc/subuid that is no plain file, or past the most that is read,
      // gives the user nothing: the ids mapped are not known as given, and
      // root's refusals stand (no folder it may trust), told at once.
      {"the same, the user's line at the end of a 16 MiB /etc/subuid", Sandbox::SubordinateIdsPastMost, false,
       base + "/sandbox/tmp", "(none)"},
      {"the same, /etc/subuid a link to /dev/zero", Sandbox::SubordinateIdsFromZero, false, base + "/sandbox/tmp",
       "(none)"},
      {"the same, /etc/subuid a FIFO whose writer keeps writing", Sandbox::SubordinateIdsFromPipe, false,
       base + "/sandbox/tmp", "(none)"},
      {"in a namespace without a map, beside another user's base of the same name", Sandbox::NoMap, false,
       base + "/nomap", base + "/nomap/marevo-65534."},
  };
  for (const ChildCase& c : childCases) {
    SCOPED_TRACE(c.what);
    if ((c.asRoot || c.sandbox == Sandbox::NoMap) && !root) continue;
    // Each answer comes at once: a read that waits or never ends fails the
    // row (the deadline ends the child) instead of holding the tests.
    const std::string found = InChild(c.asRoot, c.sandbox, [&] {
      alarm(10);
      const auto start = std::chrono::steady_clock::now();
      const std::string path = TempPathWith(c.tmpdir);
      return std::chrono::steady_clock::now() - start < std::chrono::seconds(1) ? path
                                                                                 : path + " (after more than a second)";
    });
    if (found.rfind("SKIP ", 0) == 0) {
      std::printf("skipped: %s: %s\n", c.what, found.c_str() + 5);
      continue;
    }
    // An expected path ending with '.' is a run's own folder: random after it.
    if (c.expected.back() == '.')
      EXPECT_TRUE(found.rfind(c.expected, 0) == 0 && found.size() == c.expected.size() + 7) << found;
    else
      EXPECT_EQ(found, c.expected);
  }
  if (root) {
    EXPECT_FALSE(std::filesystem::exists(base + "/untold/tmp/marevo-0"));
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

  // What is not a small plain file is never read: the default stands. Each
  // row runs in a child with a deadline, so a read that waits or never ends
  // fails the row instead of holding the tests. A process's own link, and
  // a second name of its own file, are its own set-up, followed and read:
  // root's too, where its folders are root's alone (its dotfiles linked
  // in) and the file is root's and no other user may write it. Root's link
  // to a name in a folder anyone may write in (/tmp), which a user took
  // first, leads nowhere. Root working for a user (the folders and the file
  // the user's) follows no link of theirs and reads no file of theirs with
  // another name elsewhere; the user, running the program, follows their
  // own.
  const bool root = geteuid() == 0;
  const uid_t user = ChildUser();
  const std::string secret = Root() + "/secret-user-dirs";
  std::ofstream(secret) << "XDG_DESKTOP_DIR=\"/secret-marker\"\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string large = std::string(70 * 1024, '#') + "\nXDG_DESKTOP_DIR=\"/srv/large\"\n";
  // The user's own folders, where root works for them; the child reaches
  // them through the tests' folders, root's and private.
  const std::string users = Root() + "/users-config";
  ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
  ASSERT_EQ(chown(users.c_str(), user, user), 0);
  if (root) {
    for (const std::string& above : {std::filesystem::path(Root()).parent_path().string(), Root()})
      ASSERT_EQ(chmod(above.c_str(), 0711), 0) << above;
  }
  // Makes a file of text at path, owned by the one the row is about.
  const auto plain = [](const std::string& path, const std::string& text, uid_t owner) {
    std::ofstream(path) << text;
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
  };
  // Makes a file at path that names /placed-marker as the desktop, with
  // owner, group and mode.
  const auto placed = [](const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(path) << "XDG_DESKTOP_DIR=\"/placed-marker\"\n";
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  // Gives the file at path an access ACL that lets user named read it, and
  // write it too where write, as setfacl -m u:NAMED:rw (or r) does: the
  // mode's group bits show the mask. Where the file system keeps no ACLs
  // the row is skipped, with the reason in skipped.
  std::string skipped;
  const auto aclFor = [&](const std::string& path, uid_t named, bool write) {
    const uint32_t perm = write ? 6 : 4;
    const uint32_t none = ~0u;
    const struct {
      uint32_t tag, perm, id;
    } entries[] = {{0x01, 6, none}, {0x02, perm, named}, {0x04, 4, none}, {0x10, perm, none}, {0x20, 4, none}};
    std::string acl;
    const auto put = [&](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) acl += static_cast<char>(value >> (8 * i) & 0xff);
    };
    put(2, 4);
    for (const auto& e : entries) {
      put(e.tag, 2);
      put(e.perm, 2);
      put(e.id, 4);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const int set = fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0);
    const int error = errno;
    close(fd);
    if (set != 0 && error == EOPNOTSUPP) {
      skipped = "the file system keeps no ACLs";
      return;
    }
    ASSERT_EQ(set, 0) << std::strerror(error);
  };
  // A folder anyone may write in, sticky, as /tmp is; a name there that
  // root's link names is any user's to take first.
  const std::string anyones = Root() + "/anyones";
  ASSERT_EQ(mkdir(anyones.c_str(), 0700), 0);
  ASSERT_EQ(chmod(anyones.c_str(), 01777), 0);
  // Links file to target, the link root's own.
  const auto rootsLink = [](const std::string& target, const std::string& file) {
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  };
  // Own: the process's own folders, whoever runs the tests; RootOwn: the
  // same, only where that is root.
  enum class Who { Own, RootOwn, RootForUser, UserOwn };
  struct Hostile {
    const char* what;
    Who who;
    std::function<void(const std::string&, uid_t)> make;
    std::string desktop;
  } const hostile[] = {
      {"a pipe", Who::Own, [](const std::string& file, uid_t) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       home + "/Desktop"},
      {"a link to an endless device", Who::Own,
       [](const std::string& file, uid_t) { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }, home + "/Desktop"},
      {"a plain file over 64 KiB", Who::Own, [&](const std::string& file, uid_t owner) { plain(file, large, owner); },
       home + "/Desktop"},
      {"its own link to its own file", Who::Own,
       [&](const std::string& file, uid_t) { ASSERT_EQ(symlink(secret.c_str(), file.c_str()), 0); },
       "/secret-marker"},
      {"a second name of its own file", Who::Own,
       [&](const std::string& file, uid_t) { ASSERT_EQ(link(secret.c_str(), file.c_str()), 0); }, "/secret-marker"},
      {"its own plain file only it may read (0600)", Who::Own,
       [&](const std::string& file, uid_t) { placed(file, geteuid(), getegid(), 0600); }, "/placed-marker"},
      {"root's own file that only root's group may write too (0660, group 0)", Who::RootOwn,
       [&](const std::string& file, uid_t) { placed(file, 0, 0, 0660); }, "/placed-marker"},
      {"root's own file in its own folder that anyone may write (0666)", Who::RootOwn,
       [&](const std::string& file, uid_t) { placed(file, 0, 0, 0666); }, home + "/Desktop"},
      {"root's own file in its own folder that a user's group may write (0664)", Who::RootOwn,
       [&](const std::string& file, uid_t owner) { placed(file, 0, owner, 0664); }, home + "/Desktop"},
      {"root's own file in its own folder that an ACL lets a user write (0644, group 0)", Who::RootOwn,
       [&](const std::string& file, uid_t owner) {
         placed(file, 0, 0, 0644);
         aclFor(file, owner, true);
       },
       home + "/Desktop"},
      {"root's own file in its own folder that an ACL lets a user only read", Who::RootOwn,
       [&](const std::string& file, uid_t owner) {
         placed(file, 0, 0, 0644);
         aclFor(file, owner, false);
       },
       "/placed-marker"},
      {"root's link to a name in a folder anyone may write in, taken first: a user's own file", Who::RootOwn,
       [&](const std::string& file, uid_t owner) {
         placed(anyones + "/users-own", owner, owner, 0644);
         rootsLink(anyones + "/users-own", file);
       },
       home + "/Desktop"},
      {"the same, taken with a second name of a root's file a user may write (0666)", Who::RootOwn,
       [&](const std::string& file, uid_t) {
         placed(Root() + "/anyone-writes", 0, 0, 0666);
         ASSERT_EQ(link((Root() + "/anyone-writes").c_str(), (anyones + "/second-name").c_str()), 0);
         rootsLink(anyones + "/second-name", file);
       },
       home + "/Desktop"},
      {"the same, taken with a root's file anyone may write (0666)", Who::RootOwn,
       [&](const std::string& file, uid_t) {
         placed(anyones + "/anyone-writes", 0, 0, 0666);
         rootsLink(anyones + "/anyone-writes", file);
       },
       home + "/Desktop"},
      {"the same, taken with a root's file a user's group may write (0664)", Who::RootOwn,
       [&](const std::string& file, uid_t owner) {
         placed(anyones + "/group-writes", 0, owner, 0664);
         rootsLink(anyones + "/group-writes", file);
       },
       home + "/Desktop"},
      {"the same, taken with a second name of a root's file an ACL lets a user write (0644, group 0)", Who::RootOwn,
       [&](const std::string& file, uid_t owner) {
         placed(Root() + "/acl-writes", 0, 0, 0644);
         aclFor(Root() + "/acl-writes", owner, true);
         ASSERT_EQ(link((Root() + "/acl-writes").c_str(), (anyones + "/acl-second-name").c_str()), 0);
         rootsLink(anyones + "/acl-second-name", file);
       },
       home + "/Desktop"},
      {"root's link to a root's file in a user's folder", Who::RootOwn,
       [&](const std::string& file, uid_t) {
         placed(users + "/roots-file", 0, 0, 0644);
         rootsLink(users + "/roots-file", file);
       },
       home + "/Desktop"},
      {"root working for a user: their link to a file only root may read", Who::RootForUser,
       [&](const std::string& file, uid_t owner) {
         ASSERT_EQ(symlink(secret.c_str(), file.c_str()), 0);
         ASSERT_EQ(lchown(file.c_str(), owner, owner), 0);
       },
       home + "/Desktop"},
      {"root working for a user: a second name of a file only root may read", Who::RootForUser,
       [&](const std::string& file, uid_t) { ASSERT_EQ(link(secret.c_str(), file.c_str()), 0); }, home + "/Desktop"},
      {"root working for a user: root's own file there that an ACL lets the user write", Who::RootForUser,
       [&](const std::string& file, uid_t owner) {
         placed(file, 0, 0, 0644);
         aclFor(file, owner, true);
       },
       home + "/Desktop"},
      {"root working for a user: their plain file over 64 KiB", Who::RootForUser,
       [&](const std::string& file, uid_t owner) { plain(file, large, owner); }, home + "/Desktop"},
      {"the user running it: their own link to their file", Who::UserOwn,
       [&](const std::string& file, uid_t owner) {
         plain(Root() + "/users-user-dirs", "XDG_DESKTOP_DIR=\"/users-marker\"\n", owner);
         ASSERT_EQ(symlink((Root() + "/users-user-dirs").c_str(), file.c_str()), 0);
         ASSERT_EQ(lchown(file.c_str(), owner, owner), 0);
       },
       "/users-marker"},
  };
  for (const Hostile& c : hostile) {
    SCOPED_TRACE(c.what);
    if (c.who != Who::Own && !root) continue;
    const bool own = c.who == Who::Own || c.who == Who::RootOwn;
    const std::string folder = own ? config : users;
    const std::string file = folder + "/user-dirs.dirs";
    unlink(file.c_str());
    c.make(file, c.who == Who::Own ? geteuid() : user);
    if (!skipped.empty()) {
      std::printf("skipped: %s: %s\n", c.what, skipped.c_str());
      skipped.clear();
      unlink(file.c_str());
      continue;
    }
    const std::string found = InChild(c.who != Who::UserOwn, Sandbox::None, [&] {
      alarm(10);
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
      std::string desktop;
      return GetUserFolder(UserFolder::Desktop, &desktop) ? desktop : std::string("(none)");
    });
    EXPECT_EQ(found, c.desktop);
    unlink(file.c_str());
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
