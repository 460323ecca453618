// A page's memory total: a load takes all that is left of it as its cap,
// settles to what it took, and gives that back when its file goes, also
// once the page that made the total let go of it; an image takes its bytes.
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

// An image whose size is known beforehand takes exactly its bytes, or
// nothing when they are not left: the total is untouched, and a load that
// starts meanwhile still gets all that is left.
TEST(PageMemory, AnImageTakesExactlyItsBytesOrNothing) {
  auto page = std::make_shared<PageMemory>(1000);
  PageMemory::Charge first = PageMemory::Reserve(page, 600);
  EXPECT_EQ(first.Bytes(), 600);
  EXPECT_EQ(page->Taken(), 600);
  EXPECT_EQ(page->Peak(), 600);
  PageMemory::Charge refused = PageMemory::Reserve(page, 401);
  EXPECT_EQ(refused.Bytes(), 0);
  EXPECT_EQ(page->Taken(), 600);
  {
    PageMemory::Charge load = PageMemory::ReserveLeft(page);
    EXPECT_EQ(load.Bytes(), 400);
    EXPECT_EQ(PageMemory::Reserve(page, 1).Bytes(), 0) << "nothing left while the load runs";
  }
  PageMemory::Charge rest = PageMemory::Reserve(page, 400);
  EXPECT_EQ(rest.Bytes(), 400);
  EXPECT_EQ(page->Peak(), 1000);
  rest.Release();
  first.Release();
  EXPECT_EQ(page->Taken(), 0);
  for (int64_t bytes : {int64_t{0}, int64_t{-5}, int64_t{1001}}) {
    EXPECT_EQ(PageMemory::Reserve(page, bytes).Bytes(), 0) << bytes;
    EXPECT_EQ(page->Taken(), 0) << bytes;
  }
  EXPECT_EQ(PageMemory::Reserve(nullptr, 10).Bytes(), 0);
}
