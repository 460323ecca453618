// The player, multi-user client and file manager methods run through the
// scene scripting service against stand-ins registered as the Core's
// instances: a client and players that note what they are told, and a file
// manager over a temporary cache tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileManager.h"
#include "core/Name.h"
#include "core/SafePath.h"
#include "interfaces/NetClient.h"
#include "interfaces/Player.h"
#include "tests/script/BindingsTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace MRV2;
using MRV2Test::FakeService;
using MRV2Test::ScriptScene;
namespace fs = std::filesystem;

/// A client that keeps the calls it gets.
class NotingNetClient final : public FakeService<NetClient> {
public:
  explicit NotingNetClient(Core* core) : FakeService(core) {}
  int Update() override { return 0; }
  const char* GetPlayerName() override { return name.c_str(); }
  // A null name is noted as "(none)" but stored as empty, so the call list tells a missing name
  // apart from an empty one.
  int SetPlayerName(const char* text) override {
    calls.push_back(std::string("name ") + (text ? text : "(none)"));
    name = text ? text : "";
    return 1;  // a refused name is no script error
  }
  Node* GetPlayerNode() override { return node; }
  // The node is only compared later, so the plain pointer is kept without taking ownership. No
  // entry goes into calls.
  int SetPlayerNode(Node* n) override {
    node = n;
    return 0;
  }
  Element* GetLinkedElement() override { return nullptr; }
  int SetLinkedElement(Element*) override { return 0; }
  // Host and port go into one string, so host 'h' with port 4000 reads "connect h 4000". A null
  // host reads "(none)", since building a std::string from null is undefined.
  int ConnectToServer(const char* host, int port) override {
    calls.push_back(std::string("connect ") + (host ? host : "(none)") + " " + std::to_string(port));
    return 1;  // no server answers
  }
  int DisconnectFromServer() override {
    calls.push_back("disconnect");
    return 0;
  }
  // Connects, name changes and disconnects share this list, so one comparison checks both their
  // arguments and their order.
  std::vector<std::string> calls;
  std::string name;
  Node* node = nullptr;
};

/// A remote player named "guest" that keeps where it was sent.
class NotingPlayer final : public FakeService<Player>, public Name {
public:
  explicit NotingPlayer(Core* core) : FakeService(core) {}
  // The cast to Name* must come before the pointer turns into void*. With two base classes the
  // Name part need not start where the object starts, and a void* can no longer be adjusted.
  void* GetInterface(int id) override { return id == Name::kInterfaceId ? static_cast<Name*>(this) : nullptr; }
  const char* GetName() override { return "guest"; }
  int SetName(const char*) override { return 1; }
  // Each call adds one row of six floats, position first and then rotation, so the size of moves
  // is also the number of calls.
  int MovePlayerTo(float x, float y, float z, float rx, float ry, float rz) override {
    moves.push_back({x, y, z, rx, ry, rz});
    return 0;
  }
  int CreateNode(String*) override { return 1; }
  int DestroyNode() override { return 0; }
  Node* GetNode() override { return nullptr; }
  int SetNode(Node*) override { return 0; }
  SceneGraph* GetScene() override { return nullptr; }
  int SetScene(SceneGraph*) override { return 0; }
  std::vector<std::vector<float>> moves;
};

