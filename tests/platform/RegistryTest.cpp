#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Interrupt.h"
#include "platform/Registry.h"
#include "tests/platform/RegistryTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace Platform;
using namespace RegistryTestSupport;

TEST(PlatformRegistry, ValuesRoundTripWithCaselessNames) {
  EXPECT_EQ(UserFile(), MRV2Test::PrivateRoot() + "/config/marevo/registry/hkcu.reg");
  Key key;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Marevo\\Viewer", 0, KEY_ALL_ACCESS, &key.h, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(SetText(key.h, "Name", "first"), ERROR_SUCCESS);
  EXPECT_EQ(SetText(key.h, "NAME", "second"), ERROR_SUCCESS);  // same value
  uint32_t number = 0x01020304;
  ASSERT_EQ(RegSetValueEx(key.h, "Count", REG_DWORD, reinterpret_cast<unsigned char*>(&number), 4), ERROR_SUCCESS);
  // Text data ends at its first terminator and reads back with one.
  ASSERT_EQ(RegSetValueEx(key.h, "", REG_SZ, reinterpret_cast<const unsigned char*>("dflt\0junk"), 9), ERROR_SUCCESS);

  Key again;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\MAREVO\\viewer\\", 0, KEY_READ, &again.h), ERROR_SUCCESS);
  EXPECT_EQ(GetText(again.h, "name"), "second");
  EXPECT_EQ(GetText(again.h, nullptr), "dflt");
  uint32_t type = 0, size = 4, read = 0;
  ASSERT_EQ(RegQueryValueEx(again.h, "count", &type, reinterpret_cast<unsigned char*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(read, number);

  // Enumeration keeps creation order and the case names were made with.
  std::vector<std::string> names;
  char name[64];
  for (uint32_t i = 0;; ++i) {
    uint32_t nameSize = sizeof(name);
    long code = RegEnumValue(again.h, i, name, &nameSize, nullptr, nullptr, nullptr);
    if (code == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(code, ERROR_SUCCESS);
    EXPECT_EQ(nameSize, std::strlen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Count", ""}));
  uint32_t count = 0, longestName = 0, longestData = 0;
  ASSERT_EQ(RegQueryInfoKey(again.h, &count, &longestName, &longestData), ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(longestName, 5u);
  EXPECT_EQ(longestData, 7u);  // "second" and its terminator

  // Short buffers.
  uint32_t small = 3;
  unsigned char data[3];
  EXPECT_EQ(RegQueryValueEx(again.h, "Name", nullptr, data, &small), ERROR_MORE_DATA);
  EXPECT_EQ(small, 7u);
  uint32_t nameSize = 4;
  EXPECT_EQ(RegEnumValue(again.h, 0, name, &nameSize, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  // Missing keys and values, and the key written with the case it was made.
  Key missing;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_READ, &missing.h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetText(again.h, "Nope"), "<2>");
  EXPECT_NE(ReadText(UserFile()).find("[Software\\Marevo\\Viewer]"), std::string::npos);
}

TEST(PlatformRegistry, RootsViewsAndAccess) {
  // HKEY_CLASSES_ROOT is HKEY_CURRENT_USER "Software\Classes".
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "MV2011.MRVCtrl.1", REG_SZ, "Control", 0), ERROR_SUCCESS);
  char text[64];
  int32_t size = sizeof(text);
  ASSERT_EQ(RegQueryValue(HKEY_CURRENT_USER, "Software\\Classes\\mv2011.mrvctrl.1", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Control");
  EXPECT_EQ(size, 8);

  // Roots without a store: opening finds nothing, creating is denied.
  for (HKEY root : {HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA}) {
    Key key;
    EXPECT_EQ(RegOpenKeyEx(root, "Software", 0, KEY_READ, &key.h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKey(root, "Software", &key.h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.h, HKEY{});
  }

  // The built-in program-files value reads but cannot be changed.
  Key windows;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\", 0, KEY_ALL_ACCESS,
                         &windows.h),
            ERROR_SUCCESS);
  EXPECT_EQ(GetText(windows.h, "programfilesdir"), "/opt");
  EXPECT_EQ(SetText(windows.h, "ProgramFilesDir", "/tmp"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(windows.h, "ProgramFilesDir"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetText(windows.h, "ProgramFilesDir"), "/opt");

  // A key opened for reading cannot be written; for writing, not read.
  Key created;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Marevo", &created.h), ERROR_SUCCESS);
  Key reader, writer;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Marevo", 0, KEY_READ, &reader.h), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Marevo", 0, KEY_WRITE, &writer.h), ERROR_SUCCESS);
  EXPECT_EQ(SetText(reader.h, "x", "1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetText(writer.h, "x", "1"), ERROR_SUCCESS);
  EXPECT_EQ(GetText(writer.h, "x"), "<5>");
  EXPECT_EQ(GetText(reader.h, "x"), "1");

  // Closed and made-up handles are refused.
  HKEY closed = reader.h;
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  reader.h = HKEY{};
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetText(closed, "x"), "<6>");
  EXPECT_EQ(GetText(HKEY{}, "x"), "<6>");
}

TEST(PlatformRegistry, DeletingKeysAndValues) {
  Key parent;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\MozillaPlugins\\@marevo.com/npmv2011", &parent.h),
            ERROR_SUCCESS);
  ASSERT_EQ(SetText(parent.h, "Path", "/opt/x.so"), ERROR_SUCCESS);
  // '/' is an ordinary character of a key name.
  Key plugins;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\MozillaPlugins", &plugins.h), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\MozillaPlugins"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(RegDeleteValue(parent.h, "path"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(parent.h, "path"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(plugins.h, "@MAREVO.com/npmv2011"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(plugins.h, "@marevo.com/npmv2011"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\MozillaPlugins"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\MozillaPlugins", &gone.h), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformRegistry, StoredTextsSurviveAnyBytes) {
  const std::string texts[] = {
      "quote \" and backslash \\ end\\", "line\nbreak\r\ttab", std::string("ctl\x01\x1f\x7f", 6),
      "UTF-8 \xc3\xa4\xe2\x82\xac", "[not a key]", "@=\"x\"", "",
  };
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\odd]name%41[x", &key.h), ERROR_SUCCESS);
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string name = "n" + std::to_string(i) + texts[i];
    ASSERT_EQ(SetText(key.h, name.c_str(), texts[i]), ERROR_SUCCESS) << i;
  }
  unsigned char blob[] = {0, 1, 2, 255};
  ASSERT_EQ(RegSetValueEx(key.h, "blob", REG_BINARY, blob, 4), ERROR_SUCCESS);

  Key again;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\ODD]NAME%41[X", 0, KEY_READ, &again.h), ERROR_SUCCESS);
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string name = "n" + std::to_string(i) + texts[i];
    EXPECT_EQ(GetText(again.h, name.c_str()), texts[i]) << i;
  }
  unsigned char read[8];
  uint32_t size = sizeof(read), type = 0;
  ASSERT_EQ(RegQueryValueEx(again.h, "BLOB", &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(read, blob, 4), 0);
  std::string file = ReadText(UserFile());
  EXPECT_EQ(file.rfind("Marevo registry 1\n", 0), 0u);
  EXPECT_NE(file.find("[Software\\odd%5dname%2541%5bx]"), std::string::npos);
}

TEST(PlatformRegistry, DamagedStoreIsNeverRewritten) {
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Marevo", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "Good", "yes"), ERROR_SUCCESS);
  std::string file = UserFile();
  std::string damaged = ReadText(file) + "\"Broken\"=qword:zz\n";
  std::ofstream(file, std::ios::trunc) << damaged;
  EXPECT_EQ(GetText(key.h, "Good"), "yes");  // what parses is still read
  EXPECT_EQ(SetText(key.h, "New", "x"), ERROR_BADDB);
  EXPECT_EQ(ReadText(file), damaged);

  std::ofstream(file, std::ios::trunc) << "not a registry at all\n[Software\\Marevo]\n\"Good\"=\"no\"\n";
  Key missing;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Marevo", &missing.h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Other", &missing.h), ERROR_BADDB);
  unlink(file.c_str());  // later tests of this process start from an empty store
}

// Key paths hold at most 512 parts. A file naming a deeper key is damaged:
// what parses is still read, and writes leave the file as it was. Calls
// asking for a deeper key are refused.
TEST(PlatformRegistry, KeysDeeperThanTheLimitAreDamage) {
  auto pathOf = [](int parts) {
    std::string path = "Software";
    for (int i = 1; i < parts; ++i) path += "\\k";
    return path;
  };
  struct Case {
    int parts;
    bool damaged;
  } cases[] = {{2, false}, {512, false}, {513, true}, {10000, true}};
  std::string file = UserFile();
  for (const Case& c : cases) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const std::string text =
        "Marevo registry 1\n\n[Software\\Good]\n\"Kept\"=\"yes\"\n\n[" + pathOf(c.parts) + "]\n\"Deep\"=\"d\"\n";
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER),
              c.damaged ? RegistryFileState::Damaged : RegistryFileState::Readable)
        << c.parts;
    Key good;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Good", &good.h), ERROR_SUCCESS) << c.parts;
    EXPECT_EQ(GetText(good.h, "Kept"), "yes") << c.parts;
    EXPECT_EQ(SetText(good.h, "New", "x"), c.damaged ? ERROR_BADDB : ERROR_SUCCESS) << c.parts;
    if (c.damaged) EXPECT_EQ(ReadText(file), text) << c.parts;
    unlink(file.c_str());
  }
  Key root, deep;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, pathOf(512).c_str(), &root.h), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKey(root.h, "one\\more", &deep.h), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);
  unlink(file.c_str());
}

// A key path holds at most 32 KiB as named (empty parts included). A file
// naming a longer key is damaged, within the part and depth limits too:
// what parses is still read and writes leave the file as it was. Calls
// naming a longer path are refused.
TEST(PlatformRegistry, KeyPathsLongerThanTheLimitAreDamage) {
  // parts of 255 characters, then separators up to padding characters in all.
  auto pathOf = [](int parts, size_t padding) {
    std::string path;
    for (int i = 0; i < parts; ++i) path += (i ? "\\" : "") + std::string(255, static_cast<char>('a' + i % 26));
    if (path.size() < padding) path.insert(255, padding - path.size(), '\\');
    return path;
  };
  struct Case {
    const char* what;
    int keys;
    std::string path;
    bool damaged;
  } cases[] = {
      {"32 KiB", 1, pathOf(128, 32 * 1024), false},
      {"one part past 32 KiB", 1, pathOf(129, 0), true},
      {"1 MB, mostly empty parts", 1, pathOf(512, 1 << 20), true},
      {"ten keys of 512 parts of 255 characters", 10, pathOf(512, 0), true},
  };
  const std::string file = UserFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string text = "Marevo registry 1\n\n[Software\\Good]\n\"Kept\"=\"yes\"\n";
    for (int i = 0; i < c.keys; ++i) {
      std::string path = c.path;
      path[0] = static_cast<char>('A' + i);  // keys of their own
      text += "\n[" + path + "]\n\"Long\"=\"l\"\n";
    }
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER),
              c.damaged ? RegistryFileState::Damaged : RegistryFileState::Readable);
    Key good, made;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Good", &good.h), ERROR_SUCCESS);
    EXPECT_EQ(GetText(good.h, "Kept"), "yes");
    EXPECT_EQ(SetText(good.h, "New", "x"), c.damaged ? ERROR_BADDB : ERROR_SUCCESS);
    if (c.damaged) EXPECT_EQ(ReadText(file), text);
    // The same path asked for by a call.
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, c.path.c_str(), &made.h),
              c.damaged ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    unlink(file.c_str());
  }
}

