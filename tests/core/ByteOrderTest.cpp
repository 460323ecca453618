/*
 * Checks the low-byte-first load and store helpers against a table of byte sequences and values,
 * and the big-endian pair against the reverse order. A table row is loaded, stored into a fresh
 * buffer and compared byte for byte, then taken through the fixed-width helper when its size is 2,
 * 4 or 8. Sizes 0 and 9, just outside the accepted range, follow the table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/ByteOrder.h"

using namespace MRV2;

TEST(ByteOrder, ValuesOfEverySizeLoadAndStoreLowByteFirst) {
  using Bytes = std::vector<unsigned char>;
  struct Case {
    Bytes bytes;
    uint64_t value;
  } cases[] = {
      {{0x7F}, 0x7F},
      {{0x34, 0x12}, 0x1234},
      {{0xFF, 0xFF}, 0xFFFF},
      {{0x56, 0x34, 0x12}, 0x123456},
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0x00, 0x00, 0x00, 0x80}, 0x80000000},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, 0x0123456789ABCDEFull},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, 0xFF00000000000000ull},
  };
  for (const Case& c : cases) {
    const int size = static_cast<int>(c.bytes.size());
    EXPECT_EQ(LoadUnsigned(c.bytes.data(), size), c.value) << size;
    // One byte more than the value needs, so that a store running too far changes the 0xAA behind
    // it.
    Bytes out(c.bytes.size() + 1, 0xAA);
    StoreUnsigned(out.data(), c.value, size);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), c.bytes) << size;
    EXPECT_EQ(out.back(), 0xAA) << "wrote past " << size << " bytes";
    if (size == 2) {
      EXPECT_EQ(LoadU16(c.bytes.data()), c.value);
      StoreU16(out.data(), static_cast<uint16_t>(c.value));
    } else if (size == 4) {
      EXPECT_EQ(LoadU32(c.bytes.data()), c.value);
      StoreU32(out.data(), static_cast<uint32_t>(c.value));
    } else if (size == 8) {
      EXPECT_EQ(LoadU64(c.bytes.data()), c.value);
      StoreU64(out.data(), c.value);
    }
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), c.bytes) << size;
  }
  // Sizes outside 1-8 read 0 and write nothing.
  unsigned char untouched[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(LoadUnsigned(untouched, 0), 0u);
  EXPECT_EQ(LoadUnsigned(untouched, 9), 0u);
  // All bits are set, so a stray store would turn the leading 1 or the trailing 9 into 0xFF.
  StoreUnsigned(untouched, ~0ull, 9);
  StoreUnsigned(untouched, ~0ull, 0);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[8], 9);
}

TEST(ByteOrder, VersionWordsAreHighByteFirst) {
  const unsigned char bytes[2] = {0x02, 0x03};
  // Read low byte first, the same two bytes would give 0x0302.
  EXPECT_EQ(LoadU16BigEndian(bytes), 0x0203);
  unsigned char out[2] = {0, 0};
  StoreU16BigEndian(out, 0xFE01);
  EXPECT_EQ(out[0], 0xFE);
  EXPECT_EQ(out[1], 0x01);
}
