// The memory that the files a page loads besides its own scene take
// together: the files of its levels of detail and of its nodes' external
// content, however many names they come under. Each such load may take
// what is left of the page's total (about one load's memory,
// LoadLimits::kLoadBytes) as its cap, and what it took (its load budget's
// weighted bytes) stays charged while its file is kept; the charge goes
// back when the file goes. The images a page has the engine decode from
// their own files are charged their pixel bytes, known from the image's
// header, before they are decoded, for as long as their pixels are kept.
// Levels and images load on the engine thread and external content on the
// download worker, so the total is kept with atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/LoadLimits.h"

namespace MRV2 {

/// A page's memory total. Any thread.
class PageMemory {
public:
  /// What one load holds of a total: all that was left of it while the
  /// load runs, what the load took once settled. Given back when it goes
  /// (or when Release is called). Moves, never copies; one thread at a
  /// time.
  class Charge {
  public:
    Charge() = default;
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { Release(); }

    /// The bytes held: before Settle the load's cap.
    int64_t Bytes() const { return mBytes; }
    /// Keeps bytes of what is held (less when it held less; nothing for a
    /// negative count) and gives the rest back.
    void Settle(int64_t bytes);
    /// Gives everything held back.
    void Release();

  private:
    friend class PageMemory;
    Charge(std::shared_ptr<PageMemory> page, int64_t bytes) : mPage(std::move(page)), mBytes(bytes) {}

    std::shared_ptr<PageMemory> mPage;
    int64_t mBytes = 0;
  };

  explicit PageMemory(int64_t total = LoadLimits::kLoadBytes) : mTotal(total > 0 ? total : 0) {}
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  /// Takes all that is left of page's total for one load about to start:
  /// the charge's Bytes are that load's cap (0 when nothing is left). An
  /// empty charge for a null page.
  static Charge ReserveLeft(const std::shared_ptr<PageMemory>& page);
  /// Takes exactly bytes of page's total for something about to be made
  /// whose size is known beforehand (an image's pixels): a charge holding
  /// bytes when that much is left, else an empty one (Bytes 0), the total
  /// untouched. An empty charge for a null page or a count below 1.
  static Charge Reserve(const std::shared_ptr<PageMemory>& page, int64_t bytes);

  /// The total.
  int64_t Total() const { return mTotal; }
  /// What the charges hold now: the files kept, and all that was left for
  /// a load that runs.
  int64_t Taken() const { return mTaken.load(std::memory_order_acquire); }
  /// The most the files and images kept held at once: what was taken each
  /// time a load settled its charge or an image's bytes were reserved.
  int64_t Peak() const { return mPeak.load(std::memory_order_acquire); }

private:
  void GiveBack(int64_t bytes);
  void NotePeak();

  const int64_t mTotal;
  std::atomic<int64_t> mTaken{0};
  std::atomic<int64_t> mPeak{0};
};

}  // namespace MRV2
