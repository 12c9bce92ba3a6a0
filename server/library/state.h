#pragma once
// What the library routes keep over the store: each account's GET library
// answer as encoded, until a change of that account (server lock held).
#include <cstddef>

#include "http/answers.h"
#include "store/server.h"

namespace vs {

struct LibraryState : Kept {
  static constexpr std::size_t kAnswerBytes = 32u << 20;

  // By account: an account keeps its address until a change of the store,
  // and every change reaches follow first.
  KeptAnswers<const Account*> answers{kAnswerBytes};

  void follow(const Store& store, const Touched* touched) override;
  bool current(const Store& store) const override;

 private:
  std::size_t accounts_ = 0;  // in the store at the last change
};

}  // namespace vs
