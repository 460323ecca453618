// Every seed of the fuzz targets and every input that once broke a parser
// (kept under tests/fuzz/TARGET/) runs through the fuzz entry functions,
// so the normal sanitizer build checks them without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSeeds.h"

using namespace MRV2Test;

namespace {

const MRV2Fuzz::FuzzTarget& TargetNamed(const std::string& name) {
  const MRV2Fuzz::FuzzTarget* target = MRV2Fuzz::FindFuzzTarget(name.c_str());
  if (!target) ADD_FAILURE() << "no fuzz target " << name;
  return target ? *target : MRV2Fuzz::kFuzzTargets[0];
}

}  // namespace

TEST(FuzzInputs, EverySeedRunsAndTheWellFormedOnesAreAccepted) {
  SceneCore core;
  LiveElements live;
  std::set<std::string> seeded;
  for (const FuzzSeed& seed : BuildFuzzSeeds(core.get())) {
    seeded.insert(seed.target);
    const int result = TargetNamed(seed.target).run(seed.bytes.data(), seed.bytes.size());
    // Seeds are made by the writers, so every reader takes them; path
    // texts are judged, not accepted or refused as a whole.
    if (!seed.either) EXPECT_EQ(result, seed.refused ? 1 : 0) << seed.target << "/" << seed.name;
  }
  for (int i = 0; i < MRV2Fuzz::kFuzzTargetCount; ++i)
    EXPECT_TRUE(seeded.count(MRV2Fuzz::kFuzzTargets[i].name)) << "no seeds for " << MRV2Fuzz::kFuzzTargets[i].name;
  EXPECT_EQ(live.Delta(), 0);
}

// Mutations reach a section's records only when some seed holds it: the
// records of the scene_file seeds together hold every section the scene
// writer makes (ids 1 to 37), short-form normals (27) aside: no builder
// here makes a scene the writer keeps them in.
TEST(FuzzInputs, SceneSeedsHoldEverySection) {
  SceneCore core;
  const fs::path folder = NewFolder("fuzz-sections");
  std::set<int> held;
  for (const FuzzSeed& seed : BuildFuzzSeeds(core.get())) {
    if (seed.target != "scene_file") continue;
    const fs::path file = folder / seed.name;
    WriteBytes(file, std::string(seed.bytes.begin(), seed.bytes.end()));
    auto archive = Make<MRV2::Archive>(core.get());
    archive->SetMode(MRV2::Archive::Read);
    ASSERT_EQ(archive->Open(file.c_str()), 0) << seed.name;
    std::vector<std::string> records;
    MRV2::Iterator* it = archive->GetEntries(1);
    for (it->First(); !it->IsEnd(); it->Next()) {
      const char* name = MRV2::KindCastAs<MRV2::ArchiveEntry>(static_cast<MRV2::Element*>(it->GetCurrent()))->GetName();
      if (name && std::string(name).ends_with(".M3D")) records.emplace_back(name);
    }
    archive->ReleaseEntries(&it);
    for (const std::string& name : records) {
      MRV2::Stream* stream = archive->OpenEntry(name.c_str());
      ASSERT_NE(stream, nullptr) << seed.name << "/" << name;
      ByteList record;
      unsigned char buffer[4096];
      for (int got; (got = stream->Read(buffer, sizeof buffer)) > 0;) record.insert(record.end(), buffer, buffer + got);
      archive->CloseReadEntry();
      for (auto [id, count] : SectionsOf(record))
        if (count) held.insert(id);
    }
    archive->Close();
  }
  for (int id = 1; id <= 37; ++id)
    if (id != 27) EXPECT_TRUE(held.count(id)) << "no scene_file seed holds section " << id;
}

TEST(FuzzInputs, KeptInputsRunWithoutAFault) {
  SceneCore core;
  LiveElements live;
  const fs::path kept(MRV_FUZZ_INPUTS);
  int count = 0;
  for (const auto& folder : fs::directory_iterator(kept)) {
    if (!folder.is_directory()) continue;
    const MRV2Fuzz::FuzzTarget& target = TargetNamed(folder.path().filename().string());
    for (const auto& file : fs::directory_iterator(folder.path())) {
      const Bytes bytes = FileBytes(file.path());
      SCOPED_TRACE(file.path().string());
      target.run(bytes.data(), bytes.size());  // refused or accepted, never a fault
      ++count;
    }
  }
  EXPECT_GT(count, 0) << "no kept inputs below " << kept;
  EXPECT_EQ(live.Delta(), 0);
}
