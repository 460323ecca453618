#include "platform/UserNamespace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace Platform {

namespace {

// Room for the longest map the kernel keeps (340 lines of three numbers).
constexpr size_t kMapRoom = 12288;

// Reads the small file at path into buffer, ending it with a 0; false
// when it cannot be opened. (An empty map is a namespace that maps no one.)
bool ReadProcFile(const char* path, char* buffer, size_t room) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  size_t used = 0;
  while (used + 1 < room) {
    const ssize_t got = read(fd, buffer + used, room - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  buffer[used] = 0;
  return true;
}

// Reads the unsigned number at *text, skipping blanks before it; false
// when there is none.
bool ReadNumber(const char** text, uint64_t* value) {
  const char* at = *text;
  while (*at == ' ' || *at == '\t') ++at;
  if (*at < '0' || *at > '9') return false;
  uint64_t number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) number = number * 10 + static_cast<uint64_t>(*at - '0');
  *value = number;
  *text = at;
  return true;
}

// The lines of this process's uid map ("inside outside count"), each given
// to seen(inside, outside, count); false when the map cannot be read.
template <class Seen>
bool ReadUidMap(Seen seen) {
  char map[kMapRoom];
  if (!ReadProcFile("/proc/self/uid_map", map, sizeof map)) return false;
  const char* at = map;
  while (*at) {
    uint64_t inside = 0;
    uint64_t outside = 0;
    uint64_t count = 0;
    if (ReadNumber(&at, &inside) && ReadNumber(&at, &outside) && ReadNumber(&at, &count)) seen(inside, outside, count);
    while (*at && *at != '\n') ++at;
    if (*at) ++at;
  }
  return true;
}

uid_t ReadOverflowUid() {
  char text[32];
  const char* at = text;
  uint64_t value = 0;
  if (ReadProcFile("/proc/sys/kernel/overflowuid", text, sizeof text) && ReadNumber(&at, &value))
    return static_cast<uid_t>(value);
  return 65534;
}

// The overflow uid, read once a process: the kernel's own, the same in
// every namespace.
uid_t OverflowUid() {
  static const uid_t overflow = ReadOverflowUid();
  return overflow;
}

// The first namespace's map: every id to itself.
constexpr uint64_t kAllIds = 4294967295u;

// What this process's own map tells, one level up: to which id of the
// namespace above each of its ids belongs.
struct OwnMap {
  bool read = false;      // the map could be read
  bool first = false;     // this is the first namespace (every id to itself)
  bool rootMapped = false;
  uint64_t rootAbove = 0;  // what this namespace's 0 is above, when mapped
  bool others = false;     // it maps ids beside its root's own
  bool written = false;    // it holds a line: a new namespace's is empty until written
};

OwnMap ReadOwnMap() {
  OwnMap own;
  own.read = ReadUidMap([&](uint64_t inside, uint64_t outside, uint64_t count) {
    own.written = true;
    if (inside == 0 && outside == 0 && count == kAllIds) own.first = true;
    if (inside == 0 && count > 0) {
      own.rootMapped = true;
      own.rootAbove = outside;
    }
    own.others = own.others || inside != 0 || count > 1;
  });
  return own;
}

// The kernel's own folders (/proc/sys/kernel) belong to the system's real
// root whatever namespace looks at them, and show its id as this
// namespace knows it: 0 exactly where this namespace's 0 is the real
// root, an id this namespace does not map where the real root is not in
// it at all (shown as the overflow id). Unknown without a proc file system
// to ask.
enum class RealRoot { IsOurRoot, OtherId, NotMapped, Unknown };

RealRoot FindRealRoot(const OwnMap& own) {
  int fd;
  do {
    fd = open("/proc/sys/kernel", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return RealRoot::Unknown;
  struct stat st {};
  struct statfs fs {};
  const bool proc = fstat(fd, &st) == 0 && fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  close(fd);
  if (!proc) return RealRoot::Unknown;
  if (st.st_uid == 0) return RealRoot::IsOurRoot;
  if (st.st_uid != OverflowUid() || own.first) return RealRoot::OtherId;
  // The overflow id: the real root is not in this namespace, unless this
  // namespace maps the overflow id itself to a root one level up.
  bool toRoot = false;
  ReadUidMap([&](uint64_t inside, uint64_t outside, uint64_t count) {
    const uint64_t id = st.st_uid;
    toRoot = toRoot || (id >= inside && id - inside < count && outside + (id - inside) == 0);
  });
  return toRoot ? RealRoot::OtherId : RealRoot::NotMapped;
}

// The most of a line of /etc/subuid looked at ("name:first:count"); a
// longer line names no user the system knows and gives no one anything.
constexpr size_t kSubidLineRoom = 512;

// The lines of a map at most (the kernel keeps 340).
constexpr size_t kMaxMapLines = 340;

// The most of /etc/subuid read: 4 MiB holds some 100,000 users' lines of
// 40 bytes ("name:first:count"), a long file's many thousands with room
// to spare. A larger file, like one that is no plain file (a device, a
// FIFO, which may never end), gives no one anything.
constexpr uint64_t kMaxSubidBytes = 4 * 1024 * 1024;

// True when every id of the namespace above that this namespace maps,
// other than what its root is above, lies in a range of ids given to
// that user (/etc/subuid: "user:first:count", by name or number). The
// file is read line by line, all of it, where it is a plain file of at
// most kMaxSubidBytes. A file that cannot be read, is no plain file or is
// larger, or an id outside its ranges, answers false, at once.
bool OnlySubordinateIdsBeside(uint64_t owner) {
  // The ids to account for, one range a line of the map.
  struct Wanted {
    uint64_t first;
    uint64_t count;
    bool given;
  };
  Wanted wanted[kMaxMapLines];
  size_t ranges = 0;
  bool fits = true;
  if (!ReadUidMap([&](uint64_t inside, uint64_t outside, uint64_t count) {
        // The root's own id is its own; any ids after it in the same line
        // are not.
        if (inside == 0 && count <= 1) return;
        const Wanted range = inside == 0 ? Wanted{outside + 1, count - 1, false} : Wanted{outside, count, false};
        if (ranges < kMaxMapLines)
          wanted[ranges++] = range;
        else
          fits = false;
      }) ||
      !fits)
    return false;
  int fd;
  do {
    fd = open("/etc/subuid", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxSubidBytes) {
    close(fd);
    return false;
  }
  char nameRoom[1024];
  passwd entry {};
  passwd* found = nullptr;
  const char* name = getpwuid_r(static_cast<uid_t>(owner), &entry, nameRoom, sizeof nameRoom, &found) == 0 && found
                         ? found->pw_name
                         : nullptr;
  char number[24];
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(owner));
  // Marks the ranges the line (ended with a 0) gives, where it is the
  // owner's.
  auto give = [&](const char* line) {
    const char* colon = std::strchr(line, ':');
    if (!colon) return;
    const size_t length = static_cast<size_t>(colon - line);
    const bool ours = (std::strlen(number) == length && std::strncmp(line, number, length) == 0) ||
                      (name && std::strlen(name) == length && std::strncmp(line, name, length) == 0);
    const char* at = colon + 1;
    uint64_t start = 0;
    uint64_t size = 0;
    if (!ours || !ReadNumber(&at, &start) || *at != ':' || (++at, !ReadNumber(&at, &size))) return;
    for (size_t i = 0; i < ranges; ++i) {
      Wanted& range = wanted[i];
      if (range.first >= start && range.first - start <= size && range.count <= size - (range.first - start))
        range.given = true;
    }
  };
  char chunk[4096];
  char line[kSubidLineRoom];
  size_t used = 0;
  bool tooLong = false;
  bool read = true;
  // A file that grew past the most since it was looked at is read no
  // further.
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read = false;
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kMaxSubidBytes) {
      read = false;
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        line[used] = 0;
        if (!tooLong) give(line);
        used = 0;
        tooLong = false;
      } else if (used + 1 < sizeof line) {
        line[used++] = chunk[i];
      } else {
        tooLong = true;
      }
    }
  }
  close(fd);
  line[used] = 0;
  if (read && !tooLong && used > 0) give(line);
  if (!read) return false;
  for (size_t i = 0; i < ranges; ++i)
    if (!wanted[i].given) return false;
  return true;
}

