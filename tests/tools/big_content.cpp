// big_content: scene files that cost far more to load than the file holds,
// and a runner that tells how much memory a program took.
//
//   big_content zeros FILE MB     a scene file whose record is MB megabytes
//                                 (2^20 bytes) of zeros
//   big_content points FILE N     a scene file whose record holds a plan of
//                                 one floor of N points (24 bytes each,
//                                 all there)
//   big_content walls FILE TOOLS N [LENGTH]
//                                 a scene file of TOOLS plan tools, each
//                                 with one floor of N parallel walls
//                                 100,000 (or LENGTH) long and 1,000 apart
//   big_content stars FILE FLOORS N SPOKES
//                                 a scene file of one plan tool of FLOORS
//                                 floors, each of N stars: SPOKES walls of
//                                 1,000 from a centre, their outer ends
//                                 joined in a ring
//   big_content grid FILE N DOORS [FLOORS]
//                                 a scene file of one plan tool of one
//                                 floor (or FLOORS alike): an N x N grid of
//                                 300 x 300 rooms, with a door in every
//                                 inner wall when DOORS is 1
//   big_content squares FILE N    a scene file of one plan tool of one
//                                 floor of N squares of 100 x 100 standing
//                                 apart, 200 from each other
//   big_content ring FILE N K     a scene file of one plan tool of one
//                                 floor of N points on a circle, each
//                                 joined by walls to the K next ones (the
//                                 walls cross for K over 1)
//   big_content image IN OUT COUNT SIZE
//                                 IN's archive with the content of each of
//                                 its first COUNT image entries replaced
//                                 by a black 8-bit grey PNG of SIZE x SIZE
//                                 (it decodes to 3 bytes a pixel)
//   big_content png FILE SIZE     a black 8-bit grey PNG of SIZE x SIZE
//   big_content addplan IN OUT N DOORS
//                                 IN's archive with the grid plan of
//                                 "grid" added to its scene record
//   big_content skip FILE MB      a scene file whose record holds a section
//                                 no reader knows, MB megabytes of zeros
//   big_content pad IN OUT COUNT MB
//                                 IN's archive with MB megabytes of zeros
//                                 after the content of each of its first
//                                 COUNT image entries (".M2D")
//   big_content restate IN OUT NAME BYTES
//                                 IN's archive with the unpacked size that
//                                 entry NAME states raised by BYTES: the
//                                 entry unpacks short of it
//   big_content run LIMIT_MB PROGRAM ARGS...
//                                 runs PROGRAM with its address space
//                                 limited to LIMIT_MB megabytes (0: no
//                                 limit), its output passed on; then prints
//                                 "exit CODE peak_kb KB" (CODE -1 when it
//                                 did not exit) on a line of its own
//   big_content runk LIMIT_KB PROGRAM ARGS...
//                                 the same with the limit in kilobytes
//
// Content is packed as it is made, a megabyte at a time, so that the files
// are written with little memory. Exit 1 on failure, 2 for bad usage.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void U16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
  U16(b, static_cast<uint16_t>(v));
  U16(b, static_cast<uint16_t>(v >> 16));
}
void F32(Bytes& b, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(b, bits);
}

