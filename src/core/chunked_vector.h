// ChunkedVector<T>: a sequence held in chunks that copies share. Copying one is a pointer
// copy; inserting or erasing an element makes a new chunk table and a new copy of the one
// chunk it touches, and leaves every earlier copy as it was. Nothing a copy can reach is
// ever written again, so copies may be read on other threads while a new one is made.
// An insert or erase costs the number of chunks plus one chunk's length, not the length
// of the sequence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kelpo {

template <class T>
class ChunkedVector {
  using Chunk = std::vector<T>;
  struct Table {
    std::vector<std::shared_ptr<const Chunk>> chunks;
    std::vector<size_t> ends;  // ends[i]: how many elements chunks 0..i hold
  };

 public:
  // A new chunk holds this many; an insert splits a chunk that grows to twice as many.
  static constexpr size_t kChunk = 256;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return (*table_->chunks[chunk_])[offset_]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++pos_;
      if (++offset_ == table_->chunks[chunk_]->size()) {
        ++chunk_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++*this;
      return old;
    }
    const_iterator& operator--() { return *this -= 1; }
    const_iterator operator--(int) {
      auto old = *this;
      --*this;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      Seek(static_cast<size_t>(static_cast<difference_type>(pos_) + n));
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.pos_ == b.pos_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.pos_ <=> b.pos_; }

   private:
    friend class ChunkedVector;
    const_iterator(const Table* table, size_t pos) : table_(table) { Seek(pos); }
    void Seek(size_t pos) {
      pos_ = pos;
      if (!table_) return;
      auto at = std::upper_bound(table_->ends.begin(), table_->ends.end(), pos);
      chunk_ = static_cast<size_t>(at - table_->ends.begin());
      offset_ = pos - (chunk_ == 0 ? 0 : table_->ends[chunk_ - 1]);
    }
    const Table* table_ = nullptr;
    size_t pos_ = 0;
    size_t chunk_ = 0;
    size_t offset_ = 0;
  };
  using iterator = const_iterator;
  using value_type = T;
  using size_type = size_t;

  ChunkedVector() = default;
  ChunkedVector(std::initializer_list<T> items) : ChunkedVector(std::vector<T>(items)) {}
  explicit ChunkedVector(std::vector<T> items) {
    if (items.empty()) return;
    auto table = std::make_shared<Table>();
    for (size_t at = 0; at < items.size(); at += kChunk) {
      const size_t end = std::min(items.size(), at + kChunk);
      table->chunks.push_back(std::make_shared<const Chunk>(std::make_move_iterator(items.begin() + at),
                                                            std::make_move_iterator(items.begin() + end)));
      table->ends.push_back(end);
    }
    table_ = std::move(table);
  }

  size_t size() const { return table_ ? table_->ends.back() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return const_iterator(table_.get(), 0); }
  const_iterator end() const { return const_iterator(table_.get(), size()); }
  const T& operator[](size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }

  // The first position whose element is not less than `key` by `less(element, key)`.
  template <class K, class Less = std::less<>>
  size_t LowerBound(const K& key, Less less = {}) const {
    return static_cast<size_t>(std::lower_bound(begin(), end(), key, less) - begin());
  }

  // Puts `item` at position `pos` (at most size()).
  void Insert(size_t pos, T item) {
    if (!table_) {
      *this = ChunkedVector(std::vector<T>{std::move(item)});
      return;
    }
    auto [c, offset] = Locate(pos == size() ? pos - 1 : pos);
    if (pos == size()) ++offset;
    Chunk chunk(*table_->chunks[c]);
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(offset), std::move(item));
    auto table = std::make_shared<Table>(*table_);
    if (chunk.size() >= 2 * kChunk) {
      const auto half = chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() / 2);
      auto second = std::make_shared<const Chunk>(std::make_move_iterator(half),
                                                  std::make_move_iterator(chunk.end()));
      chunk.erase(half, chunk.end());
      table->chunks[c] = std::make_shared<const Chunk>(std::move(chunk));
      table->chunks.insert(table->chunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(second));
      table->ends.insert(table->ends.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
    } else {
      table->chunks[c] = std::make_shared<const Chunk>(std::move(chunk));
    }
    Recount(*table, c);
    table_ = std::move(table);
  }

  // Puts `item` in the place of the element at position `pos` (below size()).
  void Set(size_t pos, T item) {
    auto [c, offset] = Locate(pos);
    Chunk chunk(*table_->chunks[c]);
    chunk[offset] = std::move(item);
    auto table = std::make_shared<Table>(*table_);
    table->chunks[c] = std::make_shared<const Chunk>(std::move(chunk));
    table_ = std::move(table);
  }

  // Removes the element at position `pos` (below size()).
  void Erase(size_t pos) {
    auto [c, offset] = Locate(pos);
    auto table = std::make_shared<Table>(*table_);
    if (table->chunks[c]->size() == 1) {
      table->chunks.erase(table->chunks.begin() + static_cast<std::ptrdiff_t>(c));
      table->ends.erase(table->ends.begin() + static_cast<std::ptrdiff_t>(c));
    } else {
      Chunk chunk(*table->chunks[c]);
      chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(offset));
      table->chunks[c] = std::make_shared<const Chunk>(std::move(chunk));
    }
    if (table->chunks.empty()) {
      table_.reset();
      return;
    }
    Recount(*table, c);
    table_ = std::move(table);
  }

  std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const ChunkedVector& a, const ChunkedVector& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ChunkedVector& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::pair<size_t, size_t> Locate(size_t pos) const {
    auto at = std::upper_bound(table_->ends.begin(), table_->ends.end(), pos);
    const size_t c = static_cast<size_t>(at - table_->ends.begin());
    return {c, pos - (c == 0 ? 0 : table_->ends[c - 1])};
  }
  static void Recount(Table& table, size_t from) {
    size_t total = from == 0 ? 0 : table.ends[from - 1];
    for (size_t i = from; i < table.chunks.size(); ++i) {
      total += table.chunks[i]->size();
      table.ends[i] = total;
    }
  }

  std::shared_ptr<const Table> table_;
};

}  // namespace kelpo
