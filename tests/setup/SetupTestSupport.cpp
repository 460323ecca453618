/*
 * Gives each installer test its own folder tree and reads back what a run left there. SetUp points
 * the environment at the tree, UseArchive or UseLibraries registers the packed libraries, RunSetup
 * runs the program in this process, and the other methods collect results from disk. The
 * environment and the registered resource belong to the whole process, so only one such fixture
 * can be active at a time.
 */
#include "tests/setup/SetupTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Archive.h"
#include "core/Core.h"
#include "setup/Installer.h"
#include "setup/InstallerNames.h"
#include "setup/Resources.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace MRV2Test {

namespace {

// A file that can't be opened reads as empty, which is how RegistryLines and OpenerArguments come
// to return nothing when their file is absent.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

void InstallRoot::SetUp() {
  // The counter gives each test in this process a new folder name, so results of an earlier test
  // are not taken for its own.
  static std::atomic<int> counter{0};
  mRoot = PrivateRoot() + "/install-" + std::to_string(counter++);
  for (const char* sub : {"home", "tmp", "config", "data", "bin"}) fs::create_directories(mRoot + "/" + sub);
  setenv("HOME", (mRoot + "/home").c_str(), 1);
  setenv("TMPDIR", (mRoot + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (mRoot + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (mRoot + "/data").c_str(), 1);
  // The opener writes its argument count and arguments, one per line, and
  // renames the record into place when complete.
  std::string opener = mRoot + "/bin/xdg-open";
  WriteFile(opener,
            "#!/bin/sh\n"
            "printf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  // The script must be executable, or a lookup along PATH would not run it.
  fs::permissions(opener, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  mOldPath = path ? path : "";
  setenv("PATH", (mRoot + "/bin:" + mOldPath).c_str(), 1);
}

void InstallRoot::TearDown() {
  MRV2::Setup::RemoveResource(MRV2::Setup::kArchiveResourceName, MRV2::Setup::kArchiveResourceType);
  setenv("PATH", mOldPath.c_str(), 1);
}

void InstallRoot::UseArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string file = mRoot + "/archive.mv11";
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  ASSERT_NE(core, nullptr);
  {
    // The inner block drops this reference before the core that created the archive is released.
    MRV2::Ref<MRV2::Archive> archive(MRV2::KindCastAs<MRV2::Archive>(core->Create(MRV2::Kind::Archive, 0)));
    ASSERT_TRUE(archive);
    archive->SetMode(MRV2::Archive::Write);
    ASSERT_EQ(archive->Open(file.c_str()), 0);
    for (const auto& [name, source] : entries) ASSERT_EQ(archive->AddFile(source.c_str(), name.c_str()), 0) << source;
    ASSERT_EQ(archive->Close(), 0);
  }
  core->Release();
  MRV2::BindCore(nullptr);
  std::string bytes = ReadFile(file);
  // The bytes are registered by address and size, so they are kept in a member that lives until
  // after TearDown has removed the resource.
  mArchive.assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(MRV2::Setup::RegisterResource(MRV2::Setup::kArchiveResourceName, MRV2::Setup::kArchiveResourceType,
                                            mArchive.data(), mArchive.size()));
}

void InstallRoot::UseLibraries(const FakeLibraries& libraries) {
  UseArchive({{MRV2::Setup::kPluginEntry, libraries.plugin}, {MRV2::Setup::kControlEntry, libraries.control}});
}

int InstallRoot::RunSetup(const char* argument, std::string* out, std::string* err) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = MRV2::RunSetupProgram(nullptr, argument);
  // Both captures are collected even if the caller wants neither, because collecting ends a
  // capture and googletest allows only one per stream at a time.
  std::string o = testing::internal::GetCapturedStdout();
  std::string e = testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return code;
}

std::set<std::string> InstallRoot::RegistryLines() const {
  std::set<std::string> lines;
  std::istringstream in(ReadFile(RegistryFile()));
  std::string line;
  std::string key;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The lines "[A]" and "x=1" become "[A]|" and "[A]|x=1". The key in front keeps equal values
    // under different keys apart.
    if (line[0] == '[') {
      key = line;
      lines.insert(key + "|");
    } else if (!key.empty()) {  // the file's header line stands before every key
      lines.insert(key + "|" + line);
    }
  }
  return lines;
}

FolderSnapshot InstallRoot::SnapshotData() const {
  FolderSnapshot snapshot;
  std::string base = mRoot + "/data";
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    // Cutting off only the base leaves a leading slash, so a file f directly in the data folder is
    // listed as "/f".
    std::string relative = entry.path().string().substr(base.size());
    snapshot[relative] = entry.is_directory() ? std::string("<dir>") : ReadFile(entry.path().string());
  }
  return snapshot;
}

std::vector<std::string> InstallRoot::OpenerArguments(int waitMs) const {
  std::string record = mRoot + "/bin/xdg-open.args";
  // The record appears by rename, so once it exists it is complete. A waitMs of 50 allows three
  // sleeps of 20 ms, and 0 looks just once.
  for (int waited = 0; !fs::exists(record) && waited < waitMs; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> arguments;
  std::istringstream in(ReadFile(record));
  std::string line;
  while (std::getline(in, line)) arguments.push_back(line);
  return arguments;
}

std::vector<std::string> InstallRoot::LeftTempFiles() const {
  std::vector<std::string> left;
  // Files count under whatever name, folders only if their name starts with "MRV".
  for (const auto& entry : fs::recursive_directory_iterator(mRoot + "/tmp"))
    if (!entry.is_directory() || entry.path().filename().string().rfind("MRV", 0) == 0)
      left.push_back(entry.path().string());
  return left;
}

}  // namespace MRV2Test
