// The hash-chain match search, allowed to look as far as it likes, finds
// matches as long as the plain search over every earlier position, and every
// match it reports is one: over contents that hide matches behind runs,
// repeats at far distances and nothing but noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "methods/lz_match/match_finder.h"
#include "zipengine/reference_matches.h"
#include "zipengine/round_trip.h"

namespace zipengine {
namespace {

std::string RunsAndRepeats(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0:
        out.append(1 + rng() % 300, char('a' + rng() % 3));
        break;
      case 1:
        if (out.size() > 10) out += out.substr(rng() % out.size(), 3 + rng() % 40);
        break;
      default:
        out += char('a' + rng() % 4);
    }
  }
  out.resize(size);
  return out;
}

TEST(MatchFinder, AsLongAsThePlainSearchAndAlwaysTrue) {
  const struct {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"runs and repeats", RunsAndRepeats(9000, 1)},
      {"text", TextContent(5000, 2)},
      {"noise over four letters",
       [] {
         std::mt19937 rng(3);
         std::string s(5000, 'a');
         for (char& c : s) c = char('a' + rng() % 4);
         return s;
       }()},
      {"one run", std::string(1500, 'z')},
  };
  for (const auto& c : cases) {
    for (const uint32_t window : {512u, 4096u, 8192u}) {
      for (const bool noNearThree : {false, true}) {
        SCOPED_TRACE(std::string(c.Name) + " window " + std::to_string(window) +
                     (noNearThree ? " no near three" : ""));
        MemorySourceState state{reinterpret_cast<const uint8_t*>(c.Content.data()),
                                c.Content.size()};
        SourceReader in;
        ASSERT_TRUE(OpenSourceReader(in, MemorySource(state)));
        MatchFinder f;
        ASSERT_TRUE(OpenMatchFinder(f, in));
        f.ChainDepth = 1u << 20;
        const auto* data = reinterpret_cast<const uint8_t*>(c.Content.data());
        int wrong = 0;
        for (uint64_t pos = 0; pos < c.Content.size() && wrong < 5; ++pos) {
          const uint32_t ahead = MatchAhead(f, pos);
          if (ahead >= 3) InsertUpTo(f, pos);
          const uint32_t limit = ahead < 321 ? ahead : 321;
          const Match m = FindMatch(f, pos, limit, window, noNearThree);
          const ReferenceMatch r =
              ReferenceLongestMatch(data, c.Content.size(), pos, limit, window, noNearThree);
          if (m.Length != r.Length) {
            ++wrong;
            ADD_FAILURE() << "at " << pos << ": " << m.Length << " bytes from " << m.Distance
                          << " back, the plain search " << r.Length << " from " << r.Distance;
          }
          if (m.Length > 0) {
            ASSERT_LE(m.Distance, window);
            ASSERT_LE(m.Distance, pos);
            ASSERT_EQ(c.Content.compare(pos - m.Distance, m.Length, c.Content, pos, m.Length), 0)
                << "at " << pos;
          }
        }
        CloseMatchFinder(f);
        CloseSourceReader(in);
      }
    }
  }
}

// After a skip the search goes on as over the bytes from the skip's target
// alone: nothing before the target is matched (whatever the chains still hold
// from there), and a target at or beyond the end is refused.
TEST(MatchFinder, SkipsAheadAndSearchesOnlyTheBytesFromThere) {
  const std::string content = RunsAndRepeats(200000, 11);
  const auto* data = reinterpret_cast<const uint8_t*>(content.data());
  const struct {
    uint64_t Searched;  // positions searched before the skip
    uint64_t Target;
  } cases[] = {{0, 100}, {3000, 3500}, {20000, 60000}, {1000, 130000}, {50000, 50001}};
  for (const auto& c : cases) {
    SCOPED_TRACE("searched " + std::to_string(c.Searched) + ", skip to " +
                 std::to_string(c.Target));
    MemorySourceState state{data, content.size()};
    SourceReader in;
    ASSERT_TRUE(OpenSourceReader(in, MemorySource(state)));
    MatchFinder f;
    ASSERT_TRUE(OpenMatchFinder(f, in));
    f.ChainDepth = 1u << 20;
    for (uint64_t pos = 0; pos < c.Searched; ++pos) {
      const uint32_t ahead = MatchAhead(f, pos);
      if (ahead >= 3) InsertUpTo(f, pos);
      (void)FindMatch(f, pos, ahead < 321 ? ahead : 321, 8192, false);
    }
    ASSERT_TRUE(SkipMatchFinder(f, c.Target));
    const uint8_t* from = data + c.Target;
    const size_t rest = content.size() - c.Target;
    int wrong = 0;
    for (uint64_t pos = c.Target; pos < c.Target + 6000 && wrong < 5; ++pos) {
      const uint32_t ahead = MatchAhead(f, pos);
      ASSERT_GE(ahead, std::min<uint64_t>(LongestLookahead, content.size() - pos));
      ASSERT_EQ(ByteAt(f, pos), content[pos]);
      if (ahead >= 3) InsertUpTo(f, pos);
      const uint32_t limit = ahead < 321 ? ahead : 321;
      const Match m = FindMatch(f, pos, limit, 8192, false);
      const ReferenceMatch r =
          ReferenceLongestMatch(from, rest, pos - c.Target, limit, 8192, false);
      if (m.Length != r.Length) {
        ++wrong;
        ADD_FAILURE() << "at " << pos << ": " << m.Length << " bytes, the plain search "
                      << r.Length;
      }
      if (m.Length > 0) {
        ASSERT_LE(m.Distance, pos - c.Target);
      }
    }
    EXPECT_FALSE(SkipMatchFinder(f, content.size()));
    CloseMatchFinder(f);
    CloseSourceReader(in);
  }
}

}  // namespace
}  // namespace zipengine
