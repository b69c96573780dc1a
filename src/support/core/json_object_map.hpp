#pragma once
// The object type of core::Json: members in the order they were first
// inserted, found through a hash index (tsl::ordered_map over a vector of the
// members), so that reading an object of n members costs O(n) and not the
// O(n²) of a vector searched on every insertion. The JSON library takes it as
// basic_json's ObjectType.
//
//   operator[](key), key present   -> its value, where it is (a repeated key
//                                     read later overwrites the first one's
//                                     value in its place)
//   emplace / insert, key present  -> {that member, false}; nothing changes
//   erase(member)                  -> O(n): the later members move up, in order
//   erase(first, last)             -> O(n): the later members move up, in
//                                     order, and the index is built anew
//                                     (tsl's own range erase corrupts it)
//   ==, <=>                        -> member by member in order: the same
//                                     members in another order are unequal
//   the index's hash               -> SipHash of the key under a secret
//                                     drawn at random once per process
//                                     (keyed_string_hash): keys from outside
//                                     cannot be chosen to collide, which
//                                     with a fixed hash would make reading
//                                     an object O(n²) again
//
// The JSON library writes a value through `it->second` of the object's
// iterator; tsl's iterators show each member as const (its key is in the
// index), so these iterators are those of the member vector itself. The
// library never writes a key through them, and neither may anyone else.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "support/core/keyed_string_hash.hpp"

namespace rirorer::core {

// A key to look a member up by: a std::string, a string_view, a C string.
template <class K>
concept StringLike = std::is_convertible_v<const K&, std::string_view>;

// IgnoredLess is the JSON library's comparator argument, of no use to a hash map.
template <class Key, class T, class IgnoredLess, class Allocator>
class JsonObjectMap {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using allocator_type = typename std::allocator_traits<Allocator>::template rebind_alloc<value_type>;
  // Transparent, as for the JSON library's own ordered map: it looks members
  // up by a string_view or a C string without making a std::string.
  using key_compare = std::equal_to<>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;

 private:
  using Members = std::vector<value_type, allocator_type>;

 public:
  using iterator = typename Members::iterator;
  using const_iterator = typename Members::const_iterator;
  // Hashes every key type that reads as a string_view alike.
  struct hasher {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return keyed_string_hash(key); }
  };

  JsonObjectMap() = default;
  template <class InputIt>
  JsonObjectMap(InputIt first, InputIt last) {
    index_.insert(first, last);
  }

  iterator begin() noexcept { return members().begin(); }
  iterator end() noexcept { return members().end(); }
  const_iterator begin() const noexcept { return index_.values_container().begin(); }
  const_iterator end() const noexcept { return index_.values_container().end(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  bool empty() const noexcept { return index_.empty(); }
  size_type size() const noexcept { return index_.size(); }
  size_type max_size() const noexcept { return index_.max_size(); }
  void clear() noexcept { index_.clear(); }

  T& operator[](const Key& key) { return index_[key]; }
  T& operator[](Key&& key) { return index_[std::move(key)]; }

  template <StringLike K>
  iterator find(const K& key) {
    return to_member(index_.find(key));
  }
  template <StringLike K>
  const_iterator find(const K& key) const {
    return to_member(index_.find(key));
  }
  template <StringLike K>
  size_type count(const K& key) const {
    return index_.count(key);
  }
  template <StringLike K>
  T& at(const K& key) {
    return index_.at(key);
  }
  template <StringLike K>
  const T& at(const K& key) const {
    return index_.at(key);
  }

  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    auto [member, inserted] = index_.emplace(std::forward<Args>(args)...);
    return {to_member(member), inserted};
  }
  std::pair<iterator, bool> insert(const value_type& member) {
    auto [placed, inserted] = index_.insert(member);
    return {to_member(placed), inserted};
  }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    index_.insert(first, last);
  }

  iterator erase(iterator member) { return to_member(index_.erase(index_.cbegin() + (member - begin()))); }
  // The kept members are moved aside and put back in order into the emptied
  // index, whose member vector and table keep their room: putting them back
  // allocates nothing.
  iterator erase(iterator first, iterator last) {
    const difference_type from = first - begin();
    if (first == last) return first;
    Members kept;
    kept.reserve(size() - static_cast<size_type>(last - first));
    std::move(begin(), first, std::back_inserter(kept));
    std::move(last, end(), std::back_inserter(kept));
    index_.clear();
    for (value_type& member : kept) index_.insert(std::move(member));
    return begin() + from;
  }
  template <StringLike K>
  size_type erase(const K& key) {
    return index_.erase(key);
  }

  friend bool operator==(const JsonObjectMap& lhs, const JsonObjectMap& rhs) {
    return lhs.index_.values_container() == rhs.index_.values_container();
  }
  friend auto operator<=>(const JsonObjectMap& lhs, const JsonObjectMap& rhs) {
    return lhs.index_.values_container() <=> rhs.index_.values_container();
  }

 private:
  using Index = tsl::ordered_map<Key, T, hasher, std::equal_to<>, allocator_type, Members>;

  // The index's own member vector, which it shows only as const: this object
  // is not const, and only values are written through it.
  Members& members() noexcept { return const_cast<Members&>(index_.values_container()); }
  iterator to_member(typename Index::iterator member) { return begin() + (member - index_.begin()); }
  const_iterator to_member(typename Index::const_iterator member) const { return begin() + (member - index_.cbegin()); }

  Index index_;
};

}  // namespace rirorer::core
