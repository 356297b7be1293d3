// Imploding with the window and literal tree left open comes out, within a
// hundredth, as small as the best of the four fixed forms, and decodes: also
// for members whose first 16 KiB are unlike the rest (a program's headers
// before its code, noise before text), which the choice must look past.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zipengine/round_trip.h"

namespace zipengine {
namespace {

TEST(ImplodeForms, TheOpenChoiceIsAsSmallAsTheBestFixedForm) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"text", TextContent(200000, 1)},
      {"program", ExecutableContent(200000, 2)},
      {"noise, then text", RandomContent(20000, 3) + TextContent(400000, 4)},
      {"text, then noise", TextContent(20000, 5) + RandomContent(300000, 6)},
      {"runs, then a program", RunsContent(30000, 7) + ExecutableContent(300000, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint64_t smallest = UINT64_MAX;
    for (const ImplodeWindow window : {ImplodeWindow::Small, ImplodeWindow::Large})
      for (const LiteralTree tree : {LiteralTree::Off, LiteralTree::On}) {
        const Compressed fixed = CompressBytes(c.Bytes, {6, window, tree});
        ASSERT_EQ(fixed.Result.Status, 0);
        smallest = std::min<uint64_t>(smallest, fixed.Data.size());
      }
    const Compressed open = CompressBytes(c.Bytes, {6, ImplodeWindow::Auto, LiteralTree::Auto});
    ASSERT_EQ(open.Result.Status, 0);
    EXPECT_LE(open.Data.size(), smallest + smallest / 100) << "chosen flags " << open.Result.Flags;
    const Decoded d = DecodeBytes(open.Data, 6, open.Result.Flags, uint32_t(c.Bytes.size()), false);
    EXPECT_EQ(d.Status, 0);
    EXPECT_TRUE(d.Output == c.Bytes);
  }
}

}  // namespace
}  // namespace zipengine
