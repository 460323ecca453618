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

#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/PropertySetImp.h"
#include "core/PropertyWriter.h"
#include "scene/Bitmap.h"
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

/// The seeds of every target. core has the scene kinds.
inline std::vector<FuzzSeed> BuildFuzzSeeds(MRV2::Core* core) {
  using namespace MRV2;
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
      seeds.push_back({"scene_file", file.filename().string(), FileBytes(file)});
      seeds.push_back({"archive", file.filename().string(), FileBytes(file)});
    }
    auto again = Make<SceneGraph>(core);
    BuildSampleScene(core, again.get(), 2, 3);
    ByteList record = RecordOfScene(core, again.get(), crunch);
    seeds.push_back({"scene_record", crunch ? "crunched.M3D" : "sample.M3D", Bytes(record.begin(), record.end())});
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
                           "javascript:alert(1)\nhttp://host/", "%zz/\x80\x01\nhttp://[::1]:80/p", "mailto:x@y"})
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
      {"not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false},
      {"short", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, true},
      {"redirect-loop", "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", true},
  };
  for (const HttpSeed& seed : httpSeeds) seeds.push_back({"http", seed.name, BytesOf(seed.answer), seed.refused});
  return seeds;
}

}  // namespace MRV2Test
