// A fixed-size table of a chart (256 channels, 1001 measures) that holds only
// the blocks of entries that were written: the song list keeps a chart header
// for every chart file, and a header uses few of its entries. An entry read
// and never written has the table's default value.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "play/chart/BmsBar.h"

template <class T, int N, int Block, const T& (*Default)()>
class ChartTable {
 public:
  ChartTable() = default;
  ChartTable(const ChartTable& other) { *this = other; }
  ChartTable& operator=(const ChartTable& other) {
    if (this == &other) return *this;
    for (int b = 0; b < kBlocks; ++b) {
      if (!other.blocks_[b]) {
        blocks_[b].reset();
        continue;
      }
      if (!blocks_[b]) blocks_[b].reset(new T[Block]);
      for (int i = 0; i < Block; ++i) blocks_[b][i] = other.blocks_[b][i];
    }
    return *this;
  }

  // Reading leaves the table as it is.
  const T& operator[](int i) const {
    const T* block = blocks_[i / Block].get();
    return block ? block[i % Block] : Default();
  }
  // Writing makes the entry's block (all of it at the default) when it has none.
  T& operator[](int i) {
    std::unique_ptr<T[]>& block = blocks_[i / Block];
    if (!block) {
      block.reset(new T[Block]);
      for (int k = 0; k < Block; ++k) block[k] = Default();
    }
    return block[i % Block];
  }

  // Every entry back to the default, the blocks let go. `release` sees each
  // held entry first.
  template <class Fn>
  void Reset(Fn release) {
    for (std::unique_ptr<T[]>& block : blocks_) {
      if (!block) continue;
      for (int k = 0; k < Block; ++k) release(block[k]);
      block.reset();
    }
  }
  void Reset() {
    for (std::unique_ptr<T[]>& block : blocks_) block.reset();
  }

  static constexpr int size() { return N; }

  // All N entries in order; through a non-const table every block gets made.
  template <class Table, class Ref>
  class Iterator {
   public:
    Iterator(Table* table, int i) : table_(table), i_(i) {}
    Ref operator*() const { return (*table_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    Table* table_;
    int i_;
  };
  Iterator<ChartTable, T&> begin() { return {this, 0}; }
  Iterator<ChartTable, T&> end() { return {this, N}; }
  Iterator<const ChartTable, const T&> begin() const { return {this, 0}; }
  Iterator<const ChartTable, const T&> end() const { return {this, N}; }

 private:
  static constexpr int kBlocks = (N + Block - 1) / Block;
  std::unique_ptr<T[]> blocks_[kBlocks];
};

// The bar table: the measure scales the header sets, laid out into start ticks
// and lengths when a measure is first looked at (the song list never looks).
// The layout is planned with the header, so the total is known at once.
template <int N, int TicksPerMeasure, const BmsBar& (*Default)()>
class ChartBarTable {
 public:
  const BmsBar& operator[](int i) const {
    LayOut();
    return std::as_const(table_)[i];
  }
  BmsBar& operator[](int i) {
    LayOut();
    return table_[i];
  }
  // The scale of a measure as the header sets it, before the layout.
  void SetScale(int i, float scale) { table_[i].scale = scale; }
  void Reset() {
    table_.Reset();
    planned_ = -1;
  }

  // Plans measures 0..last (laid out when first looked at) and gives their
  // ticks in all; `refused` sees each scale that is set back to 1.0.
  // Every tick must stay inside 32 bits, with room for each later measure at
  // the length it is sure to get: its own up to a whole measure, a whole
  // measure beyond that (what a length refused here falls back to).
  template <class Fn>
  int64_t Plan(int last, Fn refused) {
    planned_ = -1;
    const int64_t total = Walk<false>(last, refused);
    planned_ = last;
    return total;
  }

 private:
  static constexpr float kTicks = static_cast<float>(TicksPerMeasure);

  void LayOut() const {
    if (planned_ < 0) return;
    const int last = planned_;
    planned_ = -1;
    Walk<true>(last, [](float) {});
  }

  template <bool kStore, class Fn>
  int64_t Walk(int last, Fn refused) const {
    auto scaleOf = [this](int i) { return std::as_const(table_)[i].scale; };
    auto sureLength = [&scaleOf](int i) {  // single precision, as the table keeps it
      return static_cast<int64_t>(
          std::min(static_cast<double>(scaleOf(i) * kTicks), double{TicksPerMeasure}));
    };
    int64_t later = 0;
    for (int i = 1; i <= last; ++i) later += sureLength(i);
    int64_t sum = 0;
    for (int i = 0; i <= last; ++i) {
      if (i > 0) later -= sureLength(i);
      float scale = scaleOf(i);
      const int64_t room = std::numeric_limits<int32_t>::max() - sum - later;
      if (!(static_cast<double>(scale * kTicks) <= static_cast<double>(room))) {
        refused(scale);
        scale = 1.0f;
      }
      const int32_t length = static_cast<int32_t>(scale * kTicks);
      if constexpr (kStore) table_[i] = BmsBar{scale, static_cast<int32_t>(sum), length};
      sum += length;
    }
    return sum;
  }

  mutable ChartTable<BmsBar, N, 32, Default> table_;
  mutable int planned_ = -1;  // measures 0..planned_ still to be laid out
};
