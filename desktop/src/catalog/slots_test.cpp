#include "catalog/slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::catalog::Slots;

TEST(CatalogSlots, APlaceLetGoGoesToTheFirstTicketInLine) {
  Slots slots(1);
  std::vector<std::string> woken;
  auto first = slots.try_enter();
  ASSERT_TRUE(first);
  EXPECT_FALSE(slots.try_enter());
  auto a = slots.join([&] { woken.push_back("a"); });
  auto b = slots.join([&] { woken.push_back("b"); });
  auto c = slots.join([&] { woken.push_back("c"); });
  // b's caller goes: it leaves the line holding nothing.
  EXPECT_FALSE(slots.claim(b));
  EXPECT_TRUE(woken.empty());

  first = Slots::Pass();
  EXPECT_EQ(woken, std::vector<std::string>{"a"});
  EXPECT_FALSE(slots.try_enter());  // handed to a, not freed
  auto second = slots.claim(a);
  ASSERT_TRUE(second);
  EXPECT_FALSE(slots.claim(a));  // claimed once only

  second = Slots::Pass();
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "c"}));
  // c never claims its place: dropping the pass it would get frees it.
  slots.claim(c);
  EXPECT_TRUE(slots.try_enter());
}

TEST(CatalogSlots, AJoinWhenAPlaceWentFreeIsWokenAtOnce) {
  Slots slots(1);
  int woken = 0;
  auto ticket = slots.join([&] { ++woken; });
  EXPECT_EQ(woken, 1);
  auto pass = slots.claim(ticket);
  EXPECT_TRUE(pass);
  EXPECT_FALSE(slots.try_enter());
}

}  // namespace
