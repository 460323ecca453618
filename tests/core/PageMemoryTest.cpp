// A page's memory total: a load takes all that is left of it as its cap,
// settles to what it took, and gives that back when its file goes, also
// once the page that made the total let go of it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/LoadLimits.h"
#include "core/PageMemory.h"

using namespace MRV2;

TEST(PageMemory, ALoadTakesWhatIsLeftKeepsWhatItTookAndGivesItBack) {
  auto page = std::make_shared<PageMemory>();
  EXPECT_EQ(page->Total(), LoadLimits::kLoadBytes);
  const int64_t total = page->Total();

  PageMemory::Charge first = PageMemory::ReserveLeft(page);
  EXPECT_EQ(first.Bytes(), total);
  EXPECT_EQ(page->Taken(), total);
  // While a load runs, nothing is left for another.
  EXPECT_EQ(PageMemory::ReserveLeft(page).Bytes(), 0);
  first.Settle(600);
  EXPECT_EQ(first.Bytes(), 600);
  EXPECT_EQ(page->Taken(), 600);
  EXPECT_EQ(page->Peak(), 600);

  PageMemory::Charge second = PageMemory::ReserveLeft(page);
  EXPECT_EQ(second.Bytes(), total - 600);
  // Settling never takes more than was held, nor less than nothing.
  second.Settle(total);
  EXPECT_EQ(second.Bytes(), total - 600);
  EXPECT_EQ(page->Peak(), total);
  second.Settle(-5);
  EXPECT_EQ(second.Bytes(), 0);
  EXPECT_EQ(page->Taken(), 600);

  // A charge moves with its file; the one it replaces goes back.
  PageMemory::Charge kept = std::move(first);
  EXPECT_EQ(first.Bytes(), 0);
  EXPECT_EQ(kept.Bytes(), 600);
  EXPECT_EQ(page->Taken(), 600);
  PageMemory::Charge other = PageMemory::ReserveLeft(page);
  other.Settle(100);
  kept = std::move(other);
  EXPECT_EQ(kept.Bytes(), 100);
  EXPECT_EQ(page->Taken(), 100);
  {
    PageMemory::Charge dropped = PageMemory::ReserveLeft(page);
    EXPECT_EQ(page->Taken(), total);
  }
  EXPECT_EQ(page->Taken(), 100);
  kept.Release();
  EXPECT_EQ(page->Taken(), 0);
  EXPECT_EQ(page->Peak(), total);

  // Without a page a load holds nothing.
  PageMemory::Charge none = PageMemory::ReserveLeft(nullptr);
  EXPECT_EQ(none.Bytes(), 0);
  none.Settle(10);
  EXPECT_EQ(none.Bytes(), 0);
}

TEST(PageMemory, AChargeOutlivesThePagesOwnReference) {
  auto page = std::make_shared<PageMemory>(1000);
  PageMemory::Charge charge = PageMemory::ReserveLeft(page);
  charge.Settle(400);
  const std::weak_ptr<PageMemory> watch = page;
  page.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(watch.lock()->Taken(), 400);
  charge.Release();
  EXPECT_TRUE(watch.expired());
}