// A file may name keys without their parents. They exist through the keys
// below them, in the place they would hold had the file named them, and
// stay when the keys below them go; reading costs no more than the file's
// length, also for the longest paths.
TEST(PlatformRegistry, KeysNamedWithoutTheirParents) {
  const std::string file = UserFile();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::trunc)
      << "Marevo registry 1\n\n[G\\P\\X]\n\"V\"=\"x\"\n\n[g\\Q]\n\n[G\\p\\Y]\n\"V\"=\"y\"\n";
  auto children = [](const char* path) {
    std::string names;
    Key key;
    if (RegOpenKey(HKEY_CURRENT_USER, path, &key.h) != ERROR_SUCCESS) return std::string("<no key>");
    char name[64];
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (RegEnumKeyEx(key.h, i, name, &size) != ERROR_SUCCESS) break;
      names += std::string(name) + " ";
    }
    return names;
  };
  EXPECT_EQ(children(""), "G ");
  EXPECT_EQ(children("G"), "P Q ");
  EXPECT_EQ(children("g\\p"), "X Y ");
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "G\\P"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "G\\P\\X"), ERROR_SUCCESS);
  EXPECT_EQ(children("G"), "P Q ");
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "G\\P\\Y"), ERROR_SUCCESS);
  EXPECT_EQ(children("G"), "P Q ");
  EXPECT_EQ(children("G\\P"), "");
  EXPECT_NE(ReadText(file).find("\n[G]\n\n[G\\P]\n\n[G\\Q]\n"), std::string::npos) << ReadText(file);
  unlink(file.c_str());

  // 50 keys of 512 parts whose paths take the whole 32 KiB, none of them
  // sharing a parent: their parents' paths alone would take 0.4 GB.
  std::string text = "Marevo registry 1\n";
  for (int key = 0; key < 50; ++key) {
    text += "\n[";
    for (int part = 0; part < 512; ++part)
      text += (part ? "\\" : "") + std::to_string(key) + std::string(63 - std::to_string(key).size(), 'p');
    text += "]\n\"V\"=\"" + std::to_string(key) + "\"\n";
  }
  std::ofstream(file, std::ios::trunc) << text;
  MRV2Test::HeapGrowth heap;
  ASSERT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);
  EXPECT_LT(heap.Growth(), 16 * text.size()) << "reading a file of " << text.size() << " bytes";
  Key deep;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, text.substr(text.rfind('[') + 1, 32767).c_str(), &deep.h), ERROR_SUCCESS);
  EXPECT_EQ(GetText(deep.h, "V"), "49");
  EXPECT_EQ(SetText(deep.h, "W", "w"), ERROR_SUCCESS);
  EXPECT_LT(ReadText(file).size(), text.size() + 100);
  unlink(file.c_str());
}