// Packs the bytes produce() hands out (an empty block ends them) into one
// zlib stream; false when zlib fails.
bool Pack(const std::function<bool(Bytes*)>& produce, Bytes* packed, uint64_t* total) {
  z_stream s{};
  if (deflateInit(&s, 9) != Z_OK) return false;
  Bytes block, out(1 << 20);
  *total = 0;
  bool more = true;
  while (true) {
    block.clear();
    more = produce(&block);
    *total += block.size();
    s.next_in = block.data();
    s.avail_in = static_cast<uInt>(block.size());
    const int flush = more ? Z_NO_FLUSH : Z_FINISH;
    int code;
    do {
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      code = deflate(&s, flush);
      if (code == Z_STREAM_ERROR) {
        deflateEnd(&s);
        return false;
      }
      packed->insert(packed->end(), out.data(), out.data() + (out.size() - s.avail_out));
    } while (s.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    if (!more) break;
  }
  deflateEnd(&s);
  return true;
}

// One archive entry: its name and its piece (tag, unpacked size, data).
struct Entry {
  std::string name;
  Bytes piece;
};

Bytes PackedPiece(const Bytes& packed, uint64_t unpacked) {
  Bytes piece = {'P', 'A', 'C', 0};
  U32(piece, static_cast<uint32_t>(unpacked));
  piece.insert(piece.end(), packed.begin(), packed.end());
  return piece;
}

// An archive of the entries, in their order.
bool WriteEntries(const char* file, const std::vector<Entry>& entries) {
  uint64_t directory = 12;
  for (const Entry& entry : entries) directory += 2 + entry.name.size() + 1 + 8;
  Bytes head = {'M', 'V', '1', '1', 2, 0, 0, 0, 'R', 'A', 'W', 0};
  U32(head, static_cast<uint32_t>(directory));
  U32(head, static_cast<uint32_t>(entries.size()));
  uint64_t offset = 8 + directory;
  for (const Entry& entry : entries) {
    U16(head, static_cast<uint16_t>(entry.name.size() + 1));
    head.insert(head.end(), entry.name.begin(), entry.name.end());
    head.push_back(0);
    U32(head, static_cast<uint32_t>(offset));
    U32(head, static_cast<uint32_t>(entry.piece.size()));
    offset += entry.piece.size();
  }
  if (offset > 0x7FFFFFFFu) return false;
  FILE* out = std::fopen(file, "wb");
  if (!out) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  for (const Entry& entry : entries)
    ok = ok && std::fwrite(entry.piece.data(), 1, entry.piece.size(), out) == entry.piece.size();
  return std::fclose(out) == 0 && ok;
}

// An archive of one entry, "scene.M3D", holding the packed record.
bool WriteArchive(const char* file, const Bytes& packed, uint64_t unpacked) {
  if (unpacked > 0xFFFFFFFFu) return false;
  return WriteEntries(file, {Entry{"scene.M3D", PackedPiece(packed, unpacked)}});
}

// The entries of an archive file (names and pieces); false when it does not
// read as one.
bool ReadEntries(const char* file, std::vector<Entry>* entries) {
  FILE* in = std::fopen(file, "rb");
  if (!in) return false;
  Bytes all;
  unsigned char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) all.insert(all.end(), chunk, chunk + got);
  std::fclose(in);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(all[at] | all[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Magic and version, then the directory: "RAW", its length, the entry
  // count and a record per entry.
  if (all.size() < 20 || std::memcmp(all.data(), "MV11", 4) != 0) return false;
  size_t at = 20;
  for (uint32_t i = 0, count = u32(at - 4); i < count; ++i) {
    if (at + 2 > all.size()) return false;
    const size_t length = u16(at);
    if (length == 0 || at + 2 + length + 8 > all.size()) return false;
    Entry entry;
    entry.name.assign(reinterpret_cast<const char*>(&all[at + 2]), length - 1);
    const size_t offset = u32(at + 2 + length), size = u32(at + 6 + length);
    if (offset + size > all.size()) return false;
    entry.piece.assign(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(offset + size));
    entries->push_back(std::move(entry));
    at += 2 + length + 8;
  }
  return true;
}

// The content of a piece; false for one that does not unpack to its size.
bool Unpack(const Bytes& piece, Bytes* content) {
  if (piece.size() < 8) return false;
  const uint32_t size = piece[4] | piece[5] << 8 | piece[6] << 16 | static_cast<uint32_t>(piece[7]) << 24;
  content->resize(size);
  if (std::memcmp(piece.data(), "RAW", 4) == 0) {
    if (piece.size() != 8 + size) return false;
    std::memcpy(content->data(), &piece[8], size);
    return true;
  }
  uLongf length = size;
  return std::memcmp(piece.data(), "PAC", 4) == 0 &&
         uncompress(content->data(), &length, &piece[8], static_cast<uLong>(piece.size() - 8)) == Z_OK &&
         length == size;
}

// The record's head: magic, version 3.1, 44 reserved bytes, three empty
// groups.
Bytes RecordHead() {
  Bytes head = {'M', '3', 'D', 0};
  U16(head, 3);
  U16(head, 1);
  head.insert(head.end(), 44, 0);
  for (int i = 0; i < 3; ++i) U16(head, 0x7FFF);
  return head;
}

int Zeros(const char* file, long megabytes) {
  long left = megabytes;
  Bytes packed;
  uint64_t total = 0;
  bool ok = Pack(
      [&](Bytes* block) {
        if (left <= 0) return false;
        block->assign(size_t{1} << 20, 0);
        return --left > 0;
      },
      &packed, &total);
  return ok && WriteArchive(file, packed, total) ? 0 : 1;
}

// Writes a record of the head, one section (id, then body bytes of which
// the first bodyHead are given and zeros of the rest), and the end tag.
int SectionRecord(const char* file, uint16_t id, const Bytes& bodyHead, uint64_t bodySize, const Bytes& bodyTail) {
  Bytes head = RecordHead();
  const uint64_t sectionEnd = head.size() + 6 + bodySize + bodyTail.size();
  if (sectionEnd > 0x7FFFFFFFu) return 1;
  U16(head, id);
  U32(head, static_cast<uint32_t>(sectionEnd));
  head.insert(head.end(), bodyHead.begin(), bodyHead.end());
  Bytes tail = bodyTail;
  U16(tail, 0x7FFF);
  int stage = 0;
  uint64_t zerosLeft = bodySize - bodyHead.size();
  Bytes packed;
  uint64_t total = 0;
  bool ok = Pack(
      [&](Bytes* block) {
        if (stage == 0) {
          *block = head;
          stage = 1;
          return true;
        }
        if (zerosLeft > 0) {
          const uint64_t n = zerosLeft < (uint64_t{1} << 20) ? zerosLeft : (uint64_t{1} << 20);
          block->assign(static_cast<size_t>(n), 0);
          zerosLeft -= n;
          return true;
        }
        *block = tail;
        return false;
      },
      &packed, &total);
  return ok && WriteArchive(file, packed, total) ? 0 : 1;
}

int Points(const char* file, long count) {
  // Section 36 holding one plan tool of one floor: N points of zeros and no
  // walls.
  Bytes plan;
  U32(plan, 1);  // the section's record count
  for (int i = 0; i < 3; ++i) U16(plan, 0x7FFF);
  U32(plan, 0xFFFFFFFFu);
  U32(plan, 0xFFFFFFFFu);
  U32(plan, 1);  // floors
  F32(plan, 4);
  F32(plan, 13);
  F32(plan, 230);
  U32(plan, static_cast<uint32_t>(count));
  Bytes tail;
  U32(tail, 0);  // walls
  return SectionRecord(file, 36, plan, plan.size() + static_cast<uint64_t>(count) * 24, tail);
}

void F64(Bytes& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  U32(b, static_cast<uint32_t>(bits));
  U32(b, static_cast<uint32_t>(bits >> 32));
}

// One floor: its points, then walls between pairs of them (230 high, the
// floor's thickness).
struct Floor {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<uint32_t, uint32_t>> walls;
  /// Walls with a door (100 wide, 50 to 150 high, half way along).
  std::vector<bool> doors;
};

void PlanTool(Bytes& b, const std::vector<Floor>& floors) {
  for (int i = 0; i < 3; ++i) U16(b, 0x7FFF);
  U32(b, 0xFFFFFFFFu);  // no node
  U32(b, 0xFFFFFFFFu);  // no name
  U32(b, static_cast<uint32_t>(floors.size()));
  for (const Floor& floor : floors) {
    F32(b, 6);
    F32(b, 17);
    F32(b, 230);
    U32(b, static_cast<uint32_t>(floor.points.size()));
    for (const auto& [x, y] : floor.points) {
      F64(b, x);
      F64(b, y);
      F64(b, 0);
    }
    U32(b, static_cast<uint32_t>(floor.walls.size()));
    for (size_t i = 0; i < floor.walls.size(); ++i) {
      U32(b, floor.walls[i].first);
      U32(b, floor.walls[i].second);
      F32(b, -1);
      F32(b, -1);
      F32(b, 230);
      const bool door = i < floor.doors.size() && floor.doors[i];
      U32(b, door ? 1 : 0);  // holes
      if (door) {
        F32(b, 0.5f);
        F32(b, 100);
        F32(b, 50);
        F32(b, 150);
      }
    }
  }
}

int PlanRecord(const char* file, const std::vector<std::vector<Floor>>& tools) {
  Bytes body;
  U32(body, static_cast<uint32_t>(tools.size()));
  for (const std::vector<Floor>& floors : tools) PlanTool(body, floors);
  return SectionRecord(file, 36, body, body.size(), {});
}

int Walls(const char* file, long tools, long count, long length) {
  Floor floor;
  for (long i = 0; i < count; ++i) {
    floor.points.emplace_back(0.0, 1000.0 * i);
    floor.points.emplace_back(static_cast<double>(length), 1000.0 * i);
    floor.walls.emplace_back(2 * i, 2 * i + 1);
  }
  return PlanRecord(file, std::vector<std::vector<Floor>>(static_cast<size_t>(tools), {floor}));
}

int Stars(const char* file, long floors, long count, long spokes) {
  Floor floor;
  for (long star = 0; star < count; ++star) {
    const double cx = 3000.0 * (star % 10), cy = 3000.0 * (star / 10);
    const auto centre = static_cast<uint32_t>(floor.points.size());
    floor.points.emplace_back(cx, cy);
    for (long k = 0; k < spokes; ++k) {
      const double angle = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(spokes);
      floor.points.emplace_back(cx + 1000.0 * std::cos(angle), cy + 1000.0 * std::sin(angle));
    }
    for (long k = 0; k < spokes; ++k) {
      floor.walls.emplace_back(centre, centre + 1 + k);
      floor.walls.emplace_back(centre + 1 + k, centre + 1 + (k + 1) % spokes);
    }
  }
  return PlanRecord(file, {std::vector<Floor>(static_cast<size_t>(floors), floor)});
}

Floor GridFloor(long n, long doors) {
  Floor floor;
  const auto at = [n](long x, long y) { return static_cast<uint32_t>(y * (n + 1) + x); };
  for (long y = 0; y <= n; ++y)
    for (long x = 0; x <= n; ++x) floor.points.emplace_back(300.0 * x, 300.0 * y);
  for (long y = 0; y <= n; ++y)
    for (long x = 0; x <= n; ++x) {
      if (x < n) {
        floor.walls.emplace_back(at(x, y), at(x + 1, y));
        floor.doors.push_back(doors == 1 && y > 0 && y < n);
      }
      if (y < n) {
        floor.walls.emplace_back(at(x, y), at(x, y + 1));
        floor.doors.push_back(doors == 1 && x > 0 && x < n);
      }
    }
  return floor;
}

int Grid(const char* file, long n, long doors, long floors) {
  return PlanRecord(file, {std::vector<Floor>(static_cast<size_t>(floors), GridFloor(n, doors))});
}

int Squares(const char* file, long count) {
  Floor floor;
  for (long i = 0; i < count; ++i) {
    const double x = 300.0 * (i % 100), y = 300.0 * (i / 100);
    const auto first = static_cast<uint32_t>(floor.points.size());
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}})
      floor.points.emplace_back(x + dx, y + dy);
    for (uint32_t k = 0; k < 4; ++k) floor.walls.emplace_back(first + k, first + (k + 1) % 4);
  }
  return PlanRecord(file, {std::vector<Floor>{floor}});
}

