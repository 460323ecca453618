#include "scene/ArrayFormats.h"

#include <cmath>
#include <cstdlib>

namespace MRV2 {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr double kQuantSteps = 32767.0;

float ClampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

/// trunc(steps) held to 0-32767: a step beyond the range (a box too large
/// for a float) takes the nearer end, and NaN takes 0.
int16_t QuantStep(double steps) {
  if (!(steps > 0.0)) return 0;
  if (steps >= kQuantSteps) return static_cast<int16_t>(kQuantSteps);
  return static_cast<int16_t>(std::trunc(steps));
}

/// The low 8 bits of trunc(float(256 x float(angle + half step)) / 2 pi);
/// 0 for an angle that is not finite (a normal with NaN or infinite parts).
uint8_t AngleByte(float angle) {
  const float shifted = angle + kTwoPi / 512.0f;
  const float steps = (256.0f * shifted) / kTwoPi;
  if (!std::isfinite(steps)) return 0;
  const long whole = static_cast<long>(std::trunc(steps));
  return static_cast<uint8_t>(whole & 0xFF);
}
}  // namespace

void QuantiseInBox(const float* values, uint32_t count, int components, float* origin, float* size,
                   int16_t* out) {
  for (int c = 0; c < components; ++c) {
    // The box spans the finite values only; NaN and infinities are held to
    // its ends below.
    bool found = false;
    float lo = 0.0f;
    float hi = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
      const float v = values[static_cast<size_t>(i) * components + c];
      if (!std::isfinite(v)) continue;
      if (!found || v < lo) lo = v;
      if (!found || v > hi) hi = v;
      found = true;
    }
    origin[c] = lo;
    size[c] = hi - lo;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (int c = 0; c < components; ++c) {
      const size_t at = static_cast<size_t>(i) * components + c;
      const float v = values[at];
      int16_t q = 0;
      if (size[c] != 0.0f && !std::isnan(v)) {
        if (std::isinf(v)) {
          q = v > 0.0f ? static_cast<int16_t>(kQuantSteps) : 0;
        } else {
          const float offset = v - origin[c];
          const float fraction = offset / size[c];
          q = QuantStep(static_cast<double>(fraction) * kQuantSteps);
        }
      }
      out[at] = q;
    }
  }
}

void DequantiseFromBox(const int16_t* values, uint32_t count, int components, const float* origin,
                       const float* size, float* out) {
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < components; ++c) {
      const size_t at = static_cast<size_t>(i) * components + c;
      const float fraction = static_cast<float>(values[at] / kQuantSteps);
      out[at] = fraction * size[c] + origin[c];
    }
}

void EncodeNormal(float x, float y, float z, uint8_t* out) {
  const float s = x * x + y * y;
  float t = s > 0.0f ? y / std::sqrt(s) : y;
  t = ClampUnit(t);
  float a = std::fabs(std::acos(t));
  if (x < 0.0f) a = kTwoPi - a;
  float h = y * std::cos(a) + x * std::sin(a);
  h = ClampUnit(h);
  float b = std::fabs(std::acos(h));
  if (z < 0.0f) b = kTwoPi - b;
  out[0] = AngleByte(a);
  out[1] = AngleByte(b);
}

void DecodeNormal(const uint8_t* bytes, float* out) {
  const float a = (bytes[0] * 0.00390625f) * kTwoPi;
  const float b = (bytes[1] * 0.00390625f) * kTwoPi;
  out[0] = std::sin(a) * std::cos(b);
  out[1] = std::cos(a) * std::cos(b);
  out[2] = std::sin(b);
}

std::vector<uint16_t> StripToTriangleList(const uint16_t* indices, uint32_t count) {
  std::vector<uint16_t> list;
  uint16_t a = 0xFFFF, b = 0xFFFF, c = 0xFFFF, previous = 0xFFFF;
  uint32_t run = 0;
  uint32_t i = 0;
  while (i < count) {
    uint16_t x = indices[i++];
    ++run;
    if (x == previous) {
      // A repeated index starts a new strip at the index after it.
      if (i == count) break;
      x = indices[i++];
      run = 2;
    }
    a = b;
    b = c;
    c = x;
    previous = x;
    if (a != b && b != c && a != c && run >= 3) {
      if (i % 2 == 1)
        list.insert(list.end(), {a, b, c});
      else
        list.insert(list.end(), {c, b, a});
    }
  }
  return list;
}

}  // namespace MRV2
