#pragma once
// For tests: saves of a Server fail while a SavesFail lives.
#include <string>

#include "store/server.h"

namespace vs {

// The store's path leads into a folder that is not there.
class SavesFail {
 public:
  explicit SavesFail(Server& s) : s_(s), was_(s.path) { s_.path = s_.data_dir + "/missing/store.json"; }
  ~SavesFail() { s_.path = was_; }
  SavesFail(const SavesFail&) = delete;
  SavesFail& operator=(const SavesFail&) = delete;

 private:
  Server& s_;
  std::string was_;
};

}  // namespace vs