// A write that would make the file larger than a reader takes (16 MiB) is
// refused: the file stays as it was, and readable.
TEST(PlatformRegistry, AWriteBeyondTheFileSizeIsRefused) {
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Full", &key.h), ERROR_SUCCESS);
  const std::string file = UserFile();
  std::string text = "Marevo registry 1\n\n[Software\\Full]\n";
  const std::string mebibyte(1 << 20, 'm');
  for (int i = 0; i < 15; ++i) text += "\"V" + std::to_string(i) + "\"=\"" + mebibyte + "\"\n";
  std::ofstream(file, std::ios::trunc) << text;
  EXPECT_EQ(SetText(key.h, "One more", mebibyte), ERROR_CANTWRITE);
  EXPECT_EQ(ReadText(file), text);
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);
  unlink(file.c_str());
}

// A copy of the file puts it back byte for byte over a file of the same
// keys and values in another order, and removes a file that was missing
// when the copy was taken; a file whose keys or values someone changed
// since stays as it is.
TEST(PlatformRegistry, ACopyOfTheFilePutsItBackByteForByte) {
  const std::string file = UserFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  unlink(file.c_str());
  RegistryFileCopy none;
  ASSERT_TRUE(CopyRegistryFile(HKEY_CURRENT_USER, &none));
  EXPECT_FALSE(none.existed);
  Key a, b;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\A", &a.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(a.h, "V", "a"), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\B", &b.h), ERROR_SUCCESS);
  RegistryFileCopy copy;
  ASSERT_TRUE(CopyRegistryFile(HKEY_CURRENT_USER, &copy));
  const std::string text = ReadText(file);
  // A taken away and made again as it was: it now stands after B.
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\A"), ERROR_SUCCESS);
  Key again;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "software\\a", &again.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(again.h, "v", "a"), ERROR_SUCCESS);
  ASSERT_NE(ReadText(file), text);
  EXPECT_EQ(RestoreRegistryFile(HKEY_CURRENT_USER, copy), ERROR_SUCCESS);
  EXPECT_EQ(ReadText(file), text);
  ASSERT_EQ(SetText(a.h, "V", "changed"), ERROR_SUCCESS);
  const std::string changed = ReadText(file);
  EXPECT_EQ(RestoreRegistryFile(HKEY_CURRENT_USER, copy), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadText(file), changed);
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_SUCCESS);
  EXPECT_EQ(RestoreRegistryFile(HKEY_CURRENT_USER, none), ERROR_SUCCESS);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"hkcu.reg.lock"});
}

