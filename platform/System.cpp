#include "platform/System.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/File.h"
#include "platform/FolderWalk.h"
#include "platform/Interrupt.h"
#include "platform/UserNamespace.h"

extern char** environ;

namespace Platform {

namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

void StripTrailingSlashes(std::string* path) {
  while (path->size() > 1 && path->back() == '/') path->pop_back();
}

// The most of a user's settings file read (user-dirs.dirs holds a few
// lines): a larger one is not read at all.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Links followed to a settings file at most (the kernel's own limit).
constexpr int kMaxSettingsLinks = 40;

// The access ACL as the kernel gives it (system.posix_acl_access): a
// header, the version, then entries of a tag, the permissions and an id,
// all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeaderBytes = 4;
constexpr size_t kAclEntryBytes = 8;
constexpr uint32_t kAclUserObj = 0x01;
constexpr uint32_t kAclUser = 0x02;
constexpr uint32_t kAclGroupObj = 0x04;
constexpr uint32_t kAclGroup = 0x08;
constexpr uint32_t kAclMask = 0x10;
constexpr uint32_t kAclOther = 0x20;
constexpr uint32_t kAclWrite = 0x02;

// True when the access ACL of the file fd is open on (st its status) lets
// no user but its owner, nor a group but root's, write it: no named user
// or group entry that grants write, in force through the mask. The owner,
// its group and others are the mode bits' to tell. A file without an ACL,
// or on a file system without ACLs, grants no one more; one whose ACL
// cannot be read or makes no sense counts as writable.
bool AclUnwritableByOthers(int fd, const struct stat& st) {
  constexpr const char* kAccessAcl = "system.posix_acl_access";
  const ssize_t length = fgetxattr(fd, kAccessAcl, nullptr, 0);
  if (length < 0) return errno == ENODATA || errno == ENOTSUP;
  std::vector<unsigned char> acl(static_cast<size_t>(length));
  // An ACL that grew meanwhile (ERANGE) counts as unreadable.
  const ssize_t size = fgetxattr(fd, kAccessAcl, acl.data(), acl.size());
  if (size < 0) return errno == ENODATA;
  const auto number = [&](size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | acl[at + i];
    return value;
  };
  const size_t used = static_cast<size_t>(size);
  if (used < kAclHeaderBytes || (used - kAclHeaderBytes) % kAclEntryBytes != 0 || number(0, 4) != kAclVersion)
    return false;
  // Without a mask a named entry grants all it says.
  bool maskWrites = true;
  bool namedWrites = false;
  for (size_t at = kAclHeaderBytes; at < used; at += kAclEntryBytes) {
    const uint32_t tag = number(at, 2);
    const bool writes = (number(at + 2, 2) & kAclWrite) != 0;
    const uint32_t id = number(at + 4, 4);
    if (tag == kAclMask) {
      maskWrites = writes;
    } else if (tag == kAclUser) {
      namedWrites = namedWrites || (writes && id != st.st_uid);
    } else if (tag == kAclGroup) {
      namedWrites = namedWrites || (writes && id != 0);
    } else if (tag != kAclUserObj && tag != kAclGroupObj && tag != kAclOther) {
      return false;
    }
  }
  return !(namedWrites && maskWrites);
}

// True when the file fd is open on (st its status) is this process's own
// (root's) and no other user may write it: not others, nor a group other
// than root's, by its mode or its ACL. A name in a folder anyone may write
// in (/tmp) is any user's to take first, with a file of theirs or a second
// name of one of root's they may write.
bool OwnUnwritableByOthers(int fd, const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & S_IWOTH) == 0 && ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0) &&
         AclUnwritableByOthers(fd, st);
}

