/*
 * Supplies the COM basics that the platform layer needs without the system's own libraries:
 * interface and category identifiers, GUID text, BSTR strings, VARIANT values and a minimal bind
 * context. Text crosses between UTF-8 and UTF-16 through one pair of converters, on which the BSTR
 * helpers and, through them, the VARIANT conversions rest. Ownership follows COM rules: whoever
 * receives a BSTR, a filled VARIANT or an interface pointer has to free, clear or release it. A
 * VARIANT must be initialised before it is used as a destination, because the copying and
 * converting functions clear its old content. Apart from constants nothing is shared between
 * calls, so there is no locking.
 */
#include "platform/com/Com.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/AsciiCase.h"

namespace Platform {

// Interfaces are recognised by these 16 bytes alone. If one byte changes, QueryInterface between
// separately built modules no longer finds a match, though everything still compiles.
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID IID_IPropertyNotifySink = {0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const GUID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const GUID IID_IPersistPropertyBag = {0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const GUID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
const GUID IID_IBindCtx = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleContainer = {0x0000011B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleInPlaceObjectWindowless = {0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
const GUID IID_IOleInPlaceActiveObject = {0x00000117, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IOleControl = {0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID IID_IViewObject = {0x0000010D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IViewObject2 = {0x00000127, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IViewObjectEx = {0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
const GUID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const GUID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID IID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const GUID IID_IHTMLDocument2 = {0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
const GUID IID_IHTMLWindow2 = {0x332C4427, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
// The CATID values name component categories, not interfaces, so they are not meant for
// QueryInterface.
const GUID CATID_Control = {0x40FC6ED4, 0x2438, 0x11CF, {0xA3, 0xDB, 0x08, 0x00, 0x36, 0xF1, 0x25, 0x02}};
const GUID CATID_SafeForScripting = {0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
const GUID CATID_SafeForInitializing = {0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
const GUID CATID_PersistsToPropertyBag = {0x0DE86A57, 0x2BAA, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
// A new identifier whenever the interface changes: a container and a
// library built apart find out by QueryInterface that they do not match.
const GUID IID_IMessagePump = {0xB8FD9BE0, 0xB2B4, 0x44AF, {0xAC, 0xF1, 0xD7, 0xD2, 0xB4, 0x48, 0x2B, 0x5B}};

// Comparing field by field leaves any padding out of the result; data4 is a plain byte array, so
// memcmp is exact for it.
bool operator==(const GUID& a, const GUID& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

std::string GuidToString(const GUID& g) {
  // The text takes 38 characters and a terminator, which fits in 40. The zero-padded widths keep
  // every dash at a fixed position, as GuidFromString demands.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

namespace {

// Answers -1 for anything that is not a hex digit, including the terminator, so callers must test
// the sign before using the value.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The characters 0x80-0x9F of Windows-1252; 0 where it has none (those
// bytes keep their own value).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t FromCp1252(unsigned char byte) {
  // Byte 0x80 becomes U+20AC, while 0x81 has a 0 entry and stays U+0081. Bytes below 0x80 and from
  // 0xA0 up already equal their code points.
  if (byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80]) return kCp1252High[byte - 0x80];
  return byte;
}

// The code point of a well-formed UTF-8 sequence at text (its byte count
// in *used), or -1.
int32_t DecodeUtf8(const unsigned char* text, size_t left, size_t* used) {
  // The lead byte is read before left is looked at, so the caller must pass at least one byte.
  const unsigned char lead = text[0];
  size_t count;
  int32_t point;
  if (lead < 0x80) {
    *used = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only encode points below 0x80, which
    // would be overlong. That is why the check further down needs no case for two bytes.
    count = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    point = lead & 0x07;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the text is rejected before any byte past the end is read.
  if (left < count) return -1;
  for (size_t i = 1; i < count; ++i) {
    if ((text[i] & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits. For E2 82 AC the point goes from 0x2 to 0x82 to
    // 0x20AC.
    point = (point << 6) | (text[i] & 0x3F);
  }
  // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
  if ((count == 3 && point < 0x800) || (count == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
      (point >= 0xD800 && point <= 0xDFFF))
    return -1;
  *used = count;
  return point;
}

// Picks the shortest form for the point; U+00E9 becomes C3 A9. The point is not checked, so
// callers must keep surrogates and values above 0x10FFFF out, as Utf16ToUtf8 does.
void AppendUtf8(std::string* out, uint32_t point) {
  if (point < 0x80) {
    out->push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (point >> 6)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

}  // namespace

// Accepts only the braced 38-character form, with digits in either case. The result is gathered in
// a local array first, so *guid keeps its old value on failure.
bool GuidFromString(const char* text, GUID* guid) {
  if (!text || !guid || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
  // Positions of the dashes inside the braces.
  uint8_t bytes[16];
  size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    // Dashes stand after 4, 6, 8 and 10 bytes: four bytes take positions 1 to 8, so the first dash
    // is at 9, and the next groups of two move it to 14, 19 and 24.
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != '-') return false;
      ++at;
    }
    const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
    at += 2;
  }
  if (at != 37) return false;
  // The text lists the high byte first, so the fields are put together by shifting. Copying the
  // bytes straight in would swap them on a little-endian machine; only data4 is a byte sequence
  // and may be copied.
  guid->data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid->data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid->data4, bytes + 8, 8);
  return true;
}

// Never fails: bytes that do not form UTF-8 are read one at a time as Windows-1252, so both
// encodings may be mixed in one text. A lone final E9, as in an old "café", becomes U+00E9.
std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (!text) return out;
  // One unit per byte is the upper limit, since even a four-byte sequence yields just two units.
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t at = 0;
  while (at < length) {
    size_t used = 0;
    const int32_t point = DecodeUtf8(bytes + at, length - at, &used);
    if (point < 0) {
      out.push_back(FromCp1252(bytes[at]));
      // Only the offending byte is skipped, so a valid sequence that starts right behind it is
      // still recognised.
      ++at;
      continue;
    }
    if (point >= 0x10000) {
      // Points above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
      // which splits into 0x3D and 0x200 and gives D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(point));
    }
    at += used;
  }
  return out;
}

// Works by length and not by terminator, so embedded zeros survive. Null text gives an empty
// string whatever the length.
std::string Utf16ToUtf8(const OLECHAR* text, size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment then steps over the low half.
      AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so it becomes the replacement
      // character U+FFFD and does not survive a round trip.
      AppendUtf8(&out, 0xFFFD);
    } else {
      AppendUtf8(&out, unit);
    }
  }
  return out;
}

// A BSTR points just past a 32-bit byte count and is terminated.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // The prefix counts bytes in 32 bits, so the length must stay below half that range or the
  // doubling for two-byte characters would wrap.
  if (length > (UINT32_MAX / 2) - 8) return nullptr;
  void* block = std::malloc(sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR));
  if (!block) return nullptr;
  const uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR result = reinterpret_cast<BSTR>(static_cast<char*>(block) + sizeof(uint32_t));
  // Null text with a length yields a zero-filled buffer of that size for the caller to fill in.
  if (text && length) std::memcpy(result, text, length * sizeof(OLECHAR));
  else if (length) std::memset(result, 0, length * sizeof(OLECHAR));
  result[length] = 0;
  return result;
}

// Null stays null, but an empty text gives a real BSTR of length 0 that has to be freed like any
// other.
BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocStringUtf8(const char* text) {
  if (!text) return nullptr;
  const std::u16string wide = Utf8ToUtf16(text, std::strlen(text));
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

void SysFreeString(BSTR text) {
  // The allocation starts four bytes before the characters, at the count. Only pointers made by
  // SysAllocStringLen or its wrappers may come here, and only once.
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  // The length comes from the prefix, so zeros inside the string are counted and a buffer
  // shortened by hand still reports its full size. A prefix of 10 bytes means 5 characters.
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

std::string BstrToUtf8(BSTR text) { return Utf16ToUtf8(text, SysStringLen(text)); }

// Overwrites without freeing, so it is for fresh storage only; a VARIANT that may hold a string or
// object goes through VariantClear.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->lVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_DISPATCH:
      // Clearing gives up the reference this VARIANT owned, which may destroy the object. A null
      // pointer is a legal value and is skipped.
      if (v->pdispVal) v->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      break;
  }
  // Resetting to VT_EMPTY makes a second clear harmless, as no stale pointer is left to free
  // again.
  VariantInit(v);
  return S_OK;
}

namespace {

// Lists the types whose ownership rules VariantCopy and VariantChangeType understand. A new type
// added here also needs its handling in VariantClear and VariantCopy.
bool KnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// Rounds half to even and checks the range [low, high].
HRESULT RoundToInteger(double value, int64_t low, int64_t high, int64_t* out) {
  // NaN has to be caught here, because it would pass both range comparisons below and reach an
  // integer cast that is undefined for it.
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  // 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding, so for 16 bits 32767.4 still
  // fits while 32767.5 rounds to 32768 and overflows.
  const double rounded = std::nearbyint(value);  // default mode: half to even
  if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) return DISP_E_OVERFLOW;
  *out = static_cast<int64_t>(rounded);
  return S_OK;
}

// Strips spaces and tabs only, at both ends. Text of nothing but blanks gives an empty string,
// which TextToNumber refuses.
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// The number a text stands for: a decimal integer, else a C-locale
// decimal fraction. False for anything else.
bool TextToNumber(BSTR text, double* out, bool* integral, int64_t* whole) {
  const std::string s = Trimmed(BstrToUtf8(text));
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars does not accept a leading plus sign, so it is stepped over first.
  if (*first == '+') ++first;
  int64_t n = 0;
  // The integer is accepted only if it uses up the whole text. With "12.5" parsing stops at the
  // point, and the text is tried again as a fraction.
  auto [end, error] = std::from_chars(first, last, n);
  if (error == std::errc() && end == last) {
    *integral = true;
    *whole = n;
    *out = static_cast<double>(n);
    return true;
  }
  if (error == std::errc::result_out_of_range) {
    *integral = false;
    *out = first[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  double d = 0;
  // from_chars ignores the process locale, so the decimal separator is a point everywhere.
  // Trailing characters, as in "1.5x", make the text no number.
  auto [endD, errorD] = std::from_chars(first, last, d, std::chars_format::general);
  if (errorD != std::errc() || endD != last) return false;
  *integral = false;
  *out = d;
  return true;
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source || !KnownType(source->vt)) return E_INVALIDARG;
  // Copying onto itself is already done; going on would only duplicate the content and free the
  // first copy.
  if (dest == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
    // The new reference is taken before dest is cleared. If dest held the last other reference
    // that keeps the object alive, clearing first could destroy it.
    source->vt == VT_DISPATCH ? source->pdispVal->AddRef() : source->punkVal->AddRef();
  }
  // dest is touched only after everything that can fail has succeeded, so on an error it keeps its
  // old value.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

// The unnamed third parameter is ignored. The result is built in a local VARIANT and stored at the
// very end, so a failed conversion leaves dest as it was, and dest may be the source itself.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t, VARTYPE type) {
  if (!dest || !source || !KnownType(source->vt)) return E_INVALIDARG;
  if (source->vt == type) return VariantCopy(dest, source);
  VARIANT result;
  result.vt = type;
  const VARTYPE from = source->vt;
  switch (type) {
    case VT_EMPTY:
      break;
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BOOL: {
      // value always carries the number as a double, while whole is exact and counts only as long
      // as integral is true. VT_EMPTY keeps the defaults and so converts to 0 or False.
      double value = 0;
      bool integral = true;
      int64_t whole = 0;
      switch (from) {
        case VT_EMPTY:
          break;
        case VT_I2:
          whole = source->iVal;
          value = whole;
          break;
        case VT_I4:
          whole = source->lVal;
          value = whole;
          break;
        case VT_BOOL:
          // True is -1 in automation, all bits set, so a true VT_BOOL converts to the integer -1
          // and not to 1.
          whole = source->boolVal ? -1 : 0;
          value = whole;
          break;
        case VT_R8:
          value = source->dblVal;
          integral = false;
          break;
        case VT_BSTR: {
          // The words True and False are understood only when the target is VT_BOOL, in any letter
          // case. Other text must be a number, and "True" to VT_I4 is a type mismatch.
          if (type == VT_BOOL) {
            const std::string text = Trimmed(BstrToUtf8(source->bstrVal));
            if (EqualsNoCase(text, "True")) {
              whole = -1;
              value = -1;
              break;
            }
            if (EqualsNoCase(text, "False")) break;
          }
          if (!TextToNumber(source->bstrVal, &value, &integral, &whole)) return DISP_E_TYPEMISMATCH;
          break;
        }
        default:
          return DISP_E_TYPEMISMATCH;
      }
      if (type == VT_R8) {
        result.dblVal = value;
      } else if (type == VT_BOOL) {
        // Any nonzero number is true, without rounding, so 0.2 gives VARIANT_TRUE although it
        // would become 0 as an integer.
        result.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        const int64_t low = type == VT_I2 ? INT16_MIN : INT32_MIN;
        const int64_t high = type == VT_I2 ? INT16_MAX : INT32_MAX;
        int64_t n = whole;
        // Fractions are rounded and checked in RoundToInteger; whole numbers need just the range
        // check. For VT_I2 a source of 40000 fails with DISP_E_OVERFLOW and is not truncated.
        if (!integral) {
          const HRESULT hr = RoundToInteger(value, low, high, &n);
          if (FAILED(hr)) return hr;
        } else if (n < low || n > high) {
          return DISP_E_OVERFLOW;
        }
        if (type == VT_I2) result.iVal = static_cast<int16_t>(n);
        else result.lVal = static_cast<int32_t>(n);
      }
      break;
    }
    case VT_BSTR: {
      std::string text;
      char buffer[64];
      switch (from) {
        case VT_EMPTY:
          break;
        case VT_I2:
          text = std::to_string(source->iVal);
          break;
        case VT_I4:
          text = std::to_string(source->lVal);
          break;
        case VT_BOOL:
          text = source->boolVal ? "True" : "False";
          break;
        case VT_R8: {
          // Without a precision to_chars writes the shortest text that reads back as the same
          // double, so 0.1 gives "0.1", in any locale.
          auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, source->dblVal);
          if (error != std::errc()) return DISP_E_TYPEMISMATCH;
          // to_chars writes no terminator, so the end pointer marks the length.
          text.assign(buffer, end);
          break;
        }
        default:
          return DISP_E_TYPEMISMATCH;
      }
      result.bstrVal = SysAllocStringUtf8(text.c_str());
      if (!result.bstrVal) return E_OUTOFMEMORY;
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (from != VT_DISPATCH && from != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      IUnknown* object = from == VT_DISPATCH ? static_cast<IUnknown*>(source->pdispVal) : source->punkVal;
      void* asked = nullptr;
      // A successful QueryInterface already returns a counted reference, which result takes over,
      // so no AddRef follows. A null object skips the query and stays null under the new type.
      if (object && FAILED(object->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &asked)))
        return DISP_E_TYPEMISMATCH;
      if (type == VT_DISPATCH) result.pdispVal = static_cast<IDispatch*>(asked);
      else result.punkVal = static_cast<IUnknown*>(asked);
      break;
    }
    default:
      // VT_NULL ends here as a target; only a source that is VT_NULL itself gets through, by way
      // of the copy above.
      return DISP_E_BADVARTYPE;
  }
  // When converting in place the new value is stored before the old one is cleared. Clearing dest
  // directly afterwards would free the result instead.
  if (dest == source) {
    VARIANT old = *dest;
    *dest = result;
    VariantClear(&old);
  } else {
    VariantClear(dest);
    *dest = result;
  }
  return S_OK;
}

namespace {

// A bind context that carries identity and lifetime only. It lives on the heap and deletes itself
// with the last Release, so it must not be placed on the stack.
class BindContext final : public IBindCtx {
public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IBindCtx) return E_NOINTERFACE;
    // The pointer handed out counts as a reference of its own, which the caller has to release.
    AddRef();
    *out = static_cast<IBindCtx*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return ++mCount; }
  uint32_t Release() override {
    // The decision uses the value returned by the atomic decrement. Reading mCount again could
    // touch an object that another thread has deleted meanwhile.
    const uint32_t left = --mCount;
    if (left == 0) delete this;
    return left;
  }

private:
  // Starts at 1, the creator's reference, so CreateBindCtx hands the object out without an AddRef.
  std::atomic<uint32_t> mCount{1};
};

}  // namespace

HRESULT CreateBindCtx(uint32_t, IBindCtx** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) BindContext();
  // The nothrow new turns a failed allocation into a null *out and an error code, so no exception
  // crosses the COM-style boundary.
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Platform