// A store of many keys and values: every lookup ignores case, keys named
// twice in a file in different case are one key, values named twice keep
// the later data, and removals leave the rest found.
TEST(PlatformRegistry, LargeStoresAreFoundByCaselessPaths) {
  constexpr int kKeys = 2000;
  constexpr int kValues = 1000;
  std::string text = "Marevo registry 1\n";
  for (int i = 0; i < kKeys; ++i)
    text += "\n[Software\\Big\\Key" + std::to_string(i) + "]\n\"Number\"=\"" + std::to_string(i) + "\"\n";
  text += "\n[SOFTWARE\\big\\KEY7]\n\"Second\"=\"later\"\n\"NUMBER\"=\"seven\"\n";
  text += "\n[Software\\Many]\n";
  for (int i = 0; i < kValues; ++i) text += "\"V" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i % 10) + "\n";
  std::string file = UserFile();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::trunc) << text;
  ASSERT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);

  struct Case {
    const char* path;
    const char* name;
    std::string text;
  } cases[] = {
      {"software\\BIG\\key0", "number", "0"},
      {"Software\\Big\\Key1999", "Number", "1999"},
      {"software\\big\\key7", "number", "seven"},
      {"software\\big\\key7", "second", "later"},
      {"Software\\Big\\Key2000", "Number", "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">"},
  };
  for (const Case& c : cases) {
    Key key;
    long opened = RegOpenKey(HKEY_CURRENT_USER, c.path, &key.h);
    EXPECT_EQ(opened == ERROR_SUCCESS ? GetText(key.h, c.name) : "<" + std::to_string(opened) + ">", c.text) << c.path;
  }
  Key many;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\MANY", &many.h), ERROR_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(RegQueryInfoKey(many.h, &count, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(count, static_cast<uint32_t>(kValues));
  uint32_t number = 0, size = sizeof number, type = 0;
  ASSERT_EQ(RegQueryValueEx(many.h, "v999", &type, reinterpret_cast<unsigned char*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 9u);
  EXPECT_EQ(RegDeleteValue(many.h, "V0"), ERROR_SUCCESS);
  size = sizeof number;
  ASSERT_EQ(RegQueryValueEx(many.h, "V999", &type, reinterpret_cast<unsigned char*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 9u) << "values after a removed one are still found";

  // The children of Big, each once, in the order they first appear.
  Key big;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Big", &big.h), ERROR_SUCCESS);
  char name[64];
  uint32_t nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(big.h, kKeys - 1, name, &nameSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, ("Key" + std::to_string(kKeys - 1)).c_str());
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(big.h, kKeys, name, &nameSize), ERROR_NO_MORE_ITEMS);

  // A removed key is gone, its neighbours stay; a key made below an
  // existing path takes that path's case.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "software\\big\\key5"), ERROR_SUCCESS);
  Key gone, after;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Big\\Key5", &gone.h), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Big\\Key6", &after.h), ERROR_SUCCESS);
  EXPECT_EQ(GetText(after.h, "Number"), "6");
  Key made;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\BIG\\KEY6\\Inner", &made.h), ERROR_SUCCESS);
  EXPECT_NE(ReadText(file).find("[Software\\Big\\Key6\\Inner]"), std::string::npos);
  unlink(file.c_str());
}

