#include "platform/System.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Reads XDG_DESKTOP_DIR from a user-dirs.dirs file: lines of the form
// XDG_DESKTOP_DIR="$HOME/Desktop" or ="/absolute/path".
bool DesktopFromUserDirs(const std::string& file, const std::string& home, std::string* out) {
  std::ifstream in(file);
  if (!in) return false;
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
// with errno when it cannot be reached.
int OpenTempParent(std::string* base, TempSource* source) {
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
  int folder = OpenFolderTree(base->c_str(), FolderTrust::Unchangeable);
  if (folder < 0 && (errno == EPERM || errno == ELOOP) && *base != "/tmp") {
    *base = "/tmp";
    *source = TempSource::TmpChangeableTmpdir;
    folder = OpenFolderTree(base->c_str(), FolderTrust::Unchangeable);
  }
  if (*base != "/") *base += '/';
  return folder;
}

}  // namespace

bool GetTempPath(std::string* out) {
  out->clear();
  std::string base;
  TempSource source;
  const int folder = OpenTempParent(&base, &source);
  if (folder < 0) return false;
  // Named for the user as the system outside a sandbox knows them, so that
  // root in `unshare -r` (the user who made it) uses that user's base.
  const std::string name = "marevo-" + std::to_string(OutsideUid());
  if (mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
    close(folder);
    return false;
  }
  // Someone else may have made it first: use it only when it is a real
  // folder (not a link) that belongs to us, and keep it private.
  int own;
  do {
    own = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (own < 0 && errno == EINTR);
  close(folder);
  if (own < 0) return false;
  struct stat st {};
  const bool usable = fstat(own, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                      ((st.st_mode & 077) == 0 || fchmod(own, 0700) == 0);
  close(own);
  if (!usable) return false;
  *out = base + name + "/";
  return true;
}

TempSource GetTempSource() {
  std::string base;
  TempSource source;
  const int folder = OpenTempParent(&base, &source);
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
      if (IsAbsolute(config) && DesktopFromUserDirs(config + "/user-dirs.dirs", home, &desktop)) {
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
