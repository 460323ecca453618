// big_content: scene files whose record unpacks to far more than the file
// holds, and a runner that tells how much memory a program took.
//
//   big_content zeros FILE MB     a scene file whose record is MB megabytes
//                                 (2^20 bytes) of zeros
//   big_content points FILE N     a scene file whose record holds a plan of
//                                 one floor of N points (24 bytes each,
//                                 all there)
//   big_content run LIMIT_MB PROGRAM ARGS...
//                                 runs PROGRAM with its address space
//                                 limited to LIMIT_MB megabytes (0: no
//                                 limit), its output passed on; then prints
//                                 "exit CODE peak_kb KB" (CODE -1 when it
//                                 did not exit) on a line of its own
//
// The record is packed as it is made, a megabyte at a time, so that the
// files are written with little memory. Exit 1 on failure, 2 for bad usage.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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

// An archive of one entry, "scene.M3D", holding the packed record.
bool WriteArchive(const char* file, const Bytes& packed, uint64_t unpacked) {
  if (unpacked > 0xFFFFFFFFu) return false;
  const std::string name = "scene.M3D";
  Bytes head = {'M', 'V', '1', '1', 2, 0, 0, 0, 'R', 'A', 'W', 0};
  const uint32_t directory = static_cast<uint32_t>(12 + 2 + name.size() + 1 + 8);
  U32(head, directory);
  U32(head, 1);
  U16(head, static_cast<uint16_t>(name.size() + 1));
  head.insert(head.end(), name.begin(), name.end());
  head.push_back(0);
  U32(head, 8 + directory);
  U32(head, static_cast<uint32_t>(8 + packed.size()));
  head.insert(head.end(), {'P', 'A', 'C', 0});
  U32(head, static_cast<uint32_t>(unpacked));
  FILE* out = std::fopen(file, "wb");
  if (!out) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
            std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
  return std::fclose(out) == 0 && ok;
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

int Points(const char* file, long count) {
  // The record's head: magic, version 3.1, 44 reserved bytes, three empty
  // groups; then section 36 holding one plan tool; then the end tag.
  Bytes head = {'M', '3', 'D', 0};
  U16(head, 3);
  U16(head, 1);
  head.insert(head.end(), 44, 0);
  for (int i = 0; i < 3; ++i) U16(head, 0x7FFF);
  Bytes plan;
  for (int i = 0; i < 3; ++i) U16(plan, 0x7FFF);
  U32(plan, 0xFFFFFFFFu);
  U32(plan, 0xFFFFFFFFu);
  U32(plan, 1);  // floors
  F32(plan, 4);
  F32(plan, 13);
  F32(plan, 230);
  U32(plan, static_cast<uint32_t>(count));
  const uint64_t pointBytes = static_cast<uint64_t>(count) * 24;
  Bytes tail;
  U32(tail, 0);  // walls
  const uint64_t sectionEnd = head.size() + 10 + plan.size() + pointBytes + tail.size();
  if (sectionEnd > 0xFFFFFFFFu) return 1;
  U16(head, 36);
  U32(head, static_cast<uint32_t>(sectionEnd));
  U32(head, 1);
  head.insert(head.end(), plan.begin(), plan.end());
  U16(tail, 0x7FFF);
  int stage = 0;
  uint64_t pointsLeft = pointBytes;
  Bytes packed;
  uint64_t total = 0;
  bool ok = Pack(
      [&](Bytes* block) {
        if (stage == 0) {
          *block = head;
          stage = 1;
          return true;
        }
        if (stage == 1 && pointsLeft > 0) {
          const uint64_t n = pointsLeft < (uint64_t{1} << 20) ? pointsLeft : (uint64_t{1} << 20);
          block->assign(static_cast<size_t>(n), 0);
          pointsLeft -= n;
          return true;
        }
        *block = tail;
        return false;
      },
      &packed, &total);
  return ok && WriteArchive(file, packed, total) ? 0 : 1;
}

int Run(long limitMegabytes, char** argv) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (limitMegabytes > 0) {
      const rlim_t bytes = static_cast<rlim_t>(limitMegabytes) << 20;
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
               "       big_content run LIMIT_MB PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  char* end = nullptr;
  const long number = std::strtol(argv[command == "run" ? 2 : 3], &end, 10);
  if (!end || *end || number < 0) return Usage();
  if (command == "zeros" && argc == 4) return Zeros(argv[2], number);
  if (command == "points" && argc == 4) return Points(argv[2], number);
  if (command == "run") return Run(number, argv + 3);
  return Usage();
}