TEST(PlatformRegistry, FileStateTellsMissingReadableAndDamaged) {
  std::string file = UserFile();
  unlink(file.c_str());
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Missing);
  EXPECT_EQ(GetRegistryFileState(HKEY_USERS), RegistryFileState::Missing);
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\State", &key.h), ERROR_SUCCESS);
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);
  EXPECT_EQ(GetRegistryFileState(HKEY_CLASSES_ROOT), RegistryFileState::Readable);
  std::ofstream(file, std::ios::trunc) << "not a registry at all\n";
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Damaged);
  unlink(file.c_str());
}

// Temporaries left by writes that never finished go at the next write once
// they are older than a day, those of both roots; fresh ones, the lock files
// and other names stay.
TEST(PlatformRegistry, StaleTemporariesGoAtTheNextWrite) {
  std::string file = UserFile();
  std::string folder = file.substr(0, file.rfind('/') + 1);
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Stale", &key.h), ERROR_SUCCESS);
  struct Case {
    const char* name;
    bool old;
    bool stays;
  } cases[] = {
      {"hkcu.reg.Ab12Cd", true, false}, {"hklm.reg.zz9ZZ9", true, false}, {"hkcu.reg.fresh1", false, true},
      {"hkcu.reg.lock", true, true},    {"hkcu.reg.Ab12Cd7", true, true}, {"other.reg.Ab12Cd", true, true},
  };
  for (const Case& c : cases) {
    std::string path = folder + c.name;
    std::ofstream(path) << "x";
    if (c.old) {
      timespec times[2] = {{time(nullptr) - 2 * 24 * 3600, 0}, {time(nullptr) - 2 * 24 * 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  ASSERT_EQ(SetText(key.h, "Value", "v"), ERROR_SUCCESS);
  for (const Case& c : cases) EXPECT_EQ(access((folder + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
  for (const Case& c : cases) unlink((folder + c.name).c_str());
  RegDeleteKey(HKEY_CURRENT_USER, "Software\\Stale");
}

// Anything but a plain file at the lock's name is never opened through: a
// write is refused naming it, nothing is made or changed where a link
// leads, and the store's file stays as it was.
TEST(PlatformRegistry, ALockNameTakenByALinkIsRefusedNamingIt) {
  const std::string file = UserFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string lockPath = file + ".lock";
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Locked", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "V", "before"), ERROR_SUCCESS);
  const std::string before = ReadText(file);
  const std::string target = folder + "/../elsewhere";
  struct Case {
    const char* what;
    const char* found;
    bool existing;  // the link leads to an existing file
    bool folder;    // a folder at the name
  } const cases[] = {
      {"a link to nothing", "a symbolic link", false, false},
      {"a link to a file", "a symbolic link", true, false},
      {"a folder", "a folder", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(lockPath.c_str());
    unlink(target.c_str());
    if (c.existing) {
      std::ofstream(target) << "kept";
      ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    }
    if (c.folder)
      ASSERT_EQ(mkdir(lockPath.c_str(), 0700), 0);
    else
      ASSERT_EQ(symlink(target.c_str(), lockPath.c_str()), 0);
    EXPECT_EQ(SetText(key.h, "V", "after"), ERROR_CANTWRITE);
    EXPECT_EQ(RegistryWriteFailure(), lockPath + " is " + c.found + ", not a plain file");
    EXPECT_EQ(ReadText(file), before);
    struct stat st {};
    if (c.existing) {
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_EQ(ReadText(target), "kept");
    } else {
      EXPECT_NE(lstat(target.c_str(), &st), 0) << "made where the link leads";
    }
    rmdir(lockPath.c_str());
  }
  unlink(lockPath.c_str());
  unlink(target.c_str());
  // With the name free again the lock is a plain file and the write goes on.
  EXPECT_EQ(SetText(key.h, "V", "after"), ERROR_SUCCESS);
  EXPECT_EQ(RegistryWriteFailure(), "");
  EXPECT_EQ(GetText(key.h, "V"), "after");
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Locked");
}

// Root writing another user's registry (their config folder) leaves every
// file it writes there to that user: a rewritten store keeps its owner,
// group and mode bits, and a new store and a new lock go to the folder's
// owner.
TEST(PlatformRegistry, RootRewritingAUsersStoreLeavesItTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 4322;
  const std::string file = UserFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string lockPath = file + ".lock";
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Theirs", &key.h), ERROR_SUCCESS);
  auto owner = [](const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::string("<none>");
    char text[64];
    std::snprintf(text, sizeof(text), "%u:%u %04o", static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                  static_cast<unsigned>(st.st_mode & 07777));
    return std::string(text);
  };
  ASSERT_EQ(chown(folder.c_str(), kUser, kGroup), 0);
  // Their existing store, 0640: rewritten, it stays theirs with its mode.
  ASSERT_EQ(chown(file.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  unlink(lockPath.c_str());
  ASSERT_EQ(SetText(key.h, "V", "by root"), ERROR_SUCCESS);
  EXPECT_EQ(owner(file), "4321:4322 0640");
  EXPECT_EQ(owner(lockPath), "4321:4322 0600");
  EXPECT_EQ(GetText(key.h, "V"), "by root");
  // No store yet: the one made is theirs too.
  unlink(file.c_str());
  Key again;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Theirs", &again.h), ERROR_SUCCESS);
  EXPECT_EQ(owner(file), "4321:4322 0600");
  RegDeleteTree(HKEY_CURRENT_USER, "Software");
  ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  unlink(file.c_str());
  unlink(lockPath.c_str());
}

TEST(PlatformRegistry, RootFollowsNoLinkAUserCouldSwapOnTheWayToTheStore) {
  if (geteuid() != 0) GTEST_SKIP() << "only root walks the registry folder part by part";
  const std::string file = UserFile();
  const std::string registry = file.substr(0, file.rfind('/'));
  const std::string marevo = registry.substr(0, registry.rfind('/'));
  const std::string away = MRV2Test::PrivateRoot() + "/away";
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Walked", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "V", "before"), ERROR_SUCCESS);
  ASSERT_EQ(mkdir(away.c_str(), 0755), 0);
  ASSERT_EQ(rename(registry.c_str(), (registry + ".real").c_str()), 0);
  ASSERT_EQ(symlink(away.c_str(), registry.c_str()), 0);
  struct Case {
    uid_t holder;  // owner of the folder that holds the link
    long code;
    const char* failure;
  } const cases[] = {
      {4321, ERROR_CANTWRITE, " is a symbolic link in a folder another user owns"},
      {0, ERROR_SUCCESS, ""},  // a link root's own folder holds is root's: followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    ASSERT_EQ(chown(marevo.c_str(), c.holder, c.holder), 0);
    Key there;
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Walked\\There", &there.h), c.code);
    EXPECT_EQ(RegistryWriteFailure(), *c.failure ? registry + c.failure : "");
    std::error_code error;
    EXPECT_EQ(std::filesystem::exists(away + "/hkcu.reg", error), c.code == ERROR_SUCCESS);
    EXPECT_EQ(std::filesystem::exists(away + "/hkcu.reg.lock", error), c.code == ERROR_SUCCESS);
  }
  ASSERT_EQ(chown(marevo.c_str(), 0, 0), 0);
  ASSERT_EQ(unlink(registry.c_str()), 0);
  ASSERT_EQ(rename((registry + ".real").c_str(), registry.c_str()), 0);
  std::filesystem::remove_all(away);
  EXPECT_EQ(GetText(key.h, "V"), "before");
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Walked");
}

TEST(PlatformRegistry, ProcessesShareTheStore) {
  // Two child processes write 40 values each at the same time; every write
  // is kept, and each process sees the other's values at its next call.
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Shared", &key.h), ERROR_SUCCESS);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY own{};
      if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Shared", &own) != ERROR_SUCCESS) _exit(2);
      for (int i = 0; i < 40; ++i) {
        std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
        if (SetText(own, name.c_str(), std::to_string(i * 7)) != ERROR_SUCCESS) _exit(3);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  uint32_t count = 0;
  ASSERT_EQ(RegQueryInfoKey(key.h, &count, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(count, 80u);
  EXPECT_EQ(GetText(key.h, "C1_39"), std::to_string(39 * 7));
  EXPECT_EQ(GetText(key.h, "c0_0"), "0");
}

// A user whose configuration folder lies below a folder they may only
// search (root's, mode 0711, as a /home may be laid out; where the tests
// are not root, a folder of their own with only its search bit) makes
// their store there at the first write, the missing folders included.
// Where the tests run as root, a child process runs as another user.
TEST(PlatformRegistry, AUserMakesTheirStoreBelowAFolderTheyMayOnlySearch) {
  const bool root = geteuid() == 0;
  const uid_t user = root ? 4321 : geteuid();
  const std::string base = MRV2Test::PrivateRoot() + "/search";
  const std::string home = base + "/home";
  std::filesystem::create_directories(home);
  ASSERT_EQ(chmod(home.c_str(), 0700), 0);
  if (root) {
    ASSERT_EQ(chown(home.c_str(), user, user), 0);
    // The child reaches the tests' folders, which are root's and private.
    for (const std::string& above :
         {std::filesystem::path(MRV2Test::PrivateRoot()).parent_path().string(), MRV2Test::PrivateRoot()})
      ASSERT_EQ(chmod(above.c_str(), 0711), 0) << above;
  }
  ASSERT_EQ(chmod(base.c_str(), root ? 0711 : 0111), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(2);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    HKEY made{};
    if (RegCreateKey(HKEY_CURRENT_USER, "Software\Searched", &made) != ERROR_SUCCESS) _exit(3);
    const bool kept = SetText(made, "V", "kept") == ERROR_SUCCESS && GetText(made, "V") == "kept";
    RegCloseKey(made);
    _exit(kept ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod(base.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become user " << user << "; 3: no key; 4: no value";
  EXPECT_TRUE(std::filesystem::is_regular_file(home + "/config/marevo/registry/hkcu.reg"));
}

// Reads keep up with every change of the file, also one written in place
// by another program with the same length and the same modification time
// as before.
TEST(PlatformRegistry, ReadsSeeEveryRewriteOfTheFile) {
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Rewritten", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "Word", "aaaa"), ERROR_SUCCESS);
  const std::string file = UserFile();
  const std::string text = ReadText(file);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const struct {
    const char* from;
    const char* to;
    const char* word;  // what the value reads then
  } cases[] = {
      {"\"aaaa\"", "\"bbbb\"", "bbbb"},
      {"\"Word\"", "\"Wxrd\"", "<2>"},  // the value renamed away: not found
      {"Rewritten]", "Rewrittex]", "<2>"},
  };
  for (const auto& c : cases) {
    std::string changed = text;
    changed.replace(changed.find(c.from), std::strlen(c.from), c.to);
    std::ofstream(file, std::ios::trunc) << changed;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(GetText(key.h, "Word"), c.word) << c.to;
    std::ofstream(file, std::ios::trunc) << text;
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(GetText(key.h, "Word"), "aaaa") << c.to;
  }
  unlink(file.c_str());
}

namespace {

// What a child process wrote while it ran work, how long it ran, and
// whether it ended within its limit (it is killed otherwise).
struct ChildRun {
  std::string output;
  double seconds = 0;
  bool ended = false;
};

// Runs work in a child process within limitSeconds, with no stop
// requested; its answer is the child's output. With stopAfterMs set, the
// child catches the stop signals first, and gets a SIGINT that long after
// it starts work.
ChildRun RunInChild(const std::function<std::string()>& work, int limitSeconds, int stopAfterMs = -1) {
  ChildRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    SetStopRequested(false);
    if (stopAfterMs >= 0) {
      // Caught even where this runs with SIGINT ignored (a script's
      // background job), as a terminal's Ctrl-C finds it.
      signal(SIGINT, SIG_DFL);
      CatchStopRequests();
    }
    const std::string ready = "ready\n";
    if (stopAfterMs >= 0 && write(fds[1], ready.data(), ready.size()) < 0) _exit(2);
    const std::string output = work();
    _exit(write(fds[1], output.data(), output.size()) == static_cast<ssize_t>(output.size()) ? 0 : 2);
  }
  close(fds[1]);
  const auto deadline = start + std::chrono::seconds(limitSeconds);
  bool signalled = stopAfterMs < 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    if (!signalled && run.output.find('\n') != std::string::npos) wait = stopAfterMs;
    pollfd readable{fds[0], POLLIN, 0};
    const int ready = poll(&readable, 1, wait);
    if (ready == 0 && !signalled && run.output.find('\n') != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
      continue;
    }
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      run.ended = n == 0;
      break;
    }
    run.output.append(buffer, static_cast<size_t>(n));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fds[0]);
  if (!run.ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (stopAfterMs >= 0 && run.output.compare(0, 6, "ready\n") == 0) run.output.erase(0, 6);
  return run;
}

// The owner, group and mode bits of what is at path (not followed), or
// "<none>".
std::string OwnerOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "<none>";
  char text[64];
  std::snprintf(text, sizeof(text), "%u:%u %04o", static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                static_cast<unsigned>(st.st_mode & 07777));
  return std::string(text);
}

}  // namespace

// Only a plain file at the store's name is read or replaced: a link (to a
// store only root may read, or to nothing), a pipe, a folder, a socket or
// a device there is refused and named by every read, write, copy and
// restore, at once, nothing is read through it and it stays as it was.
// Where this runs as root, the registry folder and what stands in it are
// another user's, as when root installs for them.
TEST(PlatformRegistry, AStoreNameTakenByAnythingButAPlainFileIsRefusedNamingIt) {
  const std::string file = UserFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  const bool root = geteuid() == 0;
  constexpr uid_t kUser = 4321;
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Plain", &key.h), ERROR_SUCCESS);
  RegistryFileCopy copy;
  ASSERT_TRUE(CopyRegistryFile(HKEY_CURRENT_USER, &copy));
  ASSERT_TRUE(copy.existed);
  const std::string before = ReadText(file);
  ASSERT_EQ(rename(file.c_str(), (file + ".kept").c_str()), 0);
  // A store of its own in a folder only its owner may enter.
  const std::string secret = MRV2Test::PrivateRoot() + "/secret";
  const std::string secretStore = secret + "/hkcu.reg";
  const std::string secretText = "Marevo registry 1\n\n[Software\\Secret]\n\"V\"=\"private\"\n";
  ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
  std::ofstream(secretStore) << secretText;
  ASSERT_EQ(chmod(secretStore.c_str(), 0600), 0);
  const std::string secretOwner = OwnerOf(secretStore);
  if (root) ASSERT_EQ(chown(folder.c_str(), kUser, kUser), 0);
  enum class Plant { LinkToStore, LinkToNothing, Pipe, Folder, Socket, Device };
  const struct Case {
    Plant plant;
    const char* kind;
  } cases[] = {
      {Plant::LinkToStore, "a symbolic link"}, {Plant::LinkToNothing, "a symbolic link"}, {Plant::Pipe, "a pipe"},
      {Plant::Folder, "a folder"},            {Plant::Socket, "a socket"},               {Plant::Device, "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int socketFd = -1;
    switch (c.plant) {
      case Plant::LinkToStore: ASSERT_EQ(symlink(secretStore.c_str(), file.c_str()), 0); break;
      case Plant::LinkToNothing: ASSERT_EQ(symlink((secret + "/none").c_str(), file.c_str()), 0); break;
      case Plant::Pipe: ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); break;
      case Plant::Folder: ASSERT_EQ(mkdir(file.c_str(), 0700), 0); break;
      case Plant::Socket: {
        socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(file.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
        ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        break;
      }
      case Plant::Device:
        if (mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
          std::printf("no device at the store's name: mknod: %s\n", std::strerror(errno));
          continue;
        }
        break;
    }
    if (root) ASSERT_EQ(lchown(file.c_str(), kUser, kUser), 0);
    const std::string planted = OwnerOf(file);
    const ChildRun run = RunInChild(
        [&] {
          std::string found;
          Key opened;
          found += "open " + std::to_string(RegOpenKey(HKEY_CURRENT_USER, "Software\\Secret", &opened.h));
          found += ", state " + std::to_string(static_cast<int>(GetRegistryFileState(HKEY_CURRENT_USER)));
          RegistryFileCopy taken;
          found += ", copy " + std::to_string(CopyRegistryFile(HKEY_CURRENT_USER, &taken));
          Key made;
          found += ", create " + std::to_string(RegCreateKey(HKEY_CURRENT_USER, "Software\\Made", &made.h));
          found += " (" + RegistryWriteFailure() + ")";
          found += ", restore " + std::to_string(RestoreRegistryFile(HKEY_CURRENT_USER, copy));
          found += " (" + RegistryWriteFailure() + ")";
          return found;
        },
        20);
    EXPECT_TRUE(run.ended) << "still running after 20 s: " << run.output;
    EXPECT_LT(run.seconds, 5);
    const std::string named = " (" + file + " is " + c.kind + ", not a plain file)";
    EXPECT_EQ(run.output, "open 2, state 2, copy 0, create 1009" + named + ", restore 1009" + named);
    EXPECT_EQ(OwnerOf(file), planted) << "the name was replaced";
    EXPECT_EQ(ReadText(secretStore), secretText);
    EXPECT_EQ(OwnerOf(secretStore), secretOwner);
    if (socketFd >= 0) close(socketFd);
    if (c.plant == Plant::Folder)
      rmdir(file.c_str());
    else
      unlink(file.c_str());
  }
  if (root) ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(rename((file + ".kept").c_str(), file.c_str()), 0);
  EXPECT_EQ(ReadText(file), before);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Plain"), ERROR_SUCCESS);
  std::filesystem::remove_all(secret);
}

// The store's lock is taken without waiting for ever: one another program
// holds is tried again for a few seconds, then refused naming it; once a
// stop is requested (a SIGINT during the wait, or one before it) it is
// given up at once. A lock that is free, or freed during the wait, is
// taken, also after a stop, so that a stopped program can still undo its
// writes.
TEST(PlatformRegistry, AHeldLockIsWaitedForAFewSecondsAndNoLongerOnceStopped) {
  const std::string lockPath = UserFile() + ".lock";
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Waiting", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "V", "before"), ERROR_SUCCESS);
  const std::string held = " (" + lockPath + " is held by another program)";
  const struct Case {
    const char* what;
    bool held;
    int stopAfterMs;   // a SIGINT that long into the wait; -1: none
    bool stopBefore;   // the stop requested before the write
    int releaseAfterMs;  // the holder lets go that long into the wait; -1: never
    std::string found;
    double atLeast, below;  // seconds the write takes
  } cases[] = {
      {"held throughout", true, -1, false, -1, "1013" + held + ", before", 2.9, 6},
      {"a SIGINT during the wait", true, 300, false, -1, "1013" + held + ", before", 0.25, 2},
      {"stopped before", true, -1, true, -1, "1013" + held + ", before", 0, 1},
      {"free, stopped before", false, -1, true, -1, "0 (), after", 0, 1},
      {"freed during the wait", true, -1, false, 300, "0 (), after", 0.25, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetText(key.h, "V", "before"), ERROR_SUCCESS);
    // The holder: another open of the lock file, locked; flock locks
    // belong to an open, so the write's own open must wait for it.
    const int holder = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    if (c.held) ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const ChildRun run = RunInChild(
        [&] {
          if (c.stopBefore) SetStopRequested(true);
          if (c.releaseAfterMs >= 0) {
            // Let go in the child's own copy of the open: the lock is the
            // open's, whichever process lets go of it.
            const pid_t releaser = fork();
            if (releaser == 0) {
              usleep(static_cast<useconds_t>(c.releaseAfterMs) * 1000);
              flock(holder, LOCK_UN);
              _exit(0);
            }
          }
          const auto start = std::chrono::steady_clock::now();
          const long code = SetText(key.h, "V", "after");
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return std::to_string(code) + " (" + RegistryWriteFailure() + "), " + GetText(key.h, "V") + "\n" +
                 std::to_string(seconds);
        },
        20, c.stopAfterMs);
    close(holder);
    EXPECT_TRUE(run.ended) << "still running after 20 s: " << run.output;
    const size_t end = run.output.find('\n');
    EXPECT_EQ(run.output.substr(0, end), c.found);
    const double seconds = end == std::string::npos ? -1 : std::atof(run.output.c_str() + end + 1);
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_LT(seconds, c.below);
  }
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Waiting");
}
