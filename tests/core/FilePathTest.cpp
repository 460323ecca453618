/*
 * Checks how a FilePath splits a text into drive, folder, file name, base name and extension, and
 * how it rebuilds the text when one part is changed. The first test sends one object through a
 * table of paths, so each SetPath also has to replace the parts left by the row before. In the
 * second, a row without a start text continues from the result of the previous row, so the order
 * of the rows matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/FilePath.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

Ref<FilePath> MakePath(Core* core) { return Ref<FilePath>(KindCastAs<FilePath>(core->Create(Kind::FilePath, 0))); }

// The quotes keep a missing part (null) apart from an empty one (""), a difference the table
// depends on.
std::string Show(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

}  // namespace

TEST(FilePath, SplittingTable) {
  ScopedCore core;
  LiveElements live;
  // A drive needs a separator after its colon, or a leading '/', which gives the empty drive.
  // "C:a.png" has neither and is all file name. Without a drive the folder is null too, so
  // "dir\a.png" yields just a.png. The last dot starts the extension: "a.b.c" splits into "a.b"
  // and ".c", and ".cfg" has an empty base name. After a closing separator the file name is empty,
  // but base name and extension are null.
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* fileName;
    const char* baseName;
    const char* extension;
  } cases[] = {
      // Win32 forms
      {"C:\\dir\\a.png", "C:", "\\dir\\", "a.png", "a", ".png"},
      {"C:\\dir\\", "C:", "\\dir\\", "", nullptr, nullptr},
      {"C:/mixed\\seps/f", "C:", "/mixed\\seps/", "f", "f", nullptr},
      {"\\\\srv\\share\\x.jpg", nullptr, nullptr, "x.jpg", "x", ".jpg"},
      {"\\dir\\a.png", nullptr, nullptr, "a.png", "a", ".png"},
      {"dir\\a.png", nullptr, nullptr, "a.png", "a", ".png"},
      {"C:a.png", nullptr, nullptr, "C:a.png", "C:a", ".png"},
      {"http://host/path/f.mrv", "http:", "//host/path/", "f.mrv", "f", ".mrv"},
      // file names
      {".cfg", nullptr, nullptr, ".cfg", "", ".cfg"},
      {"a.b.c", nullptr, nullptr, "a.b.c", "a.b", ".c"},
      {"noext", nullptr, nullptr, "noext", "noext", nullptr},
      {"", nullptr, nullptr, nullptr, nullptr, nullptr},
      // Linux absolute paths: the empty drive
      {"/home/u/scene.mrv", "", "/home/u/", "scene.mrv", "scene", ".mrv"},
      {"/x", "", "/", "x", "x", nullptr},
      {"/a:b/c.txt", "", "/a:b/", "c.txt", "c", ".txt"},
      {"/tmp/dir/", "", "/tmp/dir/", "", nullptr, nullptr},
  };
  Ref<FilePath> path = MakePath(core.get());
  ASSERT_TRUE(path);
  EXPECT_EQ(path->GetPath(), nullptr);
  for (const Case& c : cases) {
    ASSERT_EQ(path->SetPath(c.path), 0);
    // The text reads back as given even where the parts do not cover it: "dir\a.png" stays whole
    // although its folder is null.
    EXPECT_STREQ(path->GetPath(), c.path);
    EXPECT_EQ(Show(path->GetDrive()), Show(c.drive)) << c.path;
    EXPECT_EQ(Show(path->GetFolder()), Show(c.folder)) << c.path;
    EXPECT_EQ(Show(path->GetFileName()), Show(c.fileName)) << c.path;
    EXPECT_EQ(Show(path->GetBaseName()), Show(c.baseName)) << c.path;
    EXPECT_EQ(Show(path->GetExtension()), Show(c.extension)) << c.path;
  }
  // Null is stored as an empty text, unlike the new object above, whose path was null.
  path->SetPath(nullptr);
  EXPECT_STREQ(path->GetPath(), "");
  path.Reset();
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FilePath, PartSettersRebuildTheWholeText) {
  ScopedCore core;
  Ref<FilePath> path = MakePath(core.get());
  // Setting a part joins the parts anew, which is why "a\b.txt" loses its folder. An appended
  // extension is not split again: after ".bak" the extension is ".png.bak" as a whole, so the
  // SetExtension with null that follows removes both and leaves "z_1". AppendFileName then turns
  // that into "z_1.jpg".
  struct Step {
    const char* start;  // SetPath first when not null
    int (FilePath::*setter)(const char*);
    const char* argument;
    const char* expected;
  } steps[] = {
      {"C:\\a\\b.txt", &FilePath::SetExtension, ".png", "C:\\a\\b.png"},
      {"a\\b.txt", &FilePath::SetExtension, ".png", "b.png"},  // relative: only the file name is kept
      {"/home/x/scene.mrv", &FilePath::SetFileName, "y.png", "/home/x/y.png"},
      {nullptr, &FilePath::SetBaseName, "z", "/home/x/z.png"},
      {nullptr, &FilePath::AppendBaseName, "_1", "/home/x/z_1.png"},
      {nullptr, &FilePath::AppendExtension, ".bak", "/home/x/z_1.png.bak"},
      {nullptr, &FilePath::SetExtension, nullptr, "/home/x/z_1"},
      {nullptr, &FilePath::AppendFileName, ".jpg", "/home/x/z_1.jpg"},
      {nullptr, &FilePath::SetFolder, "/other/", "/other/z_1.jpg"},
      {nullptr, &FilePath::AppendFolder, "deep/", "/other/deep/z_1.jpg"},
      {nullptr, &FilePath::SetDrive, "D:", "D:/other/deep/z_1.jpg"},
      {nullptr, &FilePath::AppendDrive, "", "D:/other/deep/z_1.jpg"},
      {nullptr, &FilePath::SetFileName, nullptr, "D:/other/deep/"},
      {"/a/", &FilePath::AppendPath, "b.txt", "/a/b.txt"},
  };
  for (const Step& s : steps) {
    if (s.start) path->SetPath(s.start);
    EXPECT_EQ(((*path).*s.setter)(s.argument), 0);
    EXPECT_STREQ(path->GetPath(), s.expected) << (s.start ? s.start : "") << " + " << Show(s.argument);
  }
  // The appended text is split again.
  EXPECT_STREQ(path->GetFolder(), "/a/");
  EXPECT_STREQ(path->GetExtension(), ".txt");
  EXPECT_STREQ(path->GetBaseName(), "b");
}