// Whether root of this namespace, one that is not the first, may change
// other users' files (see MayChangeOthersFiles), from its map and where
// the real root is.
bool ReadRootPower(const OwnMap& own, RealRoot realRoot) {
  if (realRoot != RealRoot::NotMapped) return true;
  // The real root is not in this namespace: whoever made it gave it its
  // own id and, with newuidmap, the ids given to them. Ids beyond those
  // (written by the real root, or a map one level up that cannot be read
  // through) keep the refusals.
  if (!own.rootMapped) return true;
  return own.others && !OnlySubordinateIdsBeside(own.rootAbove);
}

// What this process's user namespace tells, read once for each namespace
// the process is in, not at every folder or key it looks at. A process
// moves to another namespace only by unshare or setns (a child of a fork
// may, and keeps its parent's memory): each is known by its own inode of
// /proc/self/ns/user, looked at on every call. A namespace's map is
// written once, after the namespace is made: one read empty is read again
// on every call until it holds a line, and what it tells then is kept.
// Without /proc nothing is kept, and every read fails at once. Any thread.
class NamespaceFacts {
public:
  OwnMap Own() {
    std::lock_guard<std::mutex> lock(mMutex);
    Refresh();
    return mOwn;
  }

  RealRoot Root() {
    std::lock_guard<std::mutex> lock(mMutex);
    Refresh();
    return RootLocked();
  }

