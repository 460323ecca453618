#include "platform/UserNamespace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform {

namespace {

// Room for the longest map the kernel keeps (340 lines of three numbers).
constexpr size_t kMapRoom = 12288;

// Reads the small /proc file at path into buffer, ending it with a 0;
// false when it cannot be read.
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
  return used > 0;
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

uid_t OverflowUid() {
  char text[32];
  const char* at = text;
  uint64_t value = 0;
  if (ReadProcFile("/proc/sys/kernel/overflowuid", text, sizeof text) && ReadNumber(&at, &value))
    return static_cast<uid_t>(value);
  return 65534;
}

}  // namespace

bool IsUntoldOwner(uid_t uid) {
  if (uid != OverflowUid()) return false;
  bool mapped = false;
  const bool read = ReadUidMap([&](uint64_t inside, uint64_t, uint64_t count) {
    mapped = mapped || (uid >= inside && uid - inside < count);
  });
  return read && !mapped;
}

uid_t OutsideUid() {
  const uid_t uid = getuid();
  uint64_t outside = uid;
  ReadUidMap([&](uint64_t inside, uint64_t out, uint64_t count) {
    if (uid >= inside && uid - inside < count) outside = out + (uid - inside);
  });
  return static_cast<uid_t>(outside);
}

bool MayChangeOthersFiles() {
  if (geteuid() != 0) return false;
  uint64_t users = 0;
  if (!ReadUidMap([&](uint64_t, uint64_t, uint64_t count) { users += count; })) return true;
  return users > 1;
}

}  // namespace Platform
