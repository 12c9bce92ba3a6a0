#pragma once
// One walk over every field of the store that holds an account's name. It
// reaches each record through its fields and asks the record for its names,
// so a record type the store gains does not compile until it says which of
// its fields are names.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace vs {
namespace detail {

template <class F>
struct NameWalk {
  F& f;

  template <class T>
  void operator()(std::string_view, T& value) {
    visit(value);
  }

  template <class T>
  void visit(T& value) {
    if constexpr (requires { value.fields(*this); }) {
      static_assert(
          requires { value.names(f); }, "a record of the store says which of its fields are names");
      value.names(f);
      value.fields(*this);
    }
  }
  template <class T>
  void visit(std::optional<T>& value) {
    if (value) visit(*value);
  }
  template <class T>
  void visit(std::vector<T>& value) {
    for (auto& item : value) visit(item);
  }
  template <class T>
  void visit(std::map<std::string, T>& value) {
    for (auto& [_, item] : value) visit(item);
  }
};

}  // namespace detail

// Calls f(std::string&) on every name the store holds. Map keys (the
// accounts' own) are not visited: they move with their entries.
template <class F>
void walk_names(Store& store, F&& f) {
  detail::NameWalk<F> walk{f};
  walk.visit(store);
}

}  // namespace vs
