#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/ElementNameFilter.h"
#include "core/FileSystemIterator.h"
#include "core/Iterator.h"
#include "core/String.h"
#include "tests/core/FileTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// root/
//   a.png b.PNG c.txt png .hidden.png
//   sub/ d.png  sub/deeper/ e.png
//   .hiddendir/ f.png
//   link -> sub
std::string MakeTree() {
  std::string root = ScratchFolder("tree");
  for (const char* file : {"a.png", "b.PNG", "c.txt", "png", ".hidden.png"}) WriteFileText(root + "/" + file, "x");
  mkdir((root + "/sub").c_str(), 0700);
  mkdir((root + "/sub/deeper").c_str(), 0700);
  mkdir((root + "/.hiddendir").c_str(), 0700);
  WriteFileText(root + "/sub/d.png", "x");
  WriteFileText(root + "/sub/deeper/e.png", "x");
  WriteFileText(root + "/.hiddendir/f.png", "x");
  symlink((root + "/sub").c_str(), (root + "/link").c_str());
  return root + "/";
}

Ref<FileSystemIterator> MakeWalk(Core* core, const std::string& root) {
  Ref<FileSystemIterator> walk(KindCastAs<FileSystemIterator>(core->Create(Kind::FileSystemIterator, 0)));
  walk->SetRoot(root.c_str());
  return walk;
}

std::set<std::string> Collected(FileSystemIterator* walk, ElementFilter* filter = nullptr) {
  std::set<std::string> names;
  Iterator* results = walk->GetResults(filter);
  if (!results) return names;
  for (results->First(); !results->IsEnd(); results->Next())
    names.insert(static_cast<String*>(static_cast<Element*>(results->GetCurrent()))->GetText());
  walk->ReleaseResults(&results);
  return names;
}

using Names = std::set<std::string>;

}  // namespace

TEST(FileSystemIterator, CollectsByDepthKindExtensionAndHiddenFlag) {
  ScopedCore core;
  LiveElements live;
  std::string root = MakeTree();
  {
    Ref<FileSystemIterator> walk = MakeWalk(core.get(), root);
    EXPECT_EQ(walk->GetMaxDepth(), 2147483647);
    EXPECT_EQ(walk->GetFolderLevel(), -1);
    EXPECT_EQ(walk->GetResults(nullptr), nullptr);  // nothing collected yet
    walk->SetCollect(1);
    struct Case {
      int maxDepth;
      int folderLevel;
      int reportFolders;
      int reportFiles;
      int matchHidden;
      const char* extension;
      Names expected;
    } cases[] = {
        // the root folder only, files only: its plain files, without the root
        {0, -1, 0, 1, 0, nullptr, {"a.png", "b.PNG", "c.txt", "png"}},
        // everything; the link is reported as a folder but never entered
        {2147483647, -1, 1, 1, 0, nullptr,
         {"a.png", "b.PNG", "c.txt", "png", "sub/", "sub/d.png", "sub/deeper/", "sub/deeper/e.png", "link/"}},
        // extension filter, ignoring case; a file named like it does not pass
        {2147483647, -1, 0, 1, 0, ".PNG", {"a.png", "b.PNG", "sub/d.png", "sub/deeper/e.png"}},
        {2147483647, -1, 0, 1, 0, "", {}},
        // folder level 0: folders where the depth ran out
        {1, 0, 1, 0, 0, nullptr, {"sub/deeper/"}},
        {2147483647, 0, 1, 0, 0, nullptr, {}},
        {1, 1, 1, 0, 0, nullptr, {"sub/", "link/"}},
        // only hidden entries (and nothing below them that is not hidden)
        {2147483647, -1, 1, 1, 1, nullptr, {".hidden.png", ".hiddendir/"}},
    };
    for (const Case& c : cases) {
      walk->SetMaxDepth(c.maxDepth);
      walk->SetFolderLevel(c.folderLevel);
      walk->SetReportFolders(c.reportFolders);
      walk->SetReportFiles(c.reportFiles);
      walk->SetMatchHidden(c.matchHidden);
      walk->SetExtensionFilter(c.extension);
      ASSERT_EQ(walk->Run(nullptr), 0);
      EXPECT_EQ(Collected(walk.get()), c.expected) << c.maxDepth << "/" << c.folderLevel << "/" << c.matchHidden
                                                   << "/" << (c.extension ? c.extension : "null");
    }

    // Results through a filter: a read-only walk over the accepted Strings.
    walk->SetMaxDepth(0);
    walk->SetFolderLevel(-1);
    walk->SetMatchHidden(0);
    walk->SetReportFolders(1);
    walk->SetExtensionFilter(nullptr);
    ASSERT_EQ(walk->Run(nullptr), 0);
    auto* filter = KindCastAs<ElementNameFilter>(core->Create(Kind::ElementNameFilter, 1));
    filter->AddRef();
    filter->SetText("*.PNG");
    EXPECT_EQ(Collected(walk.get(), filter), (Names{"a.png", "b.PNG"}));
    // Without collecting, a run leaves no results.
    walk->SetCollect(0);
    ASSERT_EQ(walk->Run(nullptr), 0);
    EXPECT_EQ(walk->GetResults(nullptr), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FileSystemIterator, CallbacksAndFailures) {
  ScopedCore core;
  std::string root = MakeTree();
  Ref<FileSystemIterator> walk = MakeWalk(core.get(), root.substr(0, root.size() - 1));  // no trailing '/'
  struct Seen {
    std::vector<std::string> files, folders;
    bool stopAtFirstFile = false;
  } seen;
  walk->SetFileCallback([](const char* path, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->files.push_back(path);
    return s->stopAtFirstFile ? 1 : 0;
  });
  walk->SetFolderCallback([](const char* path, void* data) {
    static_cast<Seen*>(data)->folders.push_back(path);
    return 0;
  });
  ASSERT_EQ(walk->Run(&seen), 0);
  EXPECT_EQ(seen.files.size(), 6u);
  EXPECT_EQ(seen.folders.size(), 3u);
  EXPECT_NE(std::find(seen.folders.begin(), seen.folders.end(), root + "sub/deeper/"), seen.folders.end());
  EXPECT_NE(std::find(seen.files.begin(), seen.files.end(), root + "sub/deeper/e.png"), seen.files.end());

  // A nonzero answer ends the listing of that folder only: one file of each
  // folder, and the walk goes on.
  std::string stops = ScratchFolder("stops");
  for (const char* folder : {"/x", "/y"}) {
    mkdir((stops + folder).c_str(), 0700);
    for (const char* file : {"/1", "/2", "/3"}) WriteFileText(stops + folder + file, "x");
  }
  walk->SetRoot((stops + "/").c_str());
  seen = Seen{};
  seen.stopAtFirstFile = true;
  ASSERT_EQ(walk->Run(&seen), 0);
  EXPECT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.folders.size(), 2u);

  Ref<FileSystemIterator> noRoot(KindCastAs<FileSystemIterator>(core->Create(Kind::FileSystemIterator, 0)));
  EXPECT_EQ(noRoot->Run(nullptr), 1);
  Ref<FileSystemIterator> missing = MakeWalk(core.get(), root + "missing/");
  missing->SetCollect(1);
  EXPECT_EQ(missing->Run(nullptr), 0);
  EXPECT_EQ(Collected(missing.get()), Names{});
}