/// A file manager over root/company/project that lists the files there and
/// deletes only a listed name.
class FolderFileManager final : public FakeService<FileManager> {
public:
  FolderFileManager(Core* core, fs::path root) : FakeService(core), mRoot(std::move(root)) {}
  const char* GetCompanyName() override { return mCompany.empty() ? nullptr : mCompany.c_str(); }
  // The name is stored even when Update refuses it; the caller then gets 1 and the list is empty.
  int SetCompanyName(const char* text) override {
    mCompany = text ? text : "";
    return Update();
  }
  const char* GetProjectName() override { return mProject.empty() ? nullptr : mProject.c_str(); }
  int SetProjectName(const char* text) override {
    mProject = text ? text : "";
    return Update();
  }
  // Rebuilds the list from disk. The old list is cleared first, so a refused name leaves no files
  // of the previous folder behind.
  int Update() override {
    mFiles.clear();
    // Both names are checked before they become part of a path, so a refused one creates and reads
    // no folder.
    if (!IsSafeName(mCompany.c_str()) || !IsSafeName(mProject.c_str())) return 1;
    std::error_code ec;
    fs::create_directories(Folder(), ec);
    // Given an error code, the iterator of a folder that cannot be opened equals the end iterator,
    // so the list stays empty and nothing is thrown here.
    for (const auto& entry : fs::directory_iterator(Folder(), ec))
      if (entry.is_regular_file()) mFiles.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes index 0 "a.mrv" and index 1 "b.png" on
    // any platform.
    std::sort(mFiles.begin(), mFiles.end());
    return 0;
  }
  // The name is noted before it is checked, so refused requests show up in deleted too.
  int DeleteFile(const char* name) override {
    deleted.push_back(name ? name : "(none)");
    // Entries are bare file names, so a name with a folder part such as "../outside" matches none
    // and returns 1 before a path is built. The null test must come first, as the search compares
    // strings with name.
    if (!name || std::find(mFiles.begin(), mFiles.end(), name) == mFiles.end()) return 1;
    std::error_code ec;
    fs::remove(Folder() / name, ec);
    // Listing again drops the removed file and moves later names down one index: after "a.mrv"
    // goes, "b.png" is at 0.
    return Update();
  }
  int GetFileCount() override { return static_cast<int>(mFiles.size()); }
  // The pointer belongs to a string in mFiles and is good only until the next Update, which
  // SetCompanyName, SetProjectName and a successful DeleteFile also run.
  const char* GetFileNameAtIndex(int index) override {
    return index >= 0 && index < GetFileCount() ? mFiles[static_cast<size_t>(index)].c_str() : nullptr;
  }
  fs::path Folder() const { return mRoot / mCompany / mProject; }
  std::vector<std::string> deleted;

private:
  fs::path mRoot;
  std::string mCompany, mProject;
  // A snapshot of the folder: files written from outside are not seen until Update runs.
  std::vector<std::string> mFiles;
};

/// A nested chain that gives no value: the callee reads its defaults.
#define NO_VALUE "LOD('none').GetLODRangeInfoCount()"

// One script text and the result text it must leave, with "" for a call that gives nothing.
struct Row {
  const char* text;
  const char* result;
};

class NetworkFileBindingsTest : public ::testing::Test {
protected:
  /// Runs each row, which must succeed with the result given.
  void Check(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      ScriptScene::Outcome outcome = s.Run(row.text);
      // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's text
      // in the message tells which one it was.
      EXPECT_EQ(outcome.exec, 0) << row.text << ": " << outcome.error;
      EXPECT_EQ(outcome.result, row.result) << row.text;
    }
  }
  ScriptScene s;
};

// No client instance is set and no player is added to the scene, yet each row must still succeed
// with an empty result.
TEST_F(NetworkFileBindingsTest, WithoutAClientNothingHappensAndTheChainGoesOn) {
  Check({{"NetClient().ConnectToServer('h'," NO_VALUE ")", ""},
         {"NetClient().SetPlayerName('me')", ""},
         {"NetClient().DisconnectFromServer()", ""},
         {"Player('guest').MovePlayerTo(1,2,3,4,5,6)", ""},
         {"SceneRoot().LinkToNetClient()", ""}});
}

TEST_F(NetworkFileBindingsTest, TheClientGetsHostPortAndNameAsGiven) {
  Ref<NotingNetClient> client(new NotingNetClient(s.core.get()));
  s.core->SetInstance(Kind::NetClient, client.get());
  // Failures the client reports are no script errors.
  Check({{"NetClient().ConnectToServer('h'," NO_VALUE ")", ""},
         {"NetClient().ConnectToServer('h',4000)", ""},
         {"NetClient().ConnectToServer(" NO_VALUE "," NO_VALUE ")", ""},
         {"NetClient().SetPlayerName('me')", ""},
         {"NetClient().SetPlayerName(" NO_VALUE ")", ""},
         {"NetClient().DisconnectFromServer()", ""},
         {"SceneRoot().LinkToNetClient()", ""}});
  // Seven rows leave six entries, because LinkToNetClient only sets the node. A port without a
  // value arrives as 9911, while a host or name without one arrives as null.
  const std::vector<std::string> expected = {"connect h 9911", "connect h 4000", "connect (none) 9911",
                                             "name me",        "name (none)",    "disconnect"};
  EXPECT_EQ(client->calls, expected);
  EXPECT_EQ(client->node, s.scene->FindByName(Kind::Node, "SceneRoot"));
  // The core's instance is cleared while the local Ref still holds the client, so the core is not
  // left pointing at it after the test.
  s.core->SetInstance(Kind::NetClient, nullptr);
}

