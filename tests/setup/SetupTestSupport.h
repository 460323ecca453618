// A temporary root for installer tests: HOME, TMPDIR and the XDG folders in
// a fresh folder, a fake xdg-open first on PATH that records its
// arguments, the archive resource packed from test libraries, and
// snapshots of what an install leaves (files and registry keys).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace MRV2Test {

/// The test libraries, by role.
struct FakeLibraries {
  std::string plugin = MRV_FAKE_PLUGIN;
  std::string control = MRV_FAKE_CONTROL;
};

/// Everything below a folder: relative path -> content ("<dir>" for
/// folders).
using FolderSnapshot = std::map<std::string, std::string>;

class InstallRoot : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Packs the entries (name -> library file) into an archive and makes it
  /// the program's archive resource.
  void UseArchive(const std::vector<std::pair<std::string, std::string>>& entries);
  /// The archive of the two given libraries under the installer's names.
  void UseLibraries(const FakeLibraries& libraries);
  /// Runs the whole program in this process: exit code, stdout and stderr.
  int RunSetup(const char* argument, std::string* out = nullptr, std::string* err = nullptr);

  std::string InstallFolder() const { return mRoot + "/data/Marevo2011"; }
  std::string RegistryFile() const { return mRoot + "/config/marevo/registry/hkcu.reg"; }
  /// The registry's keys and values as sorted lines "key|value line"
  /// (order of creation aside); empty keys are listed too.
  std::set<std::string> RegistryLines() const;
  FolderSnapshot SnapshotData() const;
  /// The arguments the fake opener received, waiting up to waitMs for them;
  /// empty when it was not started.
  std::vector<std::string> OpenerArguments(int waitMs) const;
  /// Every per-run folder left under the temporary root.
  std::vector<std::string> LeftTempFiles() const;

  std::string mRoot;
  std::vector<unsigned char> mArchive;
  std::string mOldPath;
};

}  // namespace MRV2Test
