#pragma once
#include <expected>
#include <string>
#include <utility>

namespace vl {

// A failure as a value: the text is what the user or the caller sees.
struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace vl
