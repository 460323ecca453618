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