// Opens the settings file name in folder for a process with power over
// other users' files where it is that process's own (root's) and no other
// user may write it (OwnUnwritableByOthers), named in folders only it may
// change, as FolderWalk.h's Unchangeable walk finds them: by any of the
// file's names, and through links of its own that lie in such folders too
// (dotfiles kept elsewhere and linked in). The descriptor, or -1 with
// errno: ENOENT where a part of the way or the file is missing, EPERM (or
// the walk's own) where they are not all its own.
int OpenOwnSettingsFile(const std::string& folder, const char* name) {
  std::string where = folder;
  std::string part = name;
  for (int links = 0; links <= kMaxSettingsLinks; ++links) {
    const int at = OpenFolderTree(where.c_str(), FolderTrust::Unchangeable);
    if (at < 0) return -1;
    int fd;
    do {
      fd = openat(at, part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    struct stat st {};
    if (fd >= 0) {
      close(at);
      if (fstat(fd, &st) == 0 && OwnUnwritableByOthers(fd, st)) return fd;
      close(fd);
      errno = EPERM;
      return -1;
    }
    // Only a link of its own is followed, from the folder it lies in.
    char target[PATH_MAX];
    ssize_t length = -1;
    if (error == ELOOP && fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
        st.st_uid == geteuid())
      length = readlinkat(at, part.c_str(), target, sizeof target - 1);
    close(at);
    if (length <= 0) {
      errno = error == ENOENT ? ENOENT : EPERM;
      return -1;
    }
    target[length] = 0;
    const std::string path = target[0] == '/' ? std::string(target) : where + "/" + target;
    const size_t slash = path.rfind('/');
    where = slash == 0 ? "/" : path.substr(0, slash);
    part = path.substr(slash + 1);
    if (part.empty()) break;
  }
  errno = EPERM;
  return -1;
}

// Reads the small settings file name in folder into *text: only a plain
// file, never waiting on what it is (a pipe, a device), at most
// kMaxSettingsBytes. A process with power over other users' files reads
// its own as OpenOwnSettingsFile says; working for a user (any folder on
// the way, or the file, not its own) it walks to the folder as
// FolderWalk.h says and follows no link at the file's name, nor reads a
// file with a name elsewhere too: a link the user may change leads it
// nowhere. A file of its own found that way is read only where no other
// user may write it, as OpenOwnSettingsFile wants. False when the file is
// missing or not one to read.
bool ReadSettingsFile(const std::string& folder, const char* name, std::string* text) {
  text->clear();
  const bool guarded = MayChangeOthersFiles();
  int fd = -1;
  // A file of a user's read by such a process: its only name.
  bool single = false;
  if (guarded) {
    fd = OpenOwnSettingsFile(folder, name);
    // A missing part is missing on any way there.
    if (fd < 0 && errno == ENOENT) return false;
  }
  if (guarded && fd < 0) {
    single = true;
    const int at = OpenFolderTree(folder.c_str(), FolderTrust::OwnLinks);
    if (at < 0) return false;
    do {
      fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    close(at);
  } else if (!guarded) {
    const std::string path = folder + "/" + name;
    do {
      fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return false;
  struct stat st {};
  bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              (!single || (st.st_nlink == 1 && (st.st_uid != geteuid() || OwnUnwritableByOthers(fd, st)))) &&
              static_cast<uint64_t>(st.st_size) <= kMaxSettingsBytes;
  if (read) {
    // One byte more than the most shows a file that grew past it.
    text->resize(kMaxSettingsBytes + 1);
    size_t used = 0;
    while (used < text->size()) {
      const ssize_t got = ::read(fd, text->data() + used, text->size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        read = got == 0;
        break;
      }
      used += static_cast<size_t>(got);
    }
    read = read && used <= kMaxSettingsBytes;
    text->resize(read ? used : 0);
  }
  close(fd);
  return read;
}

// Reads XDG_DESKTOP_DIR from the user-dirs.dirs file in folder: lines of
// the form XDG_DESKTOP_DIR="$HOME/Desktop" or ="/absolute/path".
bool DesktopFromUserDirs(const std::string& folder, const std::string& home, std::string* out) {
  std::string text;
  if (!ReadSettingsFile(folder, "user-dirs.dirs", &text)) return false;
  std::istringstream in(text);
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string raw = line.substr(start + key.size());
    if (raw.size() < 2 || raw.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < raw.size(); ++i) {
      char ch = raw[i];
      if (ch == '\\' && i + 1 < raw.size()) {
        value += raw[++i];
      } else if (ch == '"') {
        closed = true;
        break;
      } else {
        value += ch;
      }
    }
    if (!closed) continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    }
    if (!IsAbsolute(value)) continue;
    *out = value;
  }
  return !out->empty();
}

std::mutex gHookMutex;
MessageBoxHook gHook = nullptr;
void* gHookData = nullptr;

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (AsciiLower(*text) != *prefix) return false;
  return true;
}

}  // namespace

bool GetHomeFolder(std::string* out) {
  out->clear();
  std::string home = EnvText("HOME");
  if (IsAbsolute(home)) {
    StripTrailingSlashes(&home);
    *out = home;
    return true;
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return false;
  *out = found->pw_dir;
  StripTrailingSlashes(out);
  return true;
}

namespace {

// Opens the folder the private base is made in, walked as FolderWalk.h
// says, with *base its path ending with '/' and *source why that one: -1
// with errno when it cannot be reached. *refused (when given) names the
// folder on TMPDIR's way that another user may change, where that is why.
int OpenTempParent(std::string* base, TempSource* source, std::string* refused = nullptr) {
  *base = EnvText("TMPDIR");
  *source = base->empty() ? TempSource::TmpNoTmpdir : TempSource::TmpRelativeTmpdir;
  if (IsAbsolute(*base)) {
    StripTrailingSlashes(base);
    *source = TempSource::Tmpdir;
  } else {
    *base = "/tmp";
  }
  // Everything below the base is then reached by path: a base that another
  // user may change (a folder of theirs on the way, or a link they may
  // swap) could lead this process's files wherever they want, so the
  // system's own folder stands in for it.
  std::string atFault;
  int folder = OpenFolderTree(base->c_str(), FolderTrust::Unchangeable, &atFault);
  if (folder < 0 && (errno == EPERM || errno == ELOOP) && *base != "/tmp") {
    if (refused) *refused = atFault;
    *base = "/tmp";
    *source = TempSource::TmpChangeableTmpdir;
    folder = OpenFolderTree(base->c_str(), FolderTrust::Unchangeable);
  }
  if (*base != "/") *base += '/';
  return folder;
}

// The uid a base is named for (see TempBaseUser): getuid() for a folder of
// the run's own where the user cannot be told.
uid_t BaseNameUid(bool* named) {
  uid_t user = 0;
  *named = TempBaseUser(&user);
  return *named ? user : getuid();
}

// True when fd is a folder of this user's own, kept private (0700). One
// this process has just made (madeNow) is its own, whatever owner the
// namespace shows: no other user may swap a name in the folders a base
// is made in. One found there must show this user as its owner, not one
// the namespace cannot tell (in a namespace without a map, every user's
// folder shows that one).
bool OwnPrivateFolder(int fd, bool madeNow, struct stat* st) {
  return fstat(fd, st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == getuid() &&
         (madeNow || !IsUntoldOwner(st->st_uid)) && ((st->st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
}

// Opens name in the folder as a folder of this user's own, never through a
// link, *st its status; -1 with errno (EPERM: not this user's).
int OpenOwnFolder(int folder, const char* name, bool madeNow, struct stat* st) {
  int own;
  do {
    own = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (own < 0 && errno == EINTR);
  if (own < 0) return -1;
  if (OwnPrivateFolder(own, madeNow, st)) return own;
  close(own);
  errno = EPERM;
  return -1;
}

// A folder of the run's own, made where the base's name is taken by what
// is not this user's private folder (a link, a pipe, a file, another
// user's folder) or where the user cannot be told: named as mkdtemp names
// (the base's name, '.', six random letters and digits), made once a
// process for each folder it is made in and removed, when empty, as the
// process ends.
class RunOwnBase {
public:
  ~RunOwnBase() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mName.empty()) return;
    const int folder = OpenFolderTree(mParent.c_str(), FolderTrust::Unchangeable);
    if (folder < 0) return;
    unlinkat(folder, mName.c_str(), AT_REMOVEDIR);
    close(folder);
  }

  // The name of this run's folder in folder (whose path is parent), made
  // now unless made already; empty when none can be made.
  std::string In(int folder, const std::string& parent, uid_t user) {
    std::lock_guard<std::mutex> lock(mMutex);
    struct stat st {};
    if (!mName.empty() && mParent == parent) {
      // Still the one this process made.
      const int own = OpenOwnFolder(folder, mName.c_str(), true, &st);
      if (own >= 0) close(own);
      if (own >= 0 && st.st_dev == mMade.st_dev && st.st_ino == mMade.st_ino) return mName;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 32; ++attempt) {
      unsigned char random[6];
      if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::string();
      std::string name = "marevo-" + std::to_string(user) + ".";
      for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
      if (mkdirat(folder, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return std::string();
      }
      const int own = OpenOwnFolder(folder, name.c_str(), true, &st);
      if (own < 0) return std::string();
      close(own);
      // The one made before, in another folder, is let go as it is.
      mParent = parent;
      mName = name;
      mMade = st;
      return name;
    }
    return std::string();
  }

private:
  std::mutex mMutex;
  std::string mParent;
  std::string mName;
  struct stat mMade {};
};

RunOwnBase gRunOwnBase;

}  // namespace

bool GetTempPath(std::string* out) {
  out->clear();
  std::string base;
  TempSource source;
  const int folder = OpenTempParent(&base, &source);
  if (folder < 0) return false;
  bool named = false;
  const uid_t user = BaseNameUid(&named);
  std::string name;
  if (named) {
    // Named for the user as the system outside a sandbox knows them, so
    // that root in `unshare -r` (the user who made it) uses that user's
    // base.
    name = "marevo-" + std::to_string(user);
    const bool made = mkdirat(folder, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
      close(folder);
      return false;
    }
    // Someone else may have made it first: used only when it is a real
    // folder (not a link) that belongs to us, kept private; anything else
    // is left as it is, and the run makes a folder of its own beside it.
    struct stat st {};
    const int own = OpenOwnFolder(folder, name.c_str(), made, &st);
    if (own >= 0)
      close(own);
    else
      name.clear();
  }
  if (name.empty()) name = gRunOwnBase.In(folder, base, user);
  close(folder);
  if (name.empty()) return false;
  *out = base + name + "/";
  return true;
}

bool IsTempBaseName(const char* name, size_t length) {
  bool named = false;
  char expected[32];
  const int prefix = std::snprintf(expected, sizeof expected, "marevo-%u", static_cast<unsigned>(BaseNameUid(&named)));
  if (prefix <= 0 || length < static_cast<size_t>(prefix) || std::memcmp(name, expected, prefix) != 0) return false;
  if (length == static_cast<size_t>(prefix)) return true;
  if (length != static_cast<size_t>(prefix) + 7 || name[prefix] != '.') return false;
  for (size_t i = static_cast<size_t>(prefix) + 1; i < length; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

TempSource GetTempSource(std::string* refused) {
  if (refused) refused->clear();
  std::string base;
  TempSource source;
  const int folder = OpenTempParent(&base, &source, refused);
  if (folder >= 0) close(folder);
  return source;
}

bool GetUserFolder(UserFolder which, std::string* out) {
  out->clear();
  std::string home;
  GetHomeFolder(&home);
  switch (which) {
    case UserFolder::Desktop: {
      std::string config = EnvText("XDG_CONFIG_HOME");
      if (!IsAbsolute(config) && !home.empty()) config = home + "/.config";
      std::string desktop;
      if (IsAbsolute(config) && DesktopFromUserDirs(config, home, &desktop)) {
        *out = desktop;
      } else if (IsAbsolute(EnvText("XDG_DESKTOP_DIR"))) {
        *out = EnvText("XDG_DESKTOP_DIR");
      } else if (!home.empty()) {
        *out = home + "/Desktop";
      } else {
        return false;
      }
      StripTrailingSlashes(out);
      return true;
    }
    case UserFolder::LocalAppData: {
      std::string data = EnvText("XDG_DATA_HOME");
      if (IsAbsolute(data)) {
        *out = data;
      } else if (!home.empty()) {
        *out = home + "/.local/share";
      } else {
        return false;
      }
      StripTrailingSlashes(out);
      return true;
    }
  }
  return false;
}

bool GetOSVersion(int* major, int* minor) {
  int ma = 5;
  int mi = 1;
  std::string text = EnvText("MRV_OS_VERSION");
  unsigned a = 0;
  unsigned b = 0;
  int used = 0;
  const bool given = !text.empty() && std::sscanf(text.c_str(), "%3u.%3u%n", &a, &b, &used) == 2 &&
                     used == static_cast<int>(text.size()) && text[0] >= '0' && text[0] <= '9';
  if (given) {
    ma = static_cast<int>(a);
    mi = static_cast<int>(b);
  }
  if (major) *major = ma;
  if (minor) *minor = mi;
  return given;
}

bool GetComputerName(char* buffer, unsigned* size) {
  if (!size) return false;
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return false;
  size_t length = std::strlen(name);
  if (!buffer || length + 1 > *size) {
    *size = static_cast<unsigned>(length + 1);
    return false;
  }
  std::memcpy(buffer, name, length + 1);
  *size = static_cast<unsigned>(length);
  return true;
}

void SetMessageBoxHook(MessageBoxHook hook, void* userData) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = hook;
  gHookData = userData;
}

int MessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxHook hook;
  void* data;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gHook;
    data = gHookData;
  }
  if (hook) return hook(text, caption, style, data);
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

bool ShellOpen(const char* fileOrUrl) {
  if (!fileOrUrl || !*fileOrUrl) return false;
  std::string target;
  if (StartsWithNoCase(fileOrUrl, "http://") || StartsWithNoCase(fileOrUrl, "https://")) {
    for (const char* p = fileOrUrl; *p; ++p)
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
    target = fileOrUrl;
  } else {
    // A local file: only one that exists, given as an absolute path so the
    // opener can never read it as an option.
    std::string osPath = ToOsPath(fileOrUrl);
    char resolved[PATH_MAX];
    if (!realpath(osPath.c_str(), resolved)) return false;
    target = resolved;
  }
  char program[] = "xdg-open";
  std::vector<char> argument(target.begin(), target.end());
  argument.push_back(0);
  char* argv[] = {program, argument.data(), nullptr};
  // The opener and the programs it starts get SIGPIPE back at its default
  // (this program ignores it for itself), unless it was ignored when this
  // program started.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t defaults;
  GetChildDefaultSignals(&defaults);
  pid_t pid = 0;
  int started = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (started == 0) started = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (started == 0) started = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return false;
  // Not waited for by the caller; a detached thread reaps the child so it
  // does not linger as a zombie. Without a thread for it (none can be
  // made) the child still runs, and lingers once it ends.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace Platform