TEST_F(NetworkFileBindingsTest, APlayerOfTheSceneMovesAndTheSceneRedraws) {
  Ref<NotingPlayer> player(new NotingPlayer(s.core.get()));
  // The player joins the scene's own list through an edit iterator, which is handed back before
  // the script looks for the player by name.
  Iterator* players = s.scene->GetList(Kind::Player, IteratorType::Edit);
  ASSERT_TRUE(players);
  players->Append(static_cast<Element*>(player.get()));
  s.scene->ReleaseList(Kind::Player, &players);
  // Sets the redraw count to a known value, so the 2 checked below comes from the script's move.
  s.scene->RequestRedraw(0, 1);
  Check({{"Player('guest').MovePlayerTo(1,2,3,90," NO_VALUE ",-45)", ""}});
  EXPECT_EQ(s.scene->GetRedrawCount(), 2);
  ASSERT_EQ(player->moves.size(), 1u);
  // The fifth argument has no value and arrives as 0; the other five keep their places and signs.
  EXPECT_EQ(player->moves[0], (std::vector<float>{1, 2, 3, 90, 0, -45}));
}

TEST_F(NetworkFileBindingsTest, FilesOfTheCacheFolderAreListedAndDeletedByName) {
  const fs::path root = fs::path(MRV2Test::PrivateRoot()) / "filecache";
  Ref<FolderFileManager> files(new FolderFileManager(s.core.get(), root));
  s.core->SetInstance(Kind::FileManager, files.get());
  Check({{"FileManager().GetCompanyName()", ""},
         {"FileManager().SetCompanyName('Maker')", ""},
         {"FileManager().SetProjectName('House')", ""},
         {"FileManager().GetCompanyName()", "Maker"},
         {"FileManager().GetProjectName()", "House"},
         {"FileManager().GetFileCount()", "0"}});
  // The files are written behind the manager's back. Each temporary stream closes at the end of
  // its statement, so the contents are on disk before the next row, yet the count stays 0 until
  // Update.
  for (const char* name : {"a.mrv", "b.png"}) std::ofstream(files->Folder() / name) << name;
  // This file lies one level above the listed folder Maker/House, exactly where "../outside" would
  // lead if the name were joined to the path unchecked.
  std::ofstream(root / "Maker" / "outside") << "keep";
  Check({{"FileManager().GetFileCount()", "0"},
         {"FileManager().Update()", ""},
         {"FileManager().GetFileCount()", "2"},
         {"FileManager().GetFileNameAtIndex(0)", "a.mrv"},
         {"FileManager().GetFileNameAtIndex(1)", "b.png"},
         {"FileManager().GetFileNameAtIndex(2)", ""},
         {"FileManager().GetFileNameAtIndex(-1)", ""},
         {"FileManager().GetFileNameAtIndex(" NO_VALUE ")", "a.mrv"},
         {"FileManager().DeleteFile('../outside')", ""},
         {"FileManager().DeleteFile('a.mrv')", ""},
         {"FileManager().GetFileCount()", "1"},
         {"FileManager().GetFileNameAtIndex(0)", "b.png"}});
  // The names reach the manager as the page gave them.
  EXPECT_EQ(files->deleted, (std::vector<std::string>{"../outside", "a.mrv"}));
  // The refused delete must leave the outer file alone, and the accepted one must remove just
  // "a.mrv". The disk is checked directly because the list alone would not show a file lost
  // outside the folder.
  EXPECT_TRUE(fs::exists(root / "Maker" / "outside"));
  EXPECT_FALSE(fs::exists(files->Folder() / "a.mrv"));
  EXPECT_TRUE(fs::exists(files->Folder() / "b.png"));
  s.core->SetInstance(Kind::FileManager, nullptr);
}

TEST_F(NetworkFileBindingsTest, LevelDistanceEventAndAnimationTable) { s.RunTable("lod_animation_rows.tsv"); }

TEST_F(NetworkFileBindingsTest, SceneDataTable) { s.RunTable("scene_data_rows.tsv"); }

}  // namespace
