// A sequence that takes an element at any position, and finds one by position, in logarithmic
// time: the picture list keeps its pictures in one, so that a game showing many pictures in any
// order of their numbers costs n log n and not n squared. Elements are held one by one, so an
// element keeps its address while others come and go. It also finds elements by a key (a
// picture's number) whatever the order of the keys: the list need not be sorted, as copies leave
// a replaced picture beside its replacement. Internally: runs of at most kRunMax element
// pointers, never empty, with a Fenwick tree over the runs' lengths, and a tree over the runs
// holding the largest and the smallest key of each node's runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The key an element is found by: the element itself, or a field of it where specialised.
template <typename T>
struct SeqKey {
  static T Of(const T& v) { return v; }
};

template <typename T>
class IndexedSeq {
  using Run = std::vector<std::unique_ptr<T>>;

 public:
  using Key = decltype(SeqKey<T>::Of(std::declval<const T&>()));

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
  IndexedSeq(IndexedSeq&& o) noexcept { *this = std::move(o); }
  IndexedSeq& operator=(const IndexedSeq& o) {
    if (this != &o) *this = IndexedSeq(o);
    return *this;
  }
  IndexedSeq& operator=(IndexedSeq&& o) noexcept {
    if (this == &o) return *this;
    runs_ = std::move(o.runs_);
    tree_ = std::move(o.tree_);
    size_ = std::exchange(o.size_, 0);
    keyed_ = std::move(o.keyed_);
    staleRuns_ = std::move(o.staleRuns_);
    reshaped_ = true;
    o.clear();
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
  T& insert(size_t at, T value) { return Place(at, std::make_unique<T>(std::move(value))); }
  void push_back(T value) { insert(size_, std::move(value)); }
  void pop_back() {
    runs_.back().pop_back();
    --size_;
    // The tree's last entry is the only one that covers the last run.
    if (runs_.back().empty()) {
      runs_.pop_back();
      tree_.pop_back();
      keyed_.pop_back();
      reshaped_ = true;
    } else {
      --tree_.back();
      MarkWhole(runs_.size() - 1);
    }
  }
  void resize(size_t n) {
    while (size_ > n) pop_back();
    while (size_ < n) Place(size_, std::make_unique<T>());
  }
  void clear() {
    runs_.clear();
    tree_.clear();
    size_ = 0;
    keyed_.clear();
    staleRuns_.clear();
    reshaped_ = true;
  }
  void shrink_to_fit() {
    runs_.shrink_to_fit();
    tree_.shrink_to_fit();
    keyed_.shrink_to_fit();
    staleRuns_.shrink_to_fit();
  }

  // Removes the elements that `pred` holds for, the others keeping their order; the count
  // removed. Never short of memory: the removal itself takes none, and the packing that follows
  // is left out when it cannot have its runs.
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
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [](const Run& run) { return run.empty(); }), runs_.end());
    size_ -= removed;
    try {
      Pack();
    } catch (const std::bad_alloc&) {
    }
    // No more runs than before: the tables have their room.
    RebuildTree();
    keyed_.assign(runs_.size(), RunKeys());
    staleRuns_.clear();
    reshaped_ = true;
    return removed;
  }

  // The first position at or after `from` whose key is not below `key`, whatever the order of the
  // keys; the size when there is none.
  size_t FirstNotBelow(size_t from, Key key) const {
    if (from >= size_) return size_;
    Refresh();
    auto [run, at] = Locate(from);
    for (;;) {
      const std::vector<Key>& keys = keyed_[run].keys;
      const auto found = std::find_if(keys.begin() + static_cast<std::ptrdiff_t>(at), keys.end(),
                                      [key](Key k) { return !(k < key); });
      if (found != keys.end()) return Prefix(run) + static_cast<size_t>(found - keys.begin());
      run = NextRun(run + 1, key, Highest());
      if (run == kNone) return size_;
      at = 0;
    }
  }

  // Calls `each` on every element at or after `from` whose key lies in [low, high], in order.
  // Runs whose keys all lie outside are passed over whole. `each` must not change a key.
  template <typename Each>
  void ForEachInRange(size_t from, Key low, Key high, Each each) {
    if (from >= size_ || high < low) return;
    Refresh();
    auto [run, at] = Locate(from);
    for (;;) {
      const std::vector<Key>& keys = keyed_[run].keys;
      for (size_t i = at; i < keys.size(); ++i)
        if (!(keys[i] < low) && !(high < keys[i])) each(*runs_[run][i]);
      run = NextRun(run + 1, low, high);
      if (run == kNone) return;
      at = 0;
    }
  }

 private:
  static constexpr size_t kRunMax = 512;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The keys of one run as its elements held them when last read, with their least and largest.
  // Inserts alone leave the keys before the first place they touched as they were.
  struct RunKeys {
    std::vector<Key> keys;
    Key low{}, high{};
    bool stale = true;
    bool whole = true;  // read every key again, not only from `from` on
    size_t from = 0;
  };

  static Key Lowest() { return std::numeric_limits<Key>::lowest(); }
  static Key Highest() { return std::numeric_limits<Key>::max(); }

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

  // Puts the element made at position `at` (the end when past it). What the edit needs is taken
  // before anything moves: memory short leaves the sequence as it was.
  T& Place(size_t at, std::unique_ptr<T> made) {
    T& element = *made;
    if (at >= size_ && (runs_.empty() || runs_.back().size() >= kRunMax)) {
      // Appending past a full last run starts a new one, so that a list built in order fills
      // its runs.
      Run fresh;
      fresh.push_back(std::move(made));
      GrowRuns();
      runs_.push_back(std::move(fresh));
      keyed_.emplace_back();
      reshaped_ = true;
      ++size_;
      RebuildTree();
      return element;
    }
    auto [run, k] = at >= size_ ? std::pair<size_t, size_t>(runs_.size() - 1, runs_.back().size()) : Locate(at);
    if (runs_[run].size() < kRunMax) {
      RoomForOne(staleRuns_);
      runs_[run].insert(runs_[run].begin() + static_cast<std::ptrdiff_t>(k), std::move(made));
      MarkStale(run, k);
      ++size_;
      for (size_t i = run + 1; i <= runs_.size(); i += i & (~i + 1)) ++tree_[i - 1];
      return element;
    }
    constexpr size_t half = kRunMax / 2;
    Run tail;
    tail.reserve(kRunMax);
    GrowRuns();
    tail.assign(std::make_move_iterator(runs_[run].begin() + half), std::make_move_iterator(runs_[run].end()));
    runs_[run].resize(half);
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(tail));
    keyed_.insert(keyed_.begin() + static_cast<std::ptrdiff_t>(run) + 1, RunKeys());
    keyed_[run].stale = keyed_[run].whole = true;
    reshaped_ = true;
    if (k > half) {
      ++run;
      k -= half;
    }
    // Both halves keep room for a whole run: the insert moves pointers only.
    runs_[run].insert(runs_[run].begin() + static_cast<std::ptrdiff_t>(k), std::move(made));
    ++size_;
    RebuildTree();
    return element;
  }
  // The elements packed again into half-full runs: their number stays in proportion to the
  // elements. What it needs is taken before an element moves.
  void Pack() {
    constexpr size_t kPacked = kRunMax / 2;
    const size_t count = (size_ + kPacked - 1) / kPacked;
    std::vector<Run> packed(count);
    for (Run& run : packed) run.reserve(kPacked);
    tree_.reserve(count);
    keyed_.reserve(count);
    size_t filled = 0;
    for (Run& run : runs_)
      for (std::unique_ptr<T>& p : run) {
        if (packed[filled].size() >= kPacked) ++filled;
        packed[filled].push_back(std::move(p));
      }
    runs_ = std::move(packed);
  }
  // Room for one run more in every table that follows the runs.
  void GrowRuns() {
    RoomForOne(runs_);
    RoomForOne(keyed_);
    RoomForOne(tree_);
  }
  template <typename V>
  static void RoomForOne(V& v) {
    if (v.size() == v.capacity()) v.reserve(std::max<size_t>(8, 2 * v.capacity()));
  }

  // An element's key may still be set after its insertion (a copy is numbered once in place), so
  // the keys of the runs an edit touched are read again at the next search, not at the edit.
  void MarkStale(size_t run, size_t from) {
    RunKeys& r = keyed_[run];
    if (r.stale) {
      r.from = std::min(r.from, from);
      return;
    }
    r.stale = true;
    r.whole = false;
    r.from = from;
    staleRuns_.push_back(run);
  }
  void MarkWhole(size_t run) {
    MarkStale(run, 0);
    keyed_[run].whole = true;
  }
  // Reads the keys from the first place touched on; the least and largest stay bounds of the
  // keys before it, which inserts only moved.
  void ReadKeys(size_t run) const {
    RunKeys& r = keyed_[run];
    const Run& elements = runs_[run];
    const size_t from = r.whole ? 0 : std::min(r.from, elements.size());
    r.keys.resize(elements.size());
    for (size_t i = from; i < elements.size(); ++i) r.keys[i] = SeqKey<T>::Of(*elements[i]);
    if (from < elements.size()) {
      const auto [low, high] = std::minmax_element(r.keys.begin() + static_cast<std::ptrdiff_t>(from), r.keys.end());
      r.low = r.whole ? *low : std::min(r.low, *low);
      r.high = r.whole ? *high : std::max(r.high, *high);
    }
    r.stale = r.whole = false;
  }
  void Refresh() const {
    if (reshaped_) {
      for (size_t run = 0; run < runs_.size(); ++run)
        if (keyed_[run].stale) ReadKeys(run);
      leaves_ = 1;
      while (leaves_ < runs_.size()) leaves_ *= 2;
      highs_.assign(2 * leaves_, Lowest());
      lows_.assign(2 * leaves_, Highest());
      for (size_t run = 0; run < runs_.size(); ++run) {
        highs_[leaves_ + run] = keyed_[run].high;
        lows_[leaves_ + run] = keyed_[run].low;
      }
      for (size_t node = leaves_ - 1; node > 0; --node) Join(node);
      reshaped_ = false;
    } else {
      for (size_t run : staleRuns_) {
        ReadKeys(run);
        highs_[leaves_ + run] = keyed_[run].high;
        lows_[leaves_ + run] = keyed_[run].low;
        for (size_t node = (leaves_ + run) / 2; node > 0; node /= 2) Join(node);
      }
    }
    staleRuns_.clear();
  }
  void Join(size_t node) const {
    highs_[node] = std::max(highs_[2 * node], highs_[2 * node + 1]);
    lows_[node] = std::min(lows_[2 * node], lows_[2 * node + 1]);
  }
  // The first run at or after `from` whose least and largest keys leave room for one in
  // [low, high]; kNone when there is none.
  size_t NextRun(size_t from, Key low, Key high) const {
    if (from >= runs_.size()) return kNone;
    return Descend(1, 0, leaves_, from, low, high);
  }
  size_t Descend(size_t node, size_t begin, size_t end, size_t from, Key low, Key high) const {
    if (end <= from || highs_[node] < low || high < lows_[node]) return kNone;
    if (end - begin == 1) return begin;
    const size_t mid = (begin + end) / 2;
    const size_t left = Descend(2 * node, begin, mid, from, low, high);
    return left != kNone ? left : Descend(2 * node + 1, mid, end, from, low, high);
  }

  std::vector<Run> runs_;
  std::vector<size_t> tree_;  // Fenwick tree: entry i - 1 sums the runs (i - lowbit(i), i]
  size_t size_ = 0;
  // What the searches by key read, brought up to date by the searches themselves.
  mutable std::vector<RunKeys> keyed_;  // one per run
  mutable std::vector<size_t> staleRuns_;
  mutable bool reshaped_ = true;  // runs came or went: the tree over them is built again
  mutable size_t leaves_ = 1;
  mutable std::vector<Key> highs_, lows_;  // over the runs: node 1 the root, run r at leaves_ + r
};
