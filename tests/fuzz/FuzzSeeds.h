// The seed inputs of the fuzz targets, made by the builders the tests use
// (the sample scene, written archives, image fixtures, property sets
// written by the writer), so the seeds follow the formats as they change.
// Shared by the seed test and by mrvfuzzseeds, which writes them to disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/CoreImp.h"
#include "core/ArchiveEntry.h"
#include "core/IO.h"
#include "core/Iterator.h"
#include "core/MemoryStream.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/PropertySetImp.h"
#include "core/PropertyWriter.h"
#include "interfaces/BPlanTool.h"
#include "plan/BFloor.h"
#include "plan/BHole.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"
#include "plan/PlanKinds.h"
#include "physics/PhysicsKinds.h"
#include "script/ScriptKinds.h"
#include "platform/Registry.h"
#include "scene/Bitmap.h"
#include "scene/Mesh.h"
#include "scene/NormalArray.h"
#include "tests/scene/BitmapTestSupport.h"
#include "tests/scene/SceneFileSupport.h"

namespace MRV2Test {

/// One seed: the target it is for, a file name, the bytes.
struct FuzzSeed {
  std::string target;
  std::string name;
  Bytes bytes;
  bool refused = false;  // a reader refuses it with its error
  bool either = false;   // accepted or refused by state it does not carry
};

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes FileBytes(const fs::path& path) { return BytesOf(ReadBytes(path)); }

/// The archive file archive with every entry's data stored as it is (a
/// "RAW" piece) in place of packed, so mutations land in the content; the
/// directory keeps its names and order. Empty when it cannot be read.
inline Bytes StoredCopy(MRV2::Core* core, const fs::path& archiveFile) {
  using namespace MRV2;
  const Bytes packed = FileBytes(archiveFile);
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(archiveFile.c_str()) != 0) return {};
  struct Entry {
    std::string name;
    int offset, size;
    std::string content;
  };
  std::vector<Entry> entries;
  Iterator* it = archive->GetEntries(1);
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
    entries.push_back({entry->GetName() ? entry->GetName() : "", entry->GetOffset(), entry->GetSize(), ""});
  }
  archive->ReleaseEntries(&it);
  for (Entry& entry : entries) {
    Stream* stream = archive->OpenEntry(entry.name.c_str());
    if (!stream) return {};
    char buffer[4096];
    for (int got; (got = stream->Read(buffer, sizeof buffer)) > 0;) entry.content.append(buffer, static_cast<size_t>(got));
    archive->CloseReadEntry();
  }
  archive->Close();
  // The directory ends where the first entry's data begins; each record
  // ends with its entry's offset and size, rewritten in place.
  size_t dataStart = packed.size();
  for (const Entry& entry : entries) dataStart = std::min(dataStart, static_cast<size_t>(entry.offset));
  Bytes out(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(dataStart));
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  for (const Entry& entry : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const Bytes piece = Concat({Text("RAW"), Bytes{0}, LittleEndian32(static_cast<uint32_t>(entry.content.size())),
                                BytesOf(entry.content)});
    out.insert(out.end(), piece.begin(), piece.end());
    unsigned char old[8];
    for (int i = 0; i < 4; ++i) {
      old[i] = static_cast<unsigned char>(static_cast<uint32_t>(entry.offset) >> (8 * i));
      old[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(entry.size) >> (8 * i));
    }
    auto at = std::search(out.begin(), out.begin() + static_cast<ptrdiff_t>(dataStart), old, old + 8);
    if (at == out.begin() + static_cast<ptrdiff_t>(dataStart)) return {};
    const size_t where = static_cast<size_t>(at - out.begin());
    put32(out, where, offset);
    put32(out, where + 4, static_cast<uint32_t>(piece.size()));
  }
  return out;
}

