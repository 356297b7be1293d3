// Reduce's first follower sets price the whole parse; taken from a member's
// beginning alone, they misprice a member whose beginning is unlike the rest
// (a program after its headers and tables). Such a member reduces, with every
// factor, within 3 % of its two parts reduced apart, and decodes.
#include <gtest/gtest.h>

#include <string>

#include "zipengine/round_trip.h"

namespace zipengine {
namespace {

TEST(ReduceSets, AMemberWhoseBeginningIsUnlikeTheRestReducesAsItsPartsApart) {
  const struct {
    const char* Name;
    std::string Beginning, Rest;
  } cases[] = {
      {"text, then a program", TextContent(40000, 1), ExecutableContent(400000, 2)},
      {"a program, then text", ExecutableContent(40000, 3), TextContent(400000, 4)},
      {"runs, then a program", RunsContent(40000, 5), ExecutableContent(300000, 6)},
  };
  for (const auto& c : cases) {
    const std::string whole = c.Beginning + c.Rest;
    for (uint16_t method = 2; method <= 5; ++method) {
      SCOPED_TRACE(std::string(c.Name) + ", factor " + std::to_string(method - 1));
      const Compressed together = CompressBytes(whole, {method});
      const Compressed first = CompressBytes(c.Beginning, {method});
      const Compressed second = CompressBytes(c.Rest, {method});
      ASSERT_EQ(together.Result.Status, 0);
      const size_t apart = first.Data.size() + second.Data.size();
      EXPECT_LE(together.Data.size(), apart + apart * 3 / 100);
      const Decoded d = DecodeBytes(together.Data, method, 0, uint32_t(whole.size()), true);
      EXPECT_EQ(d.Status, 0);
      EXPECT_TRUE(d.Output == whole);
    }
  }
}

}  // namespace
}  // namespace zipengine
