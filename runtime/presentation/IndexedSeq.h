// A sequence that takes an element at any position, and finds one by position, in logarithmic
// time: the picture list keeps its pictures in one, so that a game showing many pictures in any
// order of their numbers costs n log n and not n squared. Elements are held one by one, so an
// element keeps its address while others come and go. Internally: runs of at most kRunMax element
// pointers, never empty, with a Fenwick tree over the runs' lengths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class IndexedSeq {
  using Run = std::vector<std::unique_ptr<T>>;

 public:
  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using Seq = std::conditional_t<Const, const IndexedSeq, IndexedSeq>;

    Iter() = default;
    Iter(Seq* seq, size_t run, size_t at) : seq_(seq), run_(run), at_(at) {}
    reference operator*() const { return *seq_->runs_[run_][at_]; }
    pointer operator->() const { return seq_->runs_[run_][at_].get(); }
    Iter& operator++() {
      if (++at_ == seq_->runs_[run_].size()) {
        ++run_;
        at_ = 0;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    bool operator==(const Iter& o) const { return run_ == o.run_ && at_ == o.at_; }
    bool operator!=(const Iter& o) const { return !(*this == o); }

   private:
    Seq* seq_ = nullptr;
    size_t run_ = 0, at_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  IndexedSeq() = default;
  IndexedSeq(const IndexedSeq& o) {
    for (const T& v : o) push_back(v);
  }
  IndexedSeq(IndexedSeq&& o) noexcept
      : runs_(std::move(o.runs_)), tree_(std::move(o.tree_)), size_(std::exchange(o.size_, 0)) {
    o.runs_.clear();
    o.tree_.clear();
  }
  IndexedSeq& operator=(const IndexedSeq& o) {
    if (this != &o) *this = IndexedSeq(o);
    return *this;
  }
  IndexedSeq& operator=(IndexedSeq&& o) noexcept {
    if (this == &o) return *this;
    runs_ = std::move(o.runs_);
    tree_ = std::move(o.tree_);
    size_ = std::exchange(o.size_, 0);
    o.runs_.clear();
    o.tree_.clear();
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return iterator(this, 0, 0); }
  iterator end() { return iterator(this, runs_.size(), 0); }
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size(), 0); }

  // An iterator at position i (the end when past it).
  iterator At(size_t i) {
    if (i >= size_) return end();
    const auto [run, at] = Locate(i);
    return iterator(this, run, at);
  }

  T& operator[](size_t i) {
    const auto [run, at] = Locate(i);
    return *runs_[run][at];
  }
  const T& operator[](size_t i) const {
    const auto [run, at] = Locate(i);
    return *runs_[run][at];
  }
  T& front() { return *runs_.front().front(); }
  T& back() { return *runs_.back().back(); }
  const T& back() const { return *runs_.back().back(); }

  // Puts value at position `at` (the end when past it); the element is the one returned.
  T& insert(size_t at, T value) {
    auto made = std::make_unique<T>(std::move(value));
    T& element = *made;
    if (at >= size_ && (runs_.empty() || runs_.back().size() >= kRunMax)) {
      // Appending past a full last run starts a new one, so that a list built in order fills
      // its runs.
      runs_.emplace_back();
      runs_.back().push_back(std::move(made));
      ++size_;
      RebuildTree();
      return element;
    }
    auto [run, k] = at >= size_ ? std::pair<size_t, size_t>(runs_.size() - 1, runs_.back().size()) : Locate(at);
    if (runs_[run].size() < kRunMax) {
      runs_[run].insert(runs_[run].begin() + static_cast<std::ptrdiff_t>(k), std::move(made));
      ++size_;
      for (size_t i = run + 1; i <= runs_.size(); i += i & (~i + 1)) ++tree_[i - 1];
      return element;
    }
    constexpr size_t half = kRunMax / 2;
    Run tail(std::make_move_iterator(runs_[run].begin() + half), std::make_move_iterator(runs_[run].end()));
    runs_[run].resize(half);
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(tail));
    if (k > half) {
      ++run;
      k -= half;
    }
    runs_[run].insert(runs_[run].begin() + static_cast<std::ptrdiff_t>(k), std::move(made));
    ++size_;
    RebuildTree();
    return element;
  }
  void push_back(T value) { insert(size_, std::move(value)); }
  void pop_back() {
    runs_.back().pop_back();
    --size_;
    // The tree's last entry is the only one that covers the last run.
    if (runs_.back().empty()) {
      runs_.pop_back();
      tree_.pop_back();
    } else {
      --tree_.back();
    }
  }
  void resize(size_t n) {
    while (size_ > n) pop_back();
    while (size_ < n) push_back(T());
  }
  void clear() {
    runs_.clear();
    tree_.clear();
    size_ = 0;
  }
  void shrink_to_fit() {
    runs_.shrink_to_fit();
    tree_.shrink_to_fit();
  }

  // Removes the elements that `pred` holds for, the others keeping their order; the count
  // removed.
  template <typename Pred>
  size_t erase_if(Pred pred) {
    size_t removed = 0;
    for (Run& run : runs_) {
      const auto gone =
          std::remove_if(run.begin(), run.end(), [&](const std::unique_ptr<T>& p) { return pred(*p); });
      removed += static_cast<size_t>(run.end() - gone);
      run.erase(gone, run.end());
    }
    if (removed == 0) return 0;
    // Packed again into half-full runs: their number stays in proportion to the elements.
    std::vector<Run> packed;
    for (Run& run : runs_)
      for (std::unique_ptr<T>& p : run) {
        if (packed.empty() || packed.back().size() >= kRunMax / 2) packed.emplace_back();
        packed.back().push_back(std::move(p));
      }
    runs_ = std::move(packed);
    size_ -= removed;
    RebuildTree();
    return removed;
  }

  // The first position whose element `pred` does not hold for, in a sequence where it holds for
  // a first part and then no more (a sorted list and "below a key"); the size when it holds for
  // all.
  template <typename Pred>
  size_t PartitionPoint(Pred pred) const {
    const auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) { return pred(*r.back()); });
    if (run == runs_.end()) return size_;
    const auto at = std::partition_point(run->begin(), run->end(), [&](const std::unique_ptr<T>& p) { return pred(*p); });
    return Prefix(static_cast<size_t>(run - runs_.begin())) + static_cast<size_t>(at - run->begin());
  }

 private:
  static constexpr size_t kRunMax = 512;

  // The run and the place in it of position i (below the size).
  std::pair<size_t, size_t> Locate(size_t i) const {
    size_t run = 0, rest = i;
    size_t step = 1;
    while (step * 2 <= runs_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      const size_t next = run + step;
      if (next <= runs_.size() && tree_[next - 1] <= rest) {
        run = next;
        rest -= tree_[next - 1];
      }
    }
    return {run, rest};
  }
  // The elements of the runs before `run`.
  size_t Prefix(size_t run) const {
    size_t sum = 0;
    for (size_t i = run; i > 0; i -= i & (~i + 1)) sum += tree_[i - 1];
    return sum;
  }
  void RebuildTree() {
    tree_.assign(runs_.size(), 0);
    for (size_t i = 1; i <= runs_.size(); ++i) {
      tree_[i - 1] += runs_[i - 1].size();
      const size_t up = i + (i & (~i + 1));
      if (up <= runs_.size()) tree_[up - 1] += tree_[i - 1];
    }
  }

  std::vector<Run> runs_;
  std::vector<size_t> tree_;  // Fenwick tree: entry i - 1 sums the runs (i - lowbit(i), i]
  size_t size_ = 0;
};
