// The picture list's sequence against a plain vector doing the same: inserts anywhere (splitting
// its runs), appends, removals, copies and moves keep the same elements in the same order, found
// by position and by a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "presentation/IndexedSeq.h"

namespace {

std::vector<int> Contents(const IndexedSeq<int>& seq) { return std::vector<int>(seq.begin(), seq.end()); }

// Every position read by index, or walked from, agrees with the walk from the start.
void ExpectSame(IndexedSeq<int>& seq, const std::vector<int>& model) {
  ASSERT_EQ(seq.size(), model.size());
  ASSERT_EQ(Contents(seq), model);
  for (size_t i = 0; i < model.size(); i += 1 + model.size() / 300) {
    ASSERT_EQ(seq[i], model[i]) << i;
    auto it = seq.At(i);
    for (size_t k = i; k < std::min(model.size(), i + 600); ++k, ++it) ASSERT_EQ(*it, model[k]) << i << " + " << k - i;
  }
  EXPECT_EQ(seq.At(model.size()), seq.end());
  if (!model.empty()) {
    ASSERT_EQ(seq.back(), model.back());
  }
}

TEST(IndexedSeqTest, EditsAnywhereKeepTheOrderAVectorKeeps) {
  std::mt19937 random(90);
  IndexedSeq<int> seq;
  std::vector<int> model;
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    // Inserts at the front, at the back and anywhere, enough to split runs many times over.
    for (int i = 0; i < 1500; ++i) {
      size_t at = 0;
      switch (random() % 4) {
        case 0: at = 0; break;
        case 1: at = model.size(); break;
        default: at = model.empty() ? 0 : random() % (model.size() + 1); break;
      }
      const int value = next++;
      EXPECT_EQ(seq.insert(at, value), value);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
    }
    ExpectSame(seq, model);
    // Removals by a rule, then a few from the back.
    const int k = 2 + static_cast<int>(random() % 5);
    auto gone = [k](int v) { return v % k == 0; };
    EXPECT_EQ(seq.erase_if(gone), static_cast<size_t>(std::count_if(model.begin(), model.end(), gone)));
    model.erase(std::remove_if(model.begin(), model.end(), gone), model.end());
    for (int i = 0; i < 700 && !model.empty(); ++i) {
      seq.pop_back();
      model.pop_back();
    }
    ExpectSame(seq, model);
  }
  // A copy is its own; a move leaves the source empty; resize grows with default elements.
  IndexedSeq<int> copy = seq;
  copy.insert(0, -1);
  ExpectSame(seq, model);
  IndexedSeq<int> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.begin(), copy.end());
  EXPECT_EQ(moved.size(), model.size() + 1);
  moved.resize(3);
  EXPECT_EQ(Contents(moved), (std::vector<int>{-1, model[0], model[1]}));
  moved.resize(5);
  EXPECT_EQ(Contents(moved), (std::vector<int>{-1, model[0], model[1], 0, 0}));
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back(4);
  EXPECT_EQ(Contents(moved), std::vector<int>{4});
}

TEST(IndexedSeqTest, ElementsStayWhereTheyAreAndAreFoundByKey) {
  // A sorted list with repeated keys built by inserting at the key's lower bound, from both ends.
  IndexedSeq<int> seq;
  std::vector<int> model;
  const int* held = &seq.insert(0, 5000);
  model.push_back(5000);
  for (int i = 0; i < 6000; ++i) {
    const int key = i % 2 ? 10000 - i : i / 3;
    const size_t at = seq.PartitionPoint([key](int v) { return v < key; });
    ASSERT_EQ(at, static_cast<size_t>(std::lower_bound(model.begin(), model.end(), key) - model.begin())) << key;
    seq.insert(at, key);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), key);
  }
  ExpectSame(seq, model);
  EXPECT_EQ(*held, 5000) << "the first element kept its place in memory through the splits";
  for (int key : {-1, 0, 1, 4999, 5000, 5001, 9999, 10000, 10001})
    EXPECT_EQ(seq.PartitionPoint([key](int v) { return v < key; }),
              static_cast<size_t>(std::lower_bound(model.begin(), model.end(), key) - model.begin()))
        << key;
  EXPECT_EQ(IndexedSeq<int>().PartitionPoint([](int) { return true; }), 0u);
}

}  // namespace
