// The picture list's sequence against a plain vector doing the same: inserts anywhere (splitting
// its runs), appends, removals, copies and moves keep the same elements in the same order, found
// by position and by a key in any order.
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

// Keys in any order, as inserts, removals and key changes right after an insert leave them: the
// first position at or after a start whose key is not below a sought one, and the elements at or
// after a start whose keys lie in a range, are those a walk over a vector finds.
TEST(IndexedSeqTest, ElementsStayWhereTheyAreAndAreFoundByKeyInAnyOrder) {
  std::mt19937 random(132);
  IndexedSeq<int> seq;
  std::vector<int> model;
  constexpr int kHeld = 1000003;  // no other element has it
  const int* held = &seq.insert(0, kHeld);
  model.push_back(kHeld);
  auto check = [&](int round) {
    for (int probe = 0; probe < 40; ++probe) {
      const size_t from = random() % (model.size() + 2);
      const int key = static_cast<int>(random() % 1200) - 100;
      size_t want = std::min(from, model.size());
      while (want < model.size() && model[want] < key) ++want;
      ASSERT_EQ(seq.FirstNotBelow(from, key), want) << round << ": from " << from << " key " << key;
      const int high = key + static_cast<int>(random() % 50);
      std::vector<int> inRange, found;
      for (size_t i = from; i < model.size(); ++i)
        if (model[i] >= key && model[i] <= high) inRange.push_back(model[i]);
      seq.ForEachInRange(from, key, high, [&](int v) { found.push_back(v); });
      ASSERT_EQ(found, inRange) << round << ": from " << from << " keys " << key << ".." << high;
    }
  };
  for (int round = 0; round < 60; ++round) {
    // Mostly ascending with stretches out of order, as copies leave the picture list.
    for (int i = 0; i < 400; ++i) {
      const size_t at = random() % (model.size() + 1);
      const int value = random() % 8 ? static_cast<int>(at) : static_cast<int>(random() % 1000);
      int& made = seq.insert(at, value);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
      if (random() % 5 == 0) {
        made = -made;  // a key set in place after the insert counts
        model[at] = -model[at];
      }
      if (i % 97 == 0) {
        ASSERT_NO_FATAL_FAILURE(check(round));
      }
    }
    ASSERT_NO_FATAL_FAILURE(check(round));
    const int k = 2 + static_cast<int>(random() % 5);
    auto gone = [k](int v) { return v != kHeld && v % k == 0; };
    seq.erase_if(gone);
    model.erase(std::remove_if(model.begin(), model.end(), gone), model.end());
    for (int i = 0; i < 50 && model.back() != kHeld; ++i) {
      seq.pop_back();
      model.pop_back();
    }
    ASSERT_NO_FATAL_FAILURE(check(round));
  }
  ExpectSame(seq, model);
  EXPECT_EQ(*held, kHeld) << "the first element kept its place in memory through the splits";
  EXPECT_EQ(IndexedSeq<int>().FirstNotBelow(0, 0), 0u);
}

}  // namespace
