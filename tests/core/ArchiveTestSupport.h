// Helpers for the entry-stream and archive tests: elements by kind, byte
// texts, and pieces and archives built by hand, byte by byte.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/CompressStream.h"
#include "core/Core.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/core/FileTestSupport.h"

namespace MRV2Test {

/// A new element of T's kind held by a Ref (empty when it cannot be made).
template <class T>
MRV2::Ref<T> Make(MRV2::Core* core, int argument = 0) {
  return MRV2::Ref<T>(MRV2::KindCastAs<T>(core->Create(T::kKind, argument)));
}

/// A memory stream holding bytes, positioned at start.
inline MRV2::Ref<MRV2::MemoryStream> MemoryWith(MRV2::Core* core, const std::string& bytes) {
  auto memory = Make<MRV2::MemoryStream>(core);
  memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return memory;
}

/// The whole content of a memory stream.
inline std::string ContentOf(MRV2::MemoryStream* memory) {
  MRV2::Stream* stream = MRV2::InterfaceOf<MRV2::Stream>(memory);
  int size = 0;
  stream->GetSize(&size);
  std::string out(static_cast<size_t>(size), '\0');
  stream->Seek(0);
  if (size) stream->Read(out.data(), size);
  return out;
}

/// Reads everything a stream has from its position on.
inline std::string ReadRest(MRV2::Stream* stream) {
  std::string out;
  char buffer[4096];
  for (;;) {
    int got = stream->Read(buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

inline std::string U16(unsigned value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string U32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

/// content packed by zlib as the writer packs it (level 9).
inline std::string Zlib(const std::string& content) {
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  std::string out(length, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 9);
  out.resize(length);
  return out;
}

/// A packed piece: "PAC\0", the unpacked size, the zlib stream.
inline std::string PackedPiece(const std::string& content, uint32_t declaredSize) {
  return std::string("PAC\0", 4) + U32(declaredSize) + Zlib(content);
}

/// A stored piece: "RAW\0", the declared size, the bytes.
inline std::string StoredPiece(const std::string& bytes, uint32_t declaredSize) {
  return std::string("RAW\0", 4) + U32(declaredSize) + bytes;
}

/// One entry of a hand-made archive: its name and the piece stored for it.
/// storedSize -1 records the piece's real length.
struct RawEntry {
  std::string name;
  std::string piece;
  int64_t storedSize = -1;
};

/// The bytes of an archive with these entries, laid out as the format says.
inline std::string ArchiveBytes(const std::vector<RawEntry>& entries, uint16_t major = 512, uint16_t minor = 0) {
  uint32_t directory = 12;
  for (const RawEntry& e : entries) directory += static_cast<uint32_t>(2 + e.name.size() + 1 + 8);
  std::string out = "MV11";
  out += static_cast<char>(major >> 8);
  out += static_cast<char>(major & 0xFF);
  out += static_cast<char>(minor >> 8);
  out += static_cast<char>(minor & 0xFF);
  out += std::string("RAW\0", 4) + U32(directory) + U32(static_cast<uint32_t>(entries.size()));
  uint32_t offset = 8 + directory;
  for (const RawEntry& e : entries) {
    uint32_t size = e.storedSize < 0 ? static_cast<uint32_t>(e.piece.size()) : static_cast<uint32_t>(e.storedSize);
    out += U16(static_cast<unsigned>(e.name.size() + 1)) + e.name + std::string(1, '\0') + U32(offset) + U32(size);
    offset += static_cast<uint32_t>(e.piece.size());
  }
  for (const RawEntry& e : entries) out += e.piece;
  return out;
}

/// count bytes that zlib cannot shrink, the same for a given seed.
inline std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string out(count, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

}  // namespace MRV2Test
