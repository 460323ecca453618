// Replacing a file through every writer that replaces files as a whole:
// whole-file writes, archives and scene saves keep a file that may not be
// written, keep the mode bits of one that may, write through a link to a
// file in its own folder and give a new file 0666 less the umask. The table
// runs in this process and, when it runs as root, once more in a child
// that has become an ordinary user, so that both ways of deciding "may not
// be written" are exercised.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/FileFunc.h"
#include "core/Iterator.h"
#include "core/Stream.h"
#include "platform/File.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/SceneFileSupport.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

enum class Writer { WriteAll, Archive, SceneSave };
enum class Target { ReadOnly, Private, LinkInFolder, Missing, LinkOutOfFolder };

// What a target holds before: for a scene save the start of a scene
// archive (the only kind of file a save replaces), else plain text.
std::string OldContent(Writer writer) {
  if (writer != Writer::SceneSave) return "old content";
  std::string archive("MV11\x02\x00\x00\x00RAW", 11);
  archive += '\0';
  return archive + "old scene";
}

const char* NameOf(Writer writer) {
  switch (writer) {
    case Writer::WriteAll: return "WriteAll";
    case Writer::Archive: return "Archive";
    default: return "scene Save";
  }
}

int Write(Core* core, Writer writer, const std::string& path) {
  if (writer == Writer::WriteAll) {
    Ref<FileFunc> files = Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(core));
    return files->WriteAll(path.c_str(), "new content", 11);
  }
  if (writer == Writer::Archive) {
    auto archive = Make<Archive>(core);
    archive->SetMode(Archive::Write);
    int opened = archive->Open(path.c_str());
    if (opened != 0) return opened;
    Stream* entry = archive->CreateEntry("a.txt");
    if (!entry || entry->Write("new", 3) != 3 || archive->CloseWriteEntry() != 0) return -1;
    return archive->Close();
  }
  auto scene = Make<SceneGraph>(core);
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
  scene->SetSaveFileName(path.c_str());
  return scene->Save();
}

int CountNodes(SceneGraph* scene) {
  Iterator* it = scene->GetList(Kind::Node, IteratorType::Read);
  if (!it) return -1;
  int count = 0;
  for (it->First(); !it->IsEnd(); it->Next()) ++count;
  scene->ReleaseList(Kind::Node, &it);
  return count;
}

std::string Octal(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0%o", value);
  return text;
}

struct Case {
  Target target;
  bool written;   // the new content arrives
  unsigned mode;  // the mode bits of the file afterwards
};

// Runs every writer over every kind of target in folder and returns what
// went wrong, one line each.
std::vector<std::string> RunTable(Core* core, const std::string& folder) {
  const mode_t oldMask = umask(027);
  const Case cases[] = {
      {Target::ReadOnly, false, 0444},     {Target::Private, true, 0600},
      {Target::LinkInFolder, true, 0640},  {Target::Missing, true, 0640},
      {Target::LinkOutOfFolder, false, 0640},
  };
  const char* const targetNames[] = {"0444", "0600", "link", "missing", "link out of its folder"};
  std::vector<std::string> failures;
  int round = 0;
  for (Writer writer : {Writer::WriteAll, Writer::Archive, Writer::SceneSave}) {
    for (const Case& c : cases) {
      std::string label = std::string(NameOf(writer)) + " over " + targetNames[static_cast<int>(c.target)];
      std::string here = folder + "/round" + std::to_string(round++);
      std::filesystem::create_directories(here + "/inner");
      std::string path = here + "/inner/target.mrv";
      std::string file = path;  // where the content ends up
      if (c.target == Target::LinkInFolder) file = here + "/inner/real.mrv";
      if (c.target == Target::LinkOutOfFolder) file = here + "/real.mrv";
      const std::string old = OldContent(writer);
      if (c.target != Target::Missing) {
        WriteBytes(file, old);
        chmod(file.c_str(), c.mode);
      }
      if (c.target == Target::LinkInFolder) symlink("real.mrv", path.c_str());
      if (c.target == Target::LinkOutOfFolder) symlink("../real.mrv", path.c_str());

      int result = Write(core, writer, path);
      int refused = writer == Writer::Archive ? 17 : 1;
      if (result != (c.written ? 0 : refused))
        failures.push_back(label + ": result " + std::to_string(result));
      std::string content = ReadBytes(file);
      if (c.written == (content == old)) failures.push_back(label + ": content " + content.substr(0, 16));
      struct stat st {};
      if (lstat(file.c_str(), &st) != 0 || (st.st_mode & 07777) != c.mode)
        failures.push_back(label + ": mode " + Octal(st.st_mode & 07777));
      if (c.target == Target::LinkInFolder || c.target == Target::LinkOutOfFolder) {
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) failures.push_back(label + ": the link is gone");
      }
      // No work file stays behind.
      for (const auto& entry : std::filesystem::directory_iterator(here + "/inner")) {
        std::string name = entry.path().filename().string();
        if (name != "target.mrv" && name != "real.mrv") failures.push_back(label + ": left " + name);
      }
    }
  }
  umask(oldMask);
  return failures;
}

}  // namespace

