/*
 * Checks the COM support layer from its small parts upwards: GUID and text conversion first, then
 * strings and variants, two reference-counted objects, registry trees, and last the script-driven
 * registration that builds on these. The registry tests work on real keys under HKEY_CLASSES_ROOT,
 * so each removes the keys it made or checks that a refused call made none. Helpers open a key,
 * read it and close it again within one call, which leaves no handle open when a later step
 * deletes that key. Registration is checked from both ends: by reading the written keys directly,
 * and by looking a class up through its program name and server path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/ComObjects.h"
#include "platform/com/Registrar.h"

using namespace Platform;

namespace {

// The caller owns the BSTR inside the result and has to release it with VariantClear.
VARIANT Text(const char* utf8) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringUtf8(utf8);
  return v;
}

bool KeyExists(const char* path) {
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A missing key and a missing value give different marker texts, so a failed comparison shows
// which step went wrong. The value has to fit in 256 bytes with its terminator, because the string
// is built up to the first zero; a longer one reads as "<no value>".
std::string DefaultValue(const char* path, const char* name = "") {
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[256];
  uint32_t size = sizeof data;
  const long code = RegQueryValueEx(key, name, nullptr, reinterpret_cast<unsigned char*>(data), &size);
  RegCloseKey(key);
  return code == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

// Collects names by rising index until the first error, so a name too long for the buffer would
// end the list just as the real end does. A missing key gives an empty list, the same as a key
// without subkeys.
std::vector<std::string> SubKeys(const char* path) {
  std::vector<std::string> names;
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[256];
  for (uint32_t i = 0;; ++i) {
    // Set again on each round because the call takes the buffer's size here and replaces it with
    // the length of the name.
    uint32_t size = sizeof name;
    if (RegEnumKeyEx(key, i, name, &size) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

TEST(PlatformCom, GuidTextRoundTripsAndRefusesMalformedText) {
  GUID guid{};
  ASSERT_TRUE(GuidFromString("{7dd95801-9882-11cf-9fa9-00aa006c42c4}", &guid));
  EXPECT_EQ(guid, CATID_SafeForScripting);
  EXPECT_EQ(GuidToString(guid), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
  const GUID before = guid;
  // Among the refused forms are one without braces, one a digit short, one with the last dash
  // moved to the end so that the length is still right, and one with a G among the hex digits. The
  // output must keep its earlier value after each refusal.
  for (const char* bad : {"", "7DD95801-9882-11CF-9FA9-00AA006C42C4", "{7DD95801-9882-11CF-9FA9-00AA006C42C}",
                          "{7DD95801-9882-11CF-9FA900AA006C42C4-}", "{7DD9580G-9882-11CF-9FA9-00AA006C42C4}"}) {
    EXPECT_FALSE(GuidFromString(bad, &guid)) << bad;
    EXPECT_EQ(guid, before);
  }
  EXPECT_FALSE(GuidFromString(nullptr, &guid));
}

TEST(PlatformCom, TextCrossesBetweenUtf8AndUtf16) {
  // Valid UTF-8 including a character outside the basic plane.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // The ten bytes hold characters of one, two, three and four bytes and become five UTF-16 units,
  // since the last character needs a surrogate pair.
  const std::u16string wide = Utf8ToUtf16(text.data(), text.size());
  EXPECT_EQ(wide, std::u16string(u"a\u00E9\u20AC\U0001F600"));
  EXPECT_EQ(Utf16ToUtf8(wide.data(), wide.size()), text);
  // Bytes that are no UTF-8 read as Windows-1252.
  const std::string latin = "\x80\xE9\xC3";
  EXPECT_EQ(Utf8ToUtf16(latin.data(), latin.size()), std::u16string(u"\u20AC\u00E9\u00C3"));
  // A lone surrogate writes as U+FFFD.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
  EXPECT_EQ(Utf16ToUtf8(lone, 4), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(PlatformCom, BstrKeepsLengthAndEmbeddedZeros) {
  const char16_t data[] = {u'a', 0, u'b'};
  // The length is passed because a read up to the first zero would stop after "a". Index 3,
  // checked below, is the terminator that the length does not count.
  BSTR text = SysAllocStringLen(data, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[3], 0);
  EXPECT_EQ(BstrToUtf8(text), std::string("a\0b", 3));
  SysFreeString(text);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocStringUtf8(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(PlatformCom, ChangeTypeTable) {
  struct Case {
    const char* from;  // text source, or null for the number source below
    double number;     // as R8 when from is null
    VARTYPE to;
    HRESULT expected;
    int32_t whole;  // expected I2/I4 value
  };
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 32767 is the
  // last value that fits VT_I2, so 32768 overflows. Text that is no number, including one with a
  // decimal comma, is a type mismatch, while NaN counts as an overflow.
  const Case cases[] = {
      {"3", 0, VT_I2, S_OK, 3},
      {" -12 ", 0, VT_I4, S_OK, -12},
      {"32767", 0, VT_I2, S_OK, 32767},
      {"32768", 0, VT_I2, DISP_E_OVERFLOW, 0},
      {"99999999999999999999", 0, VT_I4, DISP_E_OVERFLOW, 0},
      {"abc", 0, VT_I2, DISP_E_TYPEMISMATCH, 0},
      {"1,5", 0, VT_I2, DISP_E_TYPEMISMATCH, 0},
      {"2.5", 0, VT_I2, S_OK, 2},
      {nullptr, 2.5, VT_I2, S_OK, 2},
      {nullptr, 3.5, VT_I2, S_OK, 4},
      {nullptr, -2.5, VT_I2, S_OK, -2},
      {nullptr, 40000.0, VT_I2, DISP_E_OVERFLOW, 0},
      {nullptr, NAN, VT_I4, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    VARIANT source;
    if (c.from) {
      source = Text(c.from);
    } else {
      source.vt = VT_R8;
      source.dblVal = c.number;
    }
    VARIANT out;
    EXPECT_EQ(VariantChangeType(&out, &source, 0, c.to), c.expected) << (c.from ? c.from : "number") << " " << c.number;
    if (c.expected == S_OK) {
      ASSERT_EQ(out.vt, c.to);
      // The union member has to match the target type: a VT_I2 result is valid only in iVal.
      EXPECT_EQ(c.to == VT_I2 ? out.iVal : out.lVal, c.whole) << (c.from ? c.from : "number") << " " << c.number;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
    VariantClear(&source);
  }
}

TEST(PlatformCom, ChangeTypeToTextAndBool) {
  VARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  // Source and target are the same variant, so the old value must be read before it is
  // overwritten. The next conversion goes back from text and has to release the BSTR it replaces.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrToUtf8(v.bstrVal), "True");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BOOL), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  v.vt = VT_I2;
  v.iVal = -7;
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrToUtf8(v.bstrVal), "-7");
  VARIANT copy;
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  // The copy has a string of its own; with a shared pointer the two VariantClear calls below would
  // free it twice.
  EXPECT_NE(copy.bstrVal, v.bstrVal);
  EXPECT_EQ(BstrToUtf8(copy.bstrVal), "-7");
  VariantClear(&copy);
  VariantClear(&v);
  EXPECT_EQ(VariantChangeType(&v, &v, 0, 0x4000), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I2), E_INVALIDARG);
}

TEST(PlatformCom, PropertyBagReadsByNameWithoutCase) {
  auto* bag = new PropertyBag();
  bag->SetText("VideoDevice", "3");
  VARIANT value;
  // The type set beforehand asks Read for a number, so the stored text "3" arrives converted.
  value.vt = VT_I2;
  ASSERT_EQ(bag->Read(u"videodevice", &value, nullptr), S_OK);
  EXPECT_EQ(value.iVal, 3);
  VARIANT missing;
  EXPECT_EQ(bag->Read(u"src", &missing, nullptr), E_INVALIDARG);
  EXPECT_EQ(bag->Read(nullptr, &missing, nullptr), E_POINTER);
  // Zero means the last reference is gone, which is why there is no delete here.
  EXPECT_EQ(bag->Release(), 0u);
}

TEST(PlatformCom, MemoryStreamReadsWhatWasWritten) {
  auto* stream = new MemoryStream();
  uint32_t done = 0;
  ASSERT_EQ(stream->Write("abcdef", 6, &done), S_OK);
  EXPECT_EQ(done, 6u);
  stream->Rewind();
  char out[8] = {};
  EXPECT_EQ(stream->Read(out, 4, &done), S_OK);
  EXPECT_EQ(std::string(out, done), "abcd");
  // Only two of the six bytes are left, and a short read answers S_FALSE with the count in done.
  // The text is cut to that count because the buffer may still hold bytes of the first read.
  EXPECT_EQ(stream->Read(out, 4, &done), S_FALSE);
  EXPECT_EQ(std::string(out, done), "ef");
  stream->Release();
}

TEST(PlatformComRegistry, EnumeratesSubKeysAndDeletesTrees) {
  HKEY key{};
  // One call also creates the missing parents Top and Top\B.
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "Top\\B\\deep", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "Top\\a", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "Top", REG_SZ, "v", 1), ERROR_SUCCESS);
  // "B" before "a" fits both creation order and byte order, but not an alphabetical order that
  // ignores case.
  EXPECT_EQ(SubKeys("Top"), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(SubKeys("Top\\B"), (std::vector<std::string>{"deep"}));
  // A short buffer answers 234.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Top", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Too small even for a one-letter name, which needs a second byte for its terminator.
  char name[1];
  uint32_t size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size), ERROR_MORE_DATA);
  RegCloseKey(key);

  // The key's own tree without the key: values and subkeys go.
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Top\\B", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists("Top\\B"));
  EXPECT_FALSE(KeyExists("Top\\B\\deep"));

  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Top"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists("Top"));
  EXPECT_FALSE(KeyExists("Top\\a"));
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Top"), ERROR_FILE_NOT_FOUND);
  // Built-in values are never deleted.
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft"), ERROR_ACCESS_DENIED);
}

namespace {

// Names between percent signs are replaced in paths and values, and "%%" stands for one percent
// sign, so "100%%" is stored as "100%". Rows with a null value just create the key. NoRemove
// protects its own key but not the keys below it. The ForceRemove row comes before the rows of its
// subkeys, because registering clears that key's old tree first.
const RegistryScriptRow kScript[] = {
    {"Thing.Name", 0, "", "%Friendly%"},
    {"Thing.Name\\CLSID", 0, "", "%CLSID%"},
    {"CLSID", kScriptNoRemove, nullptr, nullptr},
    {"CLSID\\%CLSID%", kScriptForceRemove, "", "%Friendly%"},
    {"CLSID\\%CLSID%\\InprocServer32", 0, "", "%MODULE%"},
    {"CLSID\\%CLSID%\\InprocServer32", 0, "ThreadingModel", "apartment"},
    {"CLSID\\%CLSID%\\Percent", 0, "", "100%%"},
};

const Replacements kReplacements = {{"Friendly", "A Thing"},
                                    {"CLSID", "{11111111-2222-3333-4444-555555555555}"},
                                    {"MODULE", "/lib/thing.so"}};

}  // namespace

TEST(PlatformComRegistrar, RegistersOnceAndUnregistersAllButNoRemove) {
  ASSERT_EQ(RunRegistryScript(kScript, std::size(kScript), kReplacements, true), S_OK);
  // A stray key under the ForceRemove key goes on the next registration.
  HKEY key{};
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Stray", &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RunRegistryScript(kScript, std::size(kScript), kReplacements, true), S_OK);
  EXPECT_EQ(SubKeys("CLSID\\{11111111-2222-3333-4444-555555555555}"),
            (std::vector<std::string>{"InprocServer32", "Percent"}));
  EXPECT_EQ(DefaultValue("Thing.Name"), "A Thing");
  EXPECT_EQ(DefaultValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\Percent"), "100%");
  EXPECT_EQ(DefaultValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "ThreadingModel"),
            "apartment");

  CLSID clsid{};
  // The lookup ignores case and follows the keys the script wrote: the program name leads to the
  // class id, and that id's InprocServer32 key gives the path.
  ASSERT_EQ(CLSIDFromProgID("thing.name", &clsid), S_OK);
  std::string path;
  ASSERT_EQ(InprocServerPath(clsid, &path), S_OK);
  EXPECT_EQ(path, "/lib/thing.so");

  ASSERT_EQ(RunRegistryScript(kScript, std::size(kScript), kReplacements, false), S_OK);
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_FALSE(KeyExists("Thing.Name"));
  EXPECT_FALSE(KeyExists("CLSID\\{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(CLSIDFromProgID("Thing.Name", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(InprocServerPath(clsid, &path), REGDB_E_CLASSNOTREG);
}

TEST(PlatformComRegistrar, UnknownReplacementWritesNothing) {
  // The first row is valid by itself, so a missing "Good" key proves that the whole script is
  // checked before anything is written.
  const RegistryScriptRow script[] = {{"Good", 0, "", "x"}, {"Bad\\%Nope%", 0, nullptr, nullptr}};
  EXPECT_EQ(RunRegistryScript(script, std::size(script), kReplacements, true), E_INVALIDARG);
  EXPECT_FALSE(KeyExists("Good"));
  // A single percent sign opens a replacement that never closes.
  const RegistryScriptRow unclosed[] = {{"Bad", 0, "", "50%"}};
  EXPECT_EQ(RunRegistryScript(unclosed, 1, kReplacements, true), E_INVALIDARG);
  EXPECT_FALSE(KeyExists("Bad"));
}

TEST(PlatformComRegistrar, LibraryWithoutServerExportsIsRefused) {
  ServerLibrary library;
  EXPECT_EQ(library.Load("/nonexistent/library.so"), CO_E_ERRORINDLL);
  EXPECT_FALSE(library.Error().empty());
  // The C library loads but is no server.
  EXPECT_EQ(library.Load("libc.so.6"), CO_E_ERRORINDLL);
  // A library that opened but lacks the server exports must not stay loaded, so the calls below
  // answer E_UNEXPECTED.
  EXPECT_FALSE(library.IsLoaded());
  void* out = nullptr;
  EXPECT_EQ(library.CreateInstance(GUID_NULL, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(library.CanUnloadNow(), E_UNEXPECTED);
}
