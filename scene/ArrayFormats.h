// The conversions between the float form of array elements and the compact
// forms a scene file keeps: 16-bit values inside a bounding box (positions,
// texture coordinates), two angle bytes (normals), and triangle strips
// turned into triangle lists. All arithmetic is single precision, step by
// step as the comments say, so that the stored values are reproducible.
#pragma once

#include <cstdint>
#include <vector>

namespace MRV2 {

/// Quantises count elements of components floats each: origin and size per
/// component become the box (minimum, maximum - minimum), and each value c
/// becomes trunc(float(float(c - min) / size) x 32767) as int16 (0 for a
/// component whose size is 0). The box spans the finite values only: NaN
/// becomes 0, +infinity 32767 and -infinity 0, and a step beyond the range
/// (a box too large for a float) is held to 0-32767.
void QuantiseInBox(const float* values, uint32_t count, int components, float* origin, float* size,
                   int16_t* out);
/// The reverse: c = float(float(q / 32767) x size) + origin.
void DequantiseFromBox(const int16_t* values, uint32_t count, int components, const float* origin,
                       const float* size, float* out);

/// The two angle bytes of a normal: byte 0 the direction of (x, y) from +Y
/// toward +X, byte 1 the elevation above z = 0, each in 256 steps per turn.
/// An angle that is not finite (NaN or infinite parts) gives the byte 0.
void EncodeNormal(float x, float y, float z, uint8_t* out);
/// The unit vector of two angle bytes.
void DecodeNormal(const uint8_t* bytes, float* out);

/// The triangle list drawn by a triangle strip of count indices (an index
/// equal to the one before it restarts the strip there); degenerate
/// triangles are left out and every second triangle is reversed so that
/// the winding stays the same.
std::vector<uint16_t> StripToTriangleList(const uint16_t* indices, uint32_t count);

}  // namespace MRV2