  bool RootPower() {
    std::lock_guard<std::mutex> lock(mMutex);
    Refresh();
    // Where the real root is needs asking only inside a namespace.
    if (mRootPower < 0) mRootPower = !mOwn.read || mOwn.first || ReadRootPower(mOwn, RootLocked()) ? 1 : 0;
    return mRootPower == 1;
  }

private:
  RealRoot RootLocked() {
    if (!mRealRootKnown) {
      mRealRoot = FindRealRoot(mOwn);
      mRealRootKnown = true;
    }
    return mRealRoot;
  }

  void Refresh() {
    struct stat key {};
    const bool keyed = stat("/proc/self/ns/user", &key) == 0;
    if (keyed && mKeyed && key.st_dev == mDev && key.st_ino == mIno && (mOwn.written || !mOwn.read)) return;
    mKeyed = keyed;
    mDev = key.st_dev;
    mIno = key.st_ino;
    mOwn = ReadOwnMap();
    mRealRootKnown = false;
    mRootPower = -1;
  }

  std::mutex mMutex;
  bool mKeyed = false;
  dev_t mDev = 0;
  ino_t mIno = 0;
  OwnMap mOwn;
  bool mRealRootKnown = false;
  RealRoot mRealRoot = RealRoot::Unknown;
  int mRootPower = -1;  // -1 until read, else 0 or 1
};

// Trivially destroyed: the folder walks of objects destroyed as the
// program ends still ask it.
static_assert(std::is_trivially_destructible_v<NamespaceFacts>);
constinit NamespaceFacts gFacts;

}  // namespace

bool IsUntoldOwner(uid_t uid) {
  if (uid != OverflowUid()) return false;
  const OwnMap own = gFacts.Own();
  return own.read && !own.first;
}

bool TempBaseUser(uid_t* user) {
  *user = getuid();
  if (*user != 0) return true;
  const OwnMap own = gFacts.Own();
  if (!own.read || own.first || !own.rootMapped) return true;
  switch (gFacts.Root()) {
    case RealRoot::IsOurRoot:
    case RealRoot::Unknown:
      return true;
    case RealRoot::OtherId:
    case RealRoot::NotMapped:
      break;
  }
  // Root of a namespace a user made: named for that user, where the map
  // one level up says who it is (above the first namespace's root, another
  // namespace's root, the user is not known).
  if (own.rootAbove == 0 || own.rootAbove >= kAllIds) return false;
  *user = static_cast<uid_t>(own.rootAbove);
  return true;
}

bool MayChangeOthersFiles() {
  if (geteuid() != 0) return false;
  return gFacts.RootPower();
}

}  // namespace Platform