int Ring(const char* file, long count, long next) {
  Floor floor;
  const double radius = 100.0 * static_cast<double>(count);
  for (long i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
    floor.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
  }
  for (long k = 1; k <= next; ++k)
    for (long i = 0; i < count; ++i)
      floor.walls.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>((i + k) % count));
  return PlanRecord(file, {std::vector<Floor>{floor}});
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  const auto length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(length >> shift));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = static_cast<uint32_t>(crc32(0, &out[start], static_cast<uInt>(out.size() - start)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(crc >> shift));
}

// A black 8-bit grey PNG of size x size, its rows packed as they are made.
bool BlackPng(long size, Bytes* png) {
  long rows = 0;
  Bytes idat;
  uint64_t total = 0;
  const bool ok = Pack(
      [&](Bytes* block) {
        for (int i = 0; i < 64 && rows < size; ++i, ++rows) block->insert(block->end(), static_cast<size_t>(size) + 1, 0);
        return rows < size;
      },
      &idat, &total);
  if (!ok) return false;
  *png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes head;
  for (int i = 0; i < 2; ++i)
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<unsigned char>(size >> shift));
  head.insert(head.end(), {8, 0, 0, 0, 0});
  PngChunk(*png, "IHDR", head);
  PngChunk(*png, "IDAT", idat);
  PngChunk(*png, "IEND", {});
  return true;
}

