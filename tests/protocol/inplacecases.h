// Tables for the text routines that change their argument in place: each
// row's text goes in, and the routine must leave the row's result.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace testsupport {

struct InPlaceCase {
  const char* in;
  const char* out;
};

template <typename Routine>
void ExpectInPlace(Routine routine, std::initializer_list<InPlaceCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    routine(text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace testsupport