/// A plan tool named by the caller's scene: two storeys, each a 6 x 4 room
/// split in two by an inner wall, with a door in the inner wall and a
/// window in the outer one.
inline MRV2::Ref<MRV2::BPlanTool> BuildPlanTool(MRV2::Core* core) {
  using namespace MRV2;
  Ref<BPlanTool> tool = Make<BPlanTool>(core);
  for (int storey = 0; storey < 2; ++storey) {
    Ref<BFloor> floor = Make<BFloor>(core);
    floor->SetPlanTool(tool.get());
    Iterator* floors = tool->GetFloors(IteratorType::Edit);
    floors->Append(floor.get());
    tool->ReleaseFloors(&floors);
    const double corners[6][2] = {{0, 0}, {3, 0}, {6, 0}, {6, 4}, {3, 4}, {0, 4}};
    std::vector<BPoint*> points;
    for (const auto& c : corners) {
      Ref<BPoint> point(KindCastAs<BPoint>(core->Create(Kind::BPoint, 1)));
      point->SetFloor(floor.get());
      point->SetX(c[0]);
      point->SetY(c[1]);
      point->SetZ(storey * 3.0);
      Iterator* list = floor->GetElements(Kind::BPoint, IteratorType::Edit);
      list->Append(point.get());
      floor->ReleaseElements(Kind::BPoint, &list);
      points.push_back(point.get());
    }
    const int walls[7][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 4}};
    for (int w = 0; w < 7; ++w) {
      Ref<BWall> wall = Make<BWall>(core);
      wall->SetFloor(floor.get());
      wall->SetPoint(0, points[walls[w][0]]);
      wall->SetPoint(1, points[walls[w][1]]);
      Iterator* list = floor->GetElements(Kind::BWall, IteratorType::Edit);
      list->Append(wall.get());
      floor->ReleaseElements(Kind::BWall, &list);
      if (w != 6 && w != 2) continue;
      // The inner wall gets a door, the east wall a window.
      Ref<BHole> hole = Make<BHole>(core);
      hole->SetOffset(1.0f);
      hole->SetWidth(w == 6 ? 0.9f : 1.2f);
      hole->SetStartHeight(w == 6 ? 0.0f : 0.9f);
      hole->SetStopHeight(w == 6 ? 2.1f : 2.1f);
      Iterator* holes = wall->GetHoles();
      holes->Append(hole.get());
      wall->ReleaseHoles(&holes);
    }
  }
  return tool;
}

