/*
 * Drives the registry store by two routes: SystemConf objects, which a Core creates and which pick
 * a root by a small number, and RegistryKey with RegistryValue, which take a platform root handle.
 * Values go in through one route or through raw platform calls and are read back under other
 * spellings, so the tests pin down how names match, which types count as text and which code each
 * refusal gives. Handles come and go while the store stays, and the last test relies on that to
 * pass values between two processes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/Registry.h"
#include "core/String.h"
#include "core/SystemConf.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

// Root numbers as SystemConf takes them, not to be mixed up with the Platform::HKEY handles that
// RegistryKey and PutValue take.
constexpr int kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kUsers = 3;

// Sets the path only; no key is opened or created until the caller asks for it. A null path is
// handed on as it is, which one test uses to see it refused.
Ref<SystemConf> MakeConf(Core* core, const char* path) {
  Ref<SystemConf> conf(KindCastAs<SystemConf>(core->Create(Kind::SystemConf, 0)));
  conf->SetKeyPath(path);
  return conf;
}

// Writes raw values with the platform calls, as another program would.
void PutValue(Platform::HKEY root, const char* key, const char* name, uint32_t type, const void* data,
              uint32_t size) {
  // An ASSERT that fails in this helper leaves only the helper, so the calling test would go on
  // and meet the missing value in its own checks.
  Platform::HKEY h{};
  ASSERT_EQ(Platform::RegCreateKey(root, key, &h), Platform::ERROR_SUCCESS);
  // The size is stored as given: "loose" with size 5 goes in without its terminating zero, and the
  // readers still have to deliver a terminated text.
  ASSERT_EQ(Platform::RegSetValueEx(h, name, type, static_cast<const unsigned char*>(data), size),
            Platform::ERROR_SUCCESS);
  Platform::RegCloseKey(h);
}

std::string ReadWith(SystemConf* conf, const char* name, int* code) {
  String* text = nullptr;
  *code = conf->ReadString(name, &text);
  std::string result = text && text->GetText() ? text->GetText() : "<none>";
  ReleaseAndClear(text);
  return result;
}

}  // namespace

TEST(SystemConf, OpenCreateAndTheBaseLibraryCodes) {
  ScopedCore core;
  // Counted from after the Core's start, so its own elements are in the baseline; the block below
  // drops the Refs before Delta is read.
  LiveElements live;
  {
    Ref<SystemConf> conf = MakeConf(core.get(), "Software\\Marevo\\Viewer\\Video");
    // Codes in this test: 15 for a key that is not there, 27 for a refused access, 1 for a null
    // text or path.
    EXPECT_EQ(conf->OpenKey(kCurrentUser, true, false), 15);  // missing
    EXPECT_EQ(conf->IsOpen(), 0);
    // CreateKey also leaves the key open for writing, so the first WriteString needs no OpenKey in
    // between.
    EXPECT_EQ(conf->CreateKey(kCurrentUser), 0);
    EXPECT_EQ(conf->IsOpen(), 1);
    Ref<String> text(KindCastAs<String>(core->Create(Kind::String, 0)));
    text->Set("C:\\Program Files\\Marevo\\");
    EXPECT_EQ(conf->WriteString("MV11Main", text.get()), 0);
    EXPECT_EQ(conf->WriteString("MV11Main", nullptr), 1);
    // Root 7 is HKEY_CURRENT_USER; the 64-bit view is the same store.
    EXPECT_EQ(conf->OpenKey(7, true, true), 0);
    int code = -1;
    // Value names match without regard to case: stored as MV11Main, asked for as mv11main.
    EXPECT_EQ(ReadWith(conf.get(), "mv11main", &code), "C:\\Program Files\\Marevo\\");
    EXPECT_EQ(code, 0);
    // Read access only: writing is denied.
    EXPECT_EQ(conf->WriteString("Other", text.get()), 27);
    // Closing twice is allowed and gives 0 both times.
    EXPECT_EQ(conf->Close(), 0);
    EXPECT_EQ(conf->Close(), 0);

    // HKEY_CLASSES_ROOT shows HKEY_CURRENT_USER "Software\Classes".
    Ref<SystemConf> classes = MakeConf(core.get(), "MV2011.MRVCtrl.1");
    EXPECT_EQ(classes->CreateKey(kClassesRoot), 0);
    // Found through the other root and in lower case, so this one open checks both the shared view
    // and case-blind key names.
    Ref<SystemConf> viaUser = MakeConf(core.get(), "Software\\Classes\\mv2011.mrvctrl.1");
    EXPECT_EQ(viaUser->OpenKey(kCurrentUser, true, false), 0);

    // Roots without a store; the built-in read-only value.
    Ref<SystemConf> users = MakeConf(core.get(), "Software");
    EXPECT_EQ(users->OpenKey(kUsers, true, false), 15);
    EXPECT_EQ(users->CreateKey(kUsers), 27);
    // The path may end in a backslash. The key opens with write access, so the 27 that follows
    // comes from the write itself and not from the mode of the open.
    Ref<SystemConf> windows = MakeConf(core.get(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\");
    ASSERT_EQ(windows->OpenKey(kLocalMachine, false, false), 0);
    EXPECT_EQ(windows->WriteString("ProgramFilesDir", text.get()), 27);
    Ref<SystemConf> noPath = MakeConf(core.get(), nullptr);
    EXPECT_EQ(noPath->OpenKey(kCurrentUser, true, false), 1);
    EXPECT_EQ(noPath->CreateKey(kCurrentUser), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SystemConf, LooseValueNames) {
  ScopedCore core;
  const char* key = "Software\\Marevo\\Loose";
  uint32_t number = 7;
  // Three values compete for "^foo". The DWORD Foo fits the name but is no text, and the value
  // literally named "^Foo" is tried only when no loose match is found, so the quoted "F o O" wins.
  PutValue(Platform::HKEY_CURRENT_USER, key, "Foo", Platform::REG_DWORD, &number, 4);
  PutValue(Platform::HKEY_CURRENT_USER, key, "\"F o O\"", Platform::REG_SZ, "loose", 5);
  PutValue(Platform::HKEY_CURRENT_USER, key, "^Foo", Platform::REG_SZ, "literal", 7);
  PutValue(Platform::HKEY_CURRENT_USER, key, "Empty", Platform::REG_SZ, "", 0);
  PutValue(Platform::HKEY_CURRENT_USER, key, "^Only", Platform::REG_SZ, "exact", 5);
  Ref<SystemConf> conf = MakeConf(core.get(), key);
  ASSERT_EQ(conf->OpenKey(kCurrentUser, true, false), 0);
  struct Case {
    const char* name;
    const char* text;
    int code;
  } cases[] = {
      {"^foo", "loose", 0},     // the DWORD is passed over, blanks and quotes ignored
      {"^Empty", "<none>", 1},  // an empty text counts as missing
      {"^Only", "exact", 0},    // no loose match: the exact name, '^' included
      {"Foo", "<none>", 1},     // exact lookup of a DWORD
      {"empty", "<none>", 1},
      {"missing", "<none>", 1},
  };
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_EQ(ReadWith(conf.get(), c.name, &code), c.text) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  // A key opened only for writing cannot be read.
  ASSERT_EQ(conf->OpenKey(kCurrentUser, false, false), 0);
  // The second OpenKey needed no Close before it: its write-only access replaces the read access
  // that served the table above.
  int code = -1;
  ReadWith(conf.get(), "^foo", &code);
  EXPECT_EQ(code, 27);
}

TEST(RegistryKey, ValuesAndSubkeyDefaults) {
  RegistryKey key;
  EXPECT_TRUE(key.SetRoot(Platform::HKEY_CURRENT_USER));
  // RegistryKey reports a missing key as 1, where SystemConf gives 15.
  EXPECT_EQ(key.Open("Software\\MozillaPlugins"), 1);
  EXPECT_EQ(key.CreateKey("Software\\MozillaPlugins"), 0);
  ASSERT_EQ(key.Open("software\\mozillaplugins"), 0);
  EXPECT_FALSE(key.SetRoot(Platform::HKEY_LOCAL_MACHINE));  // a key is open

  // Plain names address the default text of a subkey.
  EXPECT_EQ(key.WriteValue("@marevo.com/npmv2011", "Marevo plug-in"), 0);
  // ReadValue hands over memory that the caller frees with std::free.
  char* text = nullptr;
  ASSERT_EQ(key.ReadValue("@MAREVO.com/npmv2011", &text), 0);
  EXPECT_STREQ(text, "Marevo plug-in");
  std::free(text);

  // '^' names address values of the open key, any type, always terminated.
  EXPECT_EQ(key.WriteValue("^Path", "/opt/marevo/npmv2011.so"), 0);
  uint32_t number = 0x00414243;  // "CBA" and no terminator
  // In little-endian memory the number is the bytes 43 42 41 00, so it reads as the text "CBA".
  PutValue(Platform::HKEY_CURRENT_USER, "Software\\MozillaPlugins", "Number", Platform::REG_DWORD, &number, 4);
  std::string big(150, 'b');
  PutValue(Platform::HKEY_CURRENT_USER, "Software\\MozillaPlugins", "Big", Platform::REG_SZ, big.data(), 150);
  // The blank and the capitals are ignored, so "^ PATH" finds the value Path.
  RegistryValue path("^ PATH");
  EXPECT_EQ(path.ReadFrom(key), 0);
  EXPECT_STREQ(path.GetText(), "/opt/marevo/npmv2011.so");
  RegistryValue numberValue("^number");
  ASSERT_EQ(numberValue.ReadFrom(key), 0);
  EXPECT_STREQ(numberValue.GetText(), "CBA");
  RegistryValue bigValue("^Big");  // data beyond 100 bytes is passed over
  EXPECT_EQ(bigValue.ReadFrom(key), -1);
  EXPECT_EQ(bigValue.GetText(), nullptr);

  // Writing null deletes: a value for '^' names, a subkey for others.
  EXPECT_EQ(key.WriteValue("^Path", nullptr), 0);
  // path still held its text from the earlier read; a failed ReadFrom clears it, so no stale text
  // is left to mistake for a current one.
  EXPECT_EQ(path.ReadFrom(key), -1);
  EXPECT_EQ(path.GetText(), nullptr);
  EXPECT_EQ(key.WriteValue("@marevo.com/npmv2011", nullptr), 0);
  EXPECT_EQ(key.ReadValue("@marevo.com/npmv2011", &text), -1);
  // The subkey is already gone, and deleting it again is an error, not a silent success.
  EXPECT_EQ(key.WriteValue("@marevo.com/npmv2011", nullptr), -1);

  // RegistryValue writes only once it holds a text.
  RegistryValue written("^Description");
  EXPECT_EQ(written.WriteTo(key), 0);
  // Shows that the 0 from the WriteTo before it meant nothing to write, not a stored empty value.
  EXPECT_EQ(written.ReadFrom(key), -1);
  EXPECT_STREQ(written.SetText("Marevo 2011"), "Marevo 2011");
  EXPECT_EQ(written.WriteTo(key), 0);
  RegistryValue reread("^description");
  EXPECT_EQ(reread.ReadFrom(key), 0);
  EXPECT_STREQ(reread.GetText(), "Marevo 2011");
  EXPECT_EQ(key.Close(), 0);
  key.Reset();
  EXPECT_FALSE(key.IsOpen());
}

TEST(RegistryKey, RoundTripBetweenProcesses) {
  ScopedCore core;
  {
    RegistryKey key;
    key.SetRoot(Platform::HKEY_CURRENT_USER);
    ASSERT_EQ(key.CreateKey("Software\\Marevo\\Viewer\\Video"), 0);
    ASSERT_EQ(key.Open("Software\\Marevo\\Viewer\\Video"), 0);
    ASSERT_EQ(key.WriteValue("^Use_Hardware", "1"), 0);
  }
  // Another process reads the value with a loose name and answers with its
  // own values.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // fork copies this process's memory, so the child's read alone proves little. What the child
  // writes, however, can reach the parent only through the store.
  if (pid == 0) {
    RegistryKey key;
    key.SetRoot(Platform::HKEY_CURRENT_USER);
    // Each step has its own exit code, 2 to 5, which the parent's check then shows. _exit ends the
    // child without running the test framework's or the parent's exit handlers a second time.
    if (key.Open("SOFTWARE\\marevo\\viewer\\VIDEO") != 0) _exit(2);
    RegistryValue value("^use_hardware");
    // GetText is looked at only after a successful read, since building a std::string from null is
    // undefined.
    if (value.ReadFrom(key) != 0 || std::string(value.GetText()) != "1") _exit(3);
    if (key.WriteValue("^Use_Hardware", "0") != 0) _exit(4);
    if (key.WriteValue("Child", "from the other process") != 0) _exit(5);
    _exit(0);
  }
  int status = 0;
  // Waiting first makes sure that the child's writes are complete before the parent reads.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  Ref<SystemConf> conf = MakeConf(core.get(), "Software\\Marevo\\Viewer\\Video");
  ASSERT_EQ(conf->OpenKey(kCurrentUser, true, false), 0);
  int code = -1;
  EXPECT_EQ(ReadWith(conf.get(), "^USE_HARDWARE", &code), "0");
  EXPECT_EQ(code, 0);
  // "Child" has no '^', so the other process wrote the default text of a subkey. SystemConf
  // reaches it by opening that subkey and reading the empty name.
  Ref<SystemConf> child = MakeConf(core.get(), "Software\\Marevo\\Viewer\\Video\\child");
  ASSERT_EQ(child->OpenKey(kCurrentUser, true, false), 0);
  EXPECT_EQ(ReadWith(child.get(), "", &code), "from the other process");
}
