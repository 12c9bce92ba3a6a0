/*
 * Checks that a cell refuses reads and writes once a holder has thrown.
 */
#include "cells/cell.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Cell, AHolderThatThrowsPoisonsItForGood) {
  vl::Cell<std::string> cell("a");
  EXPECT_TRUE(cell.set("b"));
  EXPECT_EQ(cell.get().value(), "b");
  EXPECT_THROW(cell.with([](std::string& v) -> int {
    // The write lands before the throw, so only the poisoning keeps get() from returning "half".
    v = "half";
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_TRUE(cell.poisoned());
  EXPECT_FALSE(cell.get().has_value());
  EXPECT_FALSE(cell.set("c"));
}

}  // namespace