/// The seeds of every target. core has the scene kinds; the script, plan and
/// physics kinds are added.
inline std::vector<FuzzSeed> BuildFuzzSeeds(MRV2::Core* core) {
  using namespace MRV2;
  RegisterScriptKinds(Imp(core)->Creators());
  RegisterPlanKinds(Imp(core)->Creators());
  RegisterPhysicsKinds(Imp(core)->Creators());
  std::vector<FuzzSeed> seeds;
  const fs::path folder = NewFolder("fuzzseeds");

  // Scene files and records: the sample scene, whole and crunched, and an
  // empty graph.
  for (bool crunch : {false, true}) {
    auto scene = Make<SceneGraph>(core);
    BuildSampleScene(core, scene.get(), 4, 4);
    if (crunch) InterfaceOf<Crunch>(scene.get())->CrunchPass(scene.get(), 0);
    const fs::path file = folder / (crunch ? "crunched.mrv" : "sample.mrv");
    scene->SetSaveFileName(file.c_str());
    if (scene->Save() == 0) {
      // Stored, so mutations reach the records; the packed file once.
      const Bytes stored = StoredCopy(core, file);
      seeds.push_back({"scene_file", "stored-" + file.filename().string(), stored});
      seeds.push_back({"archive", "stored-" + file.filename().string(), stored});
      if (!crunch) {
        seeds.push_back({"scene_file", file.filename().string(), FileBytes(file)});
        seeds.push_back({"archive", file.filename().string(), FileBytes(file)});
      }
    }
    auto again = Make<SceneGraph>(core);
    BuildSampleScene(core, again.get(), 2, 3);
    ByteList record = RecordOfScene(core, again.get(), crunch);
    seeds.push_back({"scene_record", crunch ? "crunched.M3D" : "sample.M3D", Bytes(record.begin(), record.end())});
  }
  // A building plan: its record alone, and a scene that holds it.
  {
    Ref<BPlanTool> tool = BuildPlanTool(core);
    auto memory = Make<MemoryStream>(core);
    Stream* stream = InterfaceOf<Stream>(memory.get());
    if (InterfaceOf<IO>(tool.get())->Write(stream, nullptr) == 0) {
      int size = 0;
      stream->GetSize(&size);
      Bytes record(static_cast<size_t>(size));
      stream->Seek(0);
      if (size) stream->Read(record.data(), size);
      seeds.push_back({"plan_record", "two-storeys", record});
    }
    auto scene = Make<SceneGraph>(core);
    BuildSampleScene(core, scene.get(), 2, 2);
    // A walking body on the first mesh, and one element of each kind the
    // sample leaves out, so these scene seeds hold every section.
    {
      Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Read);
      meshes->First();
      auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
      scene->ReleaseList(Kind::Mesh, &meshes);
      Ref<Element> body(core->Create(Kind::Physics, 0));
      if (mesh && body) mesh->SetAttachment(1, body.get());
    }
    for (auto [kind, variant] : {std::pair{Kind::Matrix, 0}, {Kind::Wave, 0}, {Kind::ElementContainer, 0},
                                 {Kind::PositionArray, 0}, {Kind::NormalArray, 0},
                                 {Kind::UVArray, 0}, {Kind::InformationProbe, 0}}) {
      Ref<Element> element(core->Create(kind, variant));
      if (!element) continue;
      Iterator* list = scene->GetList(kind, IteratorType::Edit);
      if (list) list->Append(element.get());
      scene->ReleaseList(kind, &list);
    }
    tool->SetSceneGraph(scene.get());
    Iterator* tools = scene->GetList(Kind::BPlanTool, IteratorType::Edit);
    tools->Append(tool.get());
    scene->ReleaseList(Kind::BPlanTool, &tools);
    const fs::path file = folder / "plan.mrv";
    scene->SetSaveFileName(file.c_str());
    scene->SetCompressionLevel(0);  // arrays and matrices written as they are
    if (scene->Save() == 0) seeds.push_back({"scene_file", "stored-plan.mrv", StoredCopy(core, file)});
    scene->CleanUp();
  }
  {
    auto empty = Make<SceneGraph>(core);
    ByteList record = RecordOfScene(core, empty.get(), false);
    seeds.push_back({"scene_record", "empty.M3D", Bytes(record.begin(), record.end())});
  }

  // Archives: folders, empty and packed entries; one without entries.
  {
    const fs::path file = folder / "entries.mrv";
    WriteArchive(core, file,
                 {{"readme.txt", "hello archive"},
                  {"folder\\deeper\\data.bin", std::string(300, 'x') + "tail"},
                  {"empty", ""},
                  {"Folder\\other.txt", "case"}});
    seeds.push_back({"archive", "entries.mrv", FileBytes(file)});
    const fs::path none = folder / "none.mrv";
    auto archive = Make<Archive>(core);
    archive->SetMode(Archive::Write);
    archive->Open(none.c_str());
    archive->Close();
    seeds.push_back({"archive", "none.mrv", FileBytes(none), true});  // an empty file is no archive
  }

  // Images: PNG of several colour types, JPEG colour and grey, "WAVE" and
  // "WAV2" containers, a BMP file written by a bitmap.
  {
    PngFixture rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.samples = Gradient(3, 2, false);
    seeds.push_back({"images", "rgb.png", MakePng(rgb)});
    PngFixture palette;
    palette.width = 4;
    palette.height = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.transparency = {128};
    palette.samples = {0, 1, 2, 0, 2, 1, 0, 1};
    seeds.push_back({"images", "palette.png", MakePng(palette)});
    PngFixture grey;
    grey.width = 2;
    grey.height = 2;
    grey.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey.depth = 16;
    grey.interlaced = true;
    grey.samples = Bytes(2 * 2 * 4, 0x40);
    seeds.push_back({"images", "grey16.png", MakePng(grey)});

    JpegFixture colour;
    colour.width = 8;
    colour.height = 8;
    colour.samples = DropAlpha(Gradient(8, 8, true));
    const Bytes colourJpeg = MakeJpeg(colour);
    seeds.push_back({"images", "colour.jpg", colourJpeg});
    JpegFixture alpha = colour;
    alpha.components = 1;
    alpha.inSpace = JCS_GRAYSCALE;
    alpha.progressive = true;
    alpha.samples = Bytes(64, 0x80);
    const Bytes alphaJpeg = MakeJpeg(alpha);
    seeds.push_back({"images", "grey.jpg", alphaJpeg});
    seeds.push_back({"images", "wave.bin", Concat({Text("WAVE"), colourJpeg})});
    const uint32_t offset = static_cast<uint32_t>(8 + alphaJpeg.size());
    seeds.push_back({"images", "wav2.bin", Concat({Text("WAV2"), LittleEndian32(offset), alphaJpeg, colourJpeg})});

    auto bitmap = PatternBitmap(core, "pattern", 5, 3, 7, 11);
    const fs::path bmp = folder / "pattern.bmp";
    bitmap->SetFilePath(bmp.c_str());
    if (bitmap->Save(nullptr) == 0) seeds.push_back({"images", "pattern.bmp", FileBytes(bmp)});
  }

  // Property sets: a tree written by the writer, as XML and as a table,
  // and texts in the shapes the readers take.
  {
    auto root = Make<PropertySet>(core);
    root->SetName("page");
    auto add = [&](PropertySet* set, const char* name, auto assign) {
      auto property = Make<Property>(core);
      property->SetName(name);
      assign(property.get());
      AppendProperty(set, property.get());
    };
    for (int row = 0; row < 2; ++row) {
      auto child = Make<PropertySet>(core);
      child->SetName(row ? "second" : "first");
      add(child.get(), "i", [&](Property* p) { p->SetInt(-45 + row); });
      add(child.get(), "f", [](Property* p) { p->SetFloat(1.5f); });
      add(child.get(), "s", [](Property* p) { p->SetString("text & <tags> \"quoted\" caf\xC3\xA9"); });
      add(child.get(), "u", [](Property*) {});
      AppendSet(root.get(), child.get());
    }
    add(root.get(), "width", [](Property* p) { p->SetInt(640); });
    auto writer = Make<PropertyWriter>(core);
    for (const char* name : {"page.xml", "page.csv"}) {
      const fs::path file = folder / name;
      const bool xml = name[5] == 'x';
      if ((xml ? writer->WriteXml(file.c_str(), root.get()) : writer->WriteCsv(file.c_str(), root.get())) == 0)
        seeds.push_back({"property_sets", name, FileBytes(file)});
    }
    seeds.push_back({"property_sets", "cp1252.xml",
                     BytesOf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PropertySet name=\"caf\xE9\">"
                             "<Property name=\"x\" type=\"FLOAT\" value=\"-0.25\"/></PropertySet>\n")});
    seeds.push_back({"property_sets", "quotes.csv", BytesOf("\"a\",'b',c\r\n\"x\",'y',\r\n1,2,3,4\n\nlast")});
  }

  // Page commands, as the script and binding tests write them.
  for (const char* text : {"GetNodeCount()", "Node('*').GetIndex()", "Node(-1).ChildNodes().Range(0, 0)",
                           "Node(-1).Name('Do*').Store('x')", "Load('x').GetName()", "GetSceneCount('mesh',)",
                           "GetSceneCount('Node', 'wall*')", "GetScaledColor(#808080, 0.5)", "Mesh(0).GetName()",
                           "Node(2).Type('Node').Cast('Node').ParentNode(1)", "SceneData().GetIndex()", "1.5e39"})
    seeds.push_back({"script", "command" + std::to_string(seeds.size()), BytesOf(text)});
  // Commands that do not compile.
  for (const char* text : {"Node('it''s')", "Node(", "CreateBackground('sky.png')", "GetSceneCount('mesh')"}) {
    seeds.push_back({"script", "bad" + std::to_string(seeds.size()), BytesOf(text)});
    seeds.back().refused = true;
  }
  // Every command of the binding tests' command tables (the text before
  // the first tab of each row). A row there runs on what the rows before it
  // built, so alone it may be accepted or refused.
  std::vector<fs::path> tables;
  for (const auto& entry : fs::directory_iterator(MRV_SCRIPT_ROWS))
    if (entry.path().extension() == ".tsv") tables.push_back(entry.path());
  std::sort(tables.begin(), tables.end());
  for (const fs::path& table : tables) {
    std::ifstream in(table);
    std::string line;
    for (int row = 0; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::string command = line.substr(0, line.find('\t'));
      if (command.empty()) continue;
      seeds.push_back({"script", table.stem().string() + "-" + std::to_string(row++), BytesOf(command)});
      seeds.back().either = true;
    }
  }

  // Paths and names: the first line is judged and split, the next lines
  // are parts set and appended.
  for (const char* text : {"readme.txt", "sub/deeper/file.txt", "up/escape.txt", "down/../sub/./x", "..\\..\\etc",
                           "beside/x", "top/etc/passwd", "C:\\folder\\name.ext\nD:\nnew\\folder\nfile.txt\nbase\n.bak",
                           "http://host/path/file.mrv\n\n\n\n\n\n\n\n\n.M3D", "/absolute/path", "a:b", ".", "..",
                           // URLs: canonicalised and combined with bases (the second line is one).
                           " HTTP://Host.Example/a/./b/../c d\\e?q=<1>#f ", "https://h:8443", "file:///tmp/x/../y",
                           "file://localhost/p", "file://other/p", "../../up/model.mrv\nhttp://host/pages/deep/page.htm",
                           "//other.host/x\nhttps://host/", "sub/model.mrv?x=1#top\nfile:///pages/index.htm",
                           "javascript:alert(1)\nhttp://host/", "%zz/\x80\x01\nhttp://[::1]:80/p", "mailto:x@y",
                           // Page texts: event names, texts to escape, colours.
                           "app.onLoad", "OnSceneLoad", "$_a.b_9.c", "a..b", ".a", "a.", "OnX('a',-2);",
                           "x');alert(1);//</script>\r\n\xE2\x80\xA8\xE9\\\"", "#102030", "# 1\t2\n3", "#12"})
    seeds.push_back({"paths", "path" + std::to_string(seeds.size()), BytesOf(text)});

  // HTTP answers: whole bodies of each framing and a status, then a short
  // body and a redirect to itself, which the layer refuses.
  const std::string body(2500, 'b');
  struct HttpSeed {
    const char* name;
    std::string answer;
    bool refused;
  } httpSeeds[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + body, false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9C4;x=1\r\n" + body + "\r\n0\r\nX: y\r\n\r\n",
       false},
      {"close", "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + body, false},
      {"not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true},
      {"short", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, true},
      {"redirect-loop", "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", true},
  };
  for (const HttpSeed& seed : httpSeeds) seeds.push_back({"http", seed.name, BytesOf(seed.answer), seed.refused});

  // Upload answers: accepted with 200 only.
  for (const HttpSeed& seed : {HttpSeed{"ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
                               HttpSeed{"ok-chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false},
                               HttpSeed{"server-error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true},
                               HttpSeed{"moved", "HTTP/1.0 302 Found\r\nLocation: /other\r\n\r\n", true}})
    seeds.push_back({"upload", seed.name, BytesOf(seed.answer), seed.refused});

  // A world server's bytes, as the multi-user client's tests send them;
  // the first byte cuts them into pieces of its value + 1 bytes.
  const std::string move = "#PlayerMoveBegin##strName:bob##fX:1.5##fY:0##fZ:-2##fRX:0##fRY:90##fRZ:0##PlayerMoveEnd#";
  struct NetSeed {
    const char* name;
    std::string bytes;
    bool refused;
  } netSeeds[] = {
      {"move", move, false},
      {"create-move-destroy",
       "#CreateNewPlayerBegin##strName:ann##fX:2##fY:0##fZ:0##fRX:0##fRY:0##fRZ:0##CreateNewPlayerEnd#" + move +
           "#DestroyPlayerBegin##strName:ann##DestroyPlayerEnd#",
       false},
      {"chat-and-exit", "#ChatBegin#hi#ChatEnd#" + move + "#Exit#", false},
      {"odd-name", "#DestroyPlayerBegin##strName:x');Evil('#DestroyPlayerEnd##PlayerMoveBegin##fX:1,5##PlayerMoveEnd#",
       false},
      {"end-in-another-case", "#PlayerMoveBegin##strName:bob##playermoveEnd#", true},
  };
  for (const NetSeed& seed : netSeeds)
    for (unsigned char cut : {0, 6, 255})
      seeds.push_back({"net_messages", std::string(seed.name) + "-" + std::to_string(cut),
                       Concat({Bytes{cut}, BytesOf(seed.bytes)}), seed.refused});

  // Registry files written by the registry layer: keys nested and beside,
  // values of each type, the default value.
  {
    namespace R = Platform;
    std::string file;
    if (R::GetRegistryFile(R::HKEY_CURRENT_USER, &file)) {
      std::error_code ec;
      fs::remove(file, ec);
      R::HKEY key{};
      R::RegCreateKey(R::HKEY_CURRENT_USER, "Software\\Marevo\\Player", &key);
      const std::string text = "caf\xC3\xA9 \"quoted\" \\ [x]";
      R::RegSetValueEx(key, "Text", R::REG_SZ, reinterpret_cast<const unsigned char*>(text.c_str()),
                       static_cast<uint32_t>(text.size() + 1));
      const unsigned char number[4] = {0x78, 0x56, 0x34, 0x12};
      R::RegSetValueEx(key, "Number", R::REG_DWORD, number, 4);
      const unsigned char binary[5] = {0, 1, 0xFE, 0xFF, '='};
      R::RegSetValueEx(key, "Binary", R::REG_BINARY, binary, 5);
      R::RegSetValueEx(key, "", R::REG_SZ, reinterpret_cast<const unsigned char*>("default"), 8);
      R::RegCloseKey(key);
      R::RegCreateKey(R::HKEY_CURRENT_USER, "Software\\Classes\\.mrv", &key);
      R::RegSetValue(key, nullptr, R::REG_SZ, "Marevo.Scene", 12);
      R::RegCloseKey(key);
      seeds.push_back({"registry", "written.reg", FileBytes(file)});
      fs::remove(file, ec);
    }
    seeds.push_back({"registry", "damaged.reg", BytesOf("not a registry at all\n[Software\\Marevo]\n\"Good\"=\"no\"\n"), true});
  }
  return seeds;
}

}  // namespace MRV2Test
