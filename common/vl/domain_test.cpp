/*
 * Runs host_in_domain over a table of host and domain pairs with their expected answers, covering
 * equal names, names below the domain, near misses and empty input.
 */
#include "vl/domain.h"

#include <gtest/gtest.h>

namespace {

TEST(Domain, HostIsTheDomainOrUnderIt) {
  struct Case {
    const char* host;
    const char* domain;
    bool in;
  } cases[] = {
      {"example.com", "example.com", true},
      {"a.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"x.example.com", "com", true},
      {"badexample.com", "example.com", false},  // a suffix that is not a whole label
      {".example.com", "example.com", false},    // an empty label
      {"example.com.evil", "example.com", false},
      {"xample.com", "example.com", false},
      {"Example.com", "example.com", false},  // byte for byte
      {"example.com", "", false},
      {"", "", false},
      {"", "example.com", false},
  };
  // One check serves the whole table, so the pair is printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(vl::host_in_domain(c.host, c.domain), c.in) << c.host << " / " << c.domain;
}

}  // namespace