int Image(const char* from, const char* to, long count, long size) {
  std::vector<Entry> entries;
  if (!ReadEntries(from, &entries)) return 1;
  Bytes png;
  if (!BlackPng(size, &png)) return 1;
  for (Entry& entry : entries) {
    const size_t length = entry.name.size();
    if (count <= 0 || length < 4 || entry.name.compare(length - 4, 4, ".M2D") != 0) continue;
    --count;
    Bytes piece = {'R', 'A', 'W', 0};
    U32(piece, static_cast<uint32_t>(png.size()));
    piece.insert(piece.end(), png.begin(), png.end());
    entry.piece = std::move(piece);
  }
  return count == 0 && WriteEntries(to, entries) ? 0 : 1;
}

int Png(const char* file, long size) {
  Bytes png;
  if (!BlackPng(size, &png)) return 1;
  FILE* out = std::fopen(file, "wb");
  if (!out) return 1;
  const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

int AddPlan(const char* from, const char* to, long n, long doors) {
  std::vector<Entry> entries;
  if (!ReadEntries(from, &entries) || entries.empty()) return 1;
  // The record is the first entry: its sections end with the end tag, before
  // which one more section (36, the plans) goes.
  Bytes record;
  if (!Unpack(entries[0].piece, &record) || record.size() < 2) return 1;
  record.resize(record.size() - 2);
  Bytes body;
  U32(body, 1);
  PlanTool(body, {GridFloor(n, doors)});
  U16(record, 36);
  U32(record, static_cast<uint32_t>(record.size() + 4 + body.size()));
  record.insert(record.end(), body.begin(), body.end());
  U16(record, 0x7FFF);
  bool first = true;
  Bytes packed;
  uint64_t total = 0;
  if (!Pack(
          [&](Bytes* block) {
            if (first) *block = record;
            first = false;
            return false;
          },
          &packed, &total))
    return 1;
  entries[0].piece = PackedPiece(packed, total);
  return WriteEntries(to, entries) ? 0 : 1;
}

int Skip(const char* file, long megabytes) {
  // Section 1000 is none the reader knows: it is skipped whole.
  return SectionRecord(file, 1000, {}, static_cast<uint64_t>(megabytes) << 20, {});
}

int Pad(const char* from, const char* to, long count, long megabytes) {
  std::vector<Entry> entries;
  if (!ReadEntries(from, &entries)) return 1;
  for (Entry& entry : entries) {
    const size_t length = entry.name.size();
    if (count <= 0 || length < 4 || entry.name.compare(length - 4, 4, ".M2D") != 0) continue;
    --count;
    Bytes content;
    if (!Unpack(entry.piece, &content)) return 1;
    long left = megabytes;
    bool first = true;
    Bytes packed;
    uint64_t total = 0;
    bool ok = Pack(
        [&](Bytes* block) {
          if (first) {
            first = false;
            *block = content;
            return left > 0;
          }
          block->assign(size_t{1} << 20, 0);
          return --left > 0;
        },
        &packed, &total);
    if (!ok || total > 0x7FFFFFFFu) return 1;
    entry.piece = PackedPiece(packed, total);
  }
  return count == 0 && WriteEntries(to, entries) ? 0 : 1;
}

int Restate(const char* from, const char* to, const char* name, long bytes) {
  std::vector<Entry> entries;
  if (!ReadEntries(from, &entries)) return 1;
  bool found = false;
  for (Entry& entry : entries) {
    if (entry.name != name || entry.piece.size() < 8) continue;
    uint32_t size = entry.piece[4] | entry.piece[5] << 8 | entry.piece[6] << 16 |
                    static_cast<uint32_t>(entry.piece[7]) << 24;
    size += static_cast<uint32_t>(bytes);
    for (int i = 0; i < 4; ++i) entry.piece[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    found = true;
  }
  return found && WriteEntries(to, entries) ? 0 : 1;
}

int Run(long limitKilobytes, char** argv) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (limitKilobytes > 0) {
      const rlim_t bytes = static_cast<rlim_t>(limitKilobytes) << 10;
      struct rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("exit %d peak_kb %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: big_content zeros FILE MB\n"
               "       big_content points FILE N\n"
               "       big_content walls FILE TOOLS N [LENGTH]\n"
               "       big_content stars FILE FLOORS N SPOKES\n"
               "       big_content grid FILE N DOORS [FLOORS]\n"
               "       big_content squares FILE N\n"
               "       big_content ring FILE N K\n"
               "       big_content image IN OUT COUNT SIZE\n"
               "       big_content png FILE SIZE\n"
               "       big_content addplan IN OUT N DOORS\n"
               "       big_content skip FILE MB\n"
               "       big_content pad IN OUT COUNT MB\n"
               "       big_content restate IN OUT NAME BYTES\n"
               "       big_content run LIMIT_MB PROGRAM ARGS...\n"
               "       big_content runk LIMIT_KB PROGRAM ARGS...\n");
  return 2;
}

// The whole number in text, or -1 when it is not one.
long Number(const char* text) {
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  return end && end != text && !*end && number >= 0 ? number : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  std::vector<long> n;
  for (int i = 2; i < argc; ++i) n.push_back(Number(argv[i]));
  auto counts = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (n[static_cast<size_t>(i - 2)] < 0) return false;
    return true;
  };
  if (command == "run") return counts(2, 3) ? Run(n[0] * 1024, argv + 3) : Usage();
  if (command == "runk") return counts(2, 3) ? Run(n[0], argv + 3) : Usage();
  if (command == "zeros" && argc == 4 && counts(3, 4)) return Zeros(argv[2], n[1]);
  if (command == "points" && argc == 4 && counts(3, 4)) return Points(argv[2], n[1]);
  if (command == "walls" && argc == 5 && counts(3, 5)) return Walls(argv[2], n[1], n[2], 100000);
  if (command == "walls" && argc == 6 && counts(3, 6)) return Walls(argv[2], n[1], n[2], n[3]);
  if (command == "stars" && argc == 6 && counts(3, 6)) return Stars(argv[2], n[1], n[2], n[3]);
  if (command == "grid" && argc == 5 && counts(3, 5)) return Grid(argv[2], n[1], n[2], 1);
  if (command == "grid" && argc == 6 && counts(3, 6)) return Grid(argv[2], n[1], n[2], n[3]);
  if (command == "squares" && argc == 4 && counts(3, 4)) return Squares(argv[2], n[1]);
  if (command == "ring" && argc == 5 && counts(3, 5)) return Ring(argv[2], n[1], n[2]);
  if (command == "image" && argc == 6 && counts(4, 6)) return Image(argv[2], argv[3], n[2], n[3]);
  if (command == "png" && argc == 4 && counts(3, 4)) return Png(argv[2], n[1]);
  if (command == "addplan" && argc == 6 && counts(4, 6)) return AddPlan(argv[2], argv[3], n[2], n[3]);
  if (command == "skip" && argc == 4 && counts(3, 4)) return Skip(argv[2], n[1]);
  if (command == "pad" && argc == 6 && counts(4, 6)) return Pad(argv[2], argv[3], n[2], n[3]);
  if (command == "restate" && argc == 6 && counts(5, 6)) return Restate(argv[2], argv[3], argv[4], n[3]);
  return Usage();
}