TEST(FileReplacement, EveryWriterKeepsModesAndRefusesFilesItMayNotWrite) {
  SceneCore core;
  fs::path folder = NewFolder("replace");
  for (const std::string& failure : RunTable(core.get(), folder.string())) ADD_FAILURE() << failure;
}

// The same table for an ordinary user: a child process drops root's
// privileges and reports its failures through a pipe.
TEST(FileReplacement, AnOrdinaryUserGetsTheSameTable) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as an ordinary user already: the table above covers it";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user \"nobody\" to run as";
  // A folder the user can reach: below the folder that holds the private
  // root, which itself is private to root.
  std::string base = fs::path(PrivateRoot()).parent_path().string() + "/mrvreplace-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  ASSERT_EQ(chown(base.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  SceneCore core;
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    std::string report;
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      report = "SKIP cannot become \"nobody\"";
    } else if (access(base.c_str(), W_OK | X_OK) != 0) {
      report = "SKIP \"nobody\" cannot reach " + base;
    } else {
      for (const std::string& failure : RunTable(core.get(), base)) report += failure + "\n";
    }
    ssize_t ignored = write(channel[1], report.data(), report.size());
    (void)ignored;
    close(channel[1]);
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof(buffer))) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::error_code ec;
  fs::remove_all(base, ec);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << report.substr(5);
  EXPECT_EQ(report, "");
}

// A page's save onto a file it may not replace is refused when the name is
// set, before Save would empty the scene; a name the user gave a program
// replaces whatever file stands there.
TEST(FileReplacement, APageSaveIsRefusedBeforeTheSaveAndTheUserNamedFileIsReplaced) {
  SceneCore core;
  fs::path folder = NewFolder("user-named");
  struct Row {
    const char* label;
    std::string old;
    bool user;
    int named;      // what the name setter answers
    bool replaced;  // Save then writes the scene there
  };
  const Row rows[] = {
      {"a page's save over a text file", "the user's notes\n", false, 25, false},
      {"a page's save over an empty file", "", false, 25, false},
      {"a page's save over a scene archive", OldContent(Writer::SceneSave), false, 0, true},
      {"the user's save over a text file", "the user's notes\n", true, 0, true},
      {"the user's save over an empty file", "", true, 0, true},
  };
  int round = 0;
  for (const Row& row : rows) {
    const std::string path = (folder / ("target" + std::to_string(round++) + ".mrv")).string();
    WriteBytes(path, row.old);
    auto scene = Make<SceneGraph>(core.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    scene->CreateElement(Kind::Node, "child");
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    ASSERT_NE(graph, nullptr);
    const int nodes = CountNodes(scene.get());
    ASSERT_GE(nodes, 2) << row.label;
    const int named = row.user ? graph->SetUserSaveFileName(path.c_str()) : scene->SetSaveFileName(path.c_str());
    EXPECT_EQ(named, row.named) << row.label;
    EXPECT_EQ(CountNodes(scene.get()), nodes) << row.label << ": the scene stays until it is saved";
    if (named == 0) EXPECT_EQ(scene->Save(), 0) << row.label;
    EXPECT_EQ(ReadBytes(path) != row.old, row.replaced) << row.label;
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string()[0], '.') << row.label << ": left " << entry.path();
  }
}

// Each save puts its file in place with one work file, one sync and one
// rename, as the counting probe sees them: a page's save (its name chosen,
// then the save; the scene's archive goes into the save's own work file),
// a save under a name the user gave a program (mrvscene, mrvplan) and a
// packed archive (mrvarchive). Choosing the name makes no file.
TEST(FileReplacement, EachSaveSyncsAndRenamesOnce) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds count nothing";
#endif
  SceneCore core;
  fs::path folder = NewFolder("counted");
  const std::string path = (folder / "saved.mrv").string();
  struct Row {
    const char* label;
    int (*save)(Core* core, const std::string& path);
  } const rows[] = {
      {"a page's save",
       [](Core* core, const std::string& path) {
         auto scene = Make<SceneGraph>(core);
         scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
         scene->SetFileName(nullptr);
         const int named = scene->SetSaveFileName(path.c_str());
         return named != 0 ? named : scene->Save();
       }},
      {"a user-named save",
       [](Core* core, const std::string& path) {
         auto scene = Make<SceneGraph>(core);
         scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
         const int named = SceneGraphImpOf(scene.get())->SetUserSaveFileName(path.c_str());
         return named != 0 ? named : scene->Save();
       }},
      {"a packed archive", [](Core* core, const std::string& path) { return Write(core, Writer::Archive, path); }},
  };
  for (const Row& row : rows) {
    // Once onto a free name, once over the file the first made.
    fs::remove(path);
    for (int round = 0; round < 2; ++round) {
      const Platform::WorkFileCounts before = Platform::CountedWorkFiles();
      ASSERT_EQ(row.save(core.get(), path), 0) << row.label;
      const Platform::WorkFileCounts after = Platform::CountedWorkFiles();
      EXPECT_EQ(after.made - before.made, 1) << row.label << " " << round;
      EXPECT_EQ(after.synced - before.synced, 1) << row.label << " " << round;
      EXPECT_EQ(after.renamed - before.renamed, 1) << row.label << " " << round;
      EXPECT_EQ(after.removed - before.removed, 0) << row.label << " " << round;
    }
  }
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string(), "saved.mrv") << "left " << entry.path();
}
