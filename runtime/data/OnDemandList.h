// A list member that most records never fill: it holds no storage until it is written, and reads
// as N default elements until then (N = 0: an empty list). Reading it anywhere (size, elements,
// iteration, comparison, a const std::vector<T>& view) never makes storage; writing through a
// non-const element, iterator or a changing operation does.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

template <class T, size_t N = 0>
class Game_OnDemandList {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  Game_OnDemandList() = default;
  Game_OnDemandList(std::initializer_list<T> values) : items_(std::make_unique<std::vector<T>>(values)) {}
  Game_OnDemandList(const std::vector<T>& values) : items_(std::make_unique<std::vector<T>>(values)) {}
  Game_OnDemandList(const Game_OnDemandList& other)
      : items_(other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr) {}
  Game_OnDemandList(Game_OnDemandList&&) noexcept = default;
  Game_OnDemandList& operator=(const Game_OnDemandList& other) {
    if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
    return *this;
  }
  Game_OnDemandList& operator=(Game_OnDemandList&&) noexcept = default;
  Game_OnDemandList& operator=(const std::vector<T>& values) {
    Made() = values;
    return *this;
  }
  Game_OnDemandList& operator=(std::vector<T>&& values) {
    Made() = std::move(values);
    return *this;
  }
  Game_OnDemandList& operator=(std::initializer_list<T> values) {
    Made() = values;
    return *this;
  }

  // ---- Reading: never makes storage ----
  const std::vector<T>& get() const { return items_ ? *items_ : Defaults(); }
  operator const std::vector<T>&() const { return get(); }
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const T& operator[](size_t i) const { return get()[i]; }
  const T& at(size_t i) const { return get().at(i); }
  const T& front() const { return get().front(); }
  const T& back() const { return get().back(); }
  const T* data() const { return get().data(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }
  // True while the list holds no storage (it reads as its defaults).
  bool IsDefault() const { return !items_; }

  // ---- Writing: makes storage ----
  T& operator[](size_t i) { return Made()[i]; }
  T& at(size_t i) { return Made().at(i); }
  T& front() { return Made().front(); }
  T& back() { return Made().back(); }
  T* data() { return Made().data(); }
  // An empty list of no defaults is walked without making storage.
  iterator begin() { return N == 0 && !items_ ? iterator() : Made().begin(); }
  iterator end() { return N == 0 && !items_ ? iterator() : Made().end(); }
  void push_back(const T& value) { Made().push_back(value); }
  void push_back(T&& value) { Made().push_back(std::move(value)); }
  void resize(size_t n) { Made().resize(n); }
  void assign(size_t n, const T& value) { Made().assign(n, value); }
  void clear() { Made().clear(); }
  template <class... A>
  iterator insert(const_iterator at, A&&... a) {
    std::vector<T>& v = Made();
    return v.insert(v.begin() + (at - v.cbegin()), std::forward<A>(a)...);
  }
  std::vector<T>& Made() {
    if (!items_) items_ = std::make_unique<std::vector<T>>(N);
    return *items_;
  }
  // Back to reading as its defaults, without storage.
  void Reset() { items_.reset(); }

  friend bool operator==(const Game_OnDemandList& a, const Game_OnDemandList& b) { return a.get() == b.get(); }
  friend bool operator==(const Game_OnDemandList& a, const std::vector<T>& b) { return a.get() == b; }
  friend bool operator==(const std::vector<T>& a, const Game_OnDemandList& b) { return a == b.get(); }

 private:
  static const std::vector<T>& Defaults() {
    static const std::vector<T> defaults(N);
    return defaults;
  }
  std::unique_ptr<std::vector<T>> items_;
};
