// What corvzip reads of a member's records beyond the engine's fields: which
// bytes name it and how they are read, when it was modified, its host mode,
// and whether a link it makes keeps inside the output directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_modes.h"
#include "link_targets.h"
#include "member_times.h"
#include "name_source.h"
#include "run_corvzip.h"
#include "testsupport/time_zone.h"
#include "testsupport/zip_writer.h"
#include "zipengine/member_list.h"
#include "zipengine/short_string.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::PutLong;
using testsupport::PutWord;

std::string Field(uint16_t id, const std::string& data) {
  std::string out;
  PutWord(out, id);
  PutWord(out, uint16_t(data.size()));
  return out + data;
}

std::string UnicodePathField(const std::string& forName, const std::string& utf8) {
  std::string data = "\x01";
  PutLong(data, testsupport::ReferenceCrc32(forName));
  return Field(0x7075, data + utf8);
}

// A node as the engine reads one under corvzip's options; it points into the
// strings it is given, which must outlive it.
zipengine::MemberNode Node(const std::string& name, const std::string& extra,
                           uint16_t madeBy = 0x0014, uint16_t flags = 0, uint32_t attributes = 0) {
  zipengine::MemberNode node;
  node.Header.VersionMadeBy = madeBy;
  node.Header.Flags = flags;
  node.Header.ExternalAttributes = attributes;
  node.Header.NameLength = uint16_t(name.size());
  node.Header.ExtraLength = uint16_t(extra.size());
  node.Name.Assign(name);
  node.FullName = reinterpret_cast<uint8_t*>(const_cast<char*>(name.data()));
  node.Extra =
      extra.empty() ? nullptr : reinterpret_cast<uint8_t*>(const_cast<char*>(extra.data()));
  return node;
}

constexpr uint16_t Unix = 0x031E;   // made by a Unix tool, version 3.0
constexpr uint16_t MacOs = 0x1314;  // macOS
constexpr uint16_t Ntfs = 0x0A14;
constexpr uint16_t Utf8Flag = 1u << 11;

TEST(NameSource, EachNameIsReadAsTheToolThatWroteItMeantIt) {
  const std::string cafeUtf8 = "caf\xC3\xA9.txt";
  const std::string cafe437 = "caf\x82.txt";
  struct Case {
    const char* What;
    std::string Name;
    std::string Extra;
    uint16_t MadeBy;
    uint16_t Flags;
    std::string Expected;
    NameOrigin Origin;
  };
  const std::vector<Case> cases = {
      {"DOS, code page 437", cafe437, "", 0x0014, 0, "café.txt", NameOrigin::CodePage437},
      {"UTF-8 by the flag", cafeUtf8, "", 0x0014, Utf8Flag, "café.txt", NameOrigin::Utf8Flag},
      {"flag on bytes that are no UTF-8", cafe437, "", 0x0014, Utf8Flag, "café.txt",
       NameOrigin::CodePage437},
      {"Unix, UTF-8 without the flag", cafeUtf8, "", Unix, 0, "café.txt", NameOrigin::SystemUtf8},
      {"macOS, UTF-8 without the flag", cafeUtf8, "", MacOs, 0, "café.txt", NameOrigin::SystemUtf8},
      {"Unix, bytes that are no UTF-8", cafe437, "", Unix, 0, "café.txt", NameOrigin::CodePage437},
      {"Unix, plain ASCII", "plain.txt", "", Unix, 0, "plain.txt", NameOrigin::CodePage437},
      {"Windows, bytes that happen to be UTF-8", cafeUtf8, "", Ntfs, 0, "caf├⌐.txt",
       NameOrigin::CodePage437},
      {"Unicode path for the stored name", cafe437, UnicodePathField(cafe437, "caf\xC3\xA8.txt"),
       0x0014, 0, "cafè.txt", NameOrigin::UnicodePathField},
      {"Unicode path after another field", cafe437,
       Field(0x5455, std::string("\x01\0\0\0\0", 5)) +
           UnicodePathField(cafe437, "\xE6\x97\xA5.txt"),
       0x0014, 0, "日.txt", NameOrigin::UnicodePathField},
      {"Unicode path of a name since changed", cafe437, UnicodePathField("other", "x.txt"), 0x0014,
       0, "café.txt", NameOrigin::CodePage437},
      {"Unicode path that is no UTF-8", cafe437, UnicodePathField(cafe437, "\xFF.txt"), 0x0014, 0,
       "café.txt", NameOrigin::CodePage437},
      {"empty Unicode path", cafe437, UnicodePathField(cafe437, ""), 0x0014, 0, "café.txt",
       NameOrigin::CodePage437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const zipengine::MemberNode node = Node(c.Name, c.Extra, c.MadeBy, c.Flags);
    const MemberName name = NameOf(node);
    EXPECT_EQ(DecodedName(name), c.Expected);
    EXPECT_EQ(name.Origin, c.Origin);
    EXPECT_EQ(name.Stored, c.Name);  // the record's own bytes stay at hand
  }
}

TEST(MemberTimes, AnExtraFieldsTimeWinsOverTheDosStampAndShowsInLocalTime) {
  const testsupport::ScopedTimeZone zone("XYZ+5");  // five hours west of UTC
  std::string ut = "\x03";
  PutLong(ut, 1614834367);  // 2021-03-04 05:06:07 UTC
  // A node points into its name and extra field: both outlive it.
  const std::string extra = Field(0x5455, ut);
  const std::string name = "A.TXT";
  zipengine::MemberNode node = Node(name, extra);
  node.Header.ModDate = testsupport::DosDate(1993, 6, 15);
  node.Header.ModTime = testsupport::DosTime(10, 0, 0);
  MemberTime time = ModifiedTime(node);
  EXPECT_EQ(ListedDate(time), "2021-03-04");
  EXPECT_EQ(ListedTime(time), "00:06:07");
  EXPECT_EQ(HostTime(time).tv_sec, 1614834367);

  const std::string otherExtra = Field(0x9999, "x");
  const std::string otherName = "B.TXT";
  const zipengine::MemberNode plain = Node(otherName, otherExtra);
  zipengine::MemberNode dos = plain;
  dos.Header.ModDate = testsupport::DosDate(1993, 6, 15);
  dos.Header.ModTime = testsupport::DosTime(10, 0, 0);
  time = ModifiedTime(dos);
  EXPECT_FALSE(time.Extra);
  EXPECT_EQ(ListedDate(time), "1993-06-15");
  EXPECT_EQ(ListedTime(time), "10:00:00");
  EXPECT_EQ(HostTime(time).tv_sec, 740138400 + 5 * 3600);  // local time, five hours behind
}

TEST(HostModes, UnixModesKeepOnlyTheirPermissionsAndDosReadOnlyTakesTheWriteBits) {
  struct Case {
    const char* What;
    uint16_t MadeBy;
    uint32_t Attributes;
    mode_t Permissions;
    bool FromUnix;
    bool Link;
  };
  const std::vector<Case> cases = {
      {"Unix file", Unix, 0100754u << 16, 0754, true, false},
      {"macOS file", MacOs, 0100600u << 16, 0600, true, false},
      {"set-user-ID, set-group-ID and sticky dropped", Unix, 0107777u << 16, 0777, true, false},
      {"Unix link", Unix, 0120777u << 16, 0777, true, true},
      {"Unix directory", Unix, (040700u << 16) | 0x10, 0700, true, false},
      {"Unix tool without a mode", Unix, 0x01, 0444, false, false},
      {"DOS file", 0x0014, 0x20, 0666, false, false},
      {"DOS read-only file", 0x0014, 0x21, 0444, false, false},
      {"Windows read-only file, a mode-like high half ignored", Ntfs, (0120777u << 16) | 0x01, 0444,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    zipengine::CentralHeader header;
    header.VersionMadeBy = c.MadeBy;
    header.ExternalAttributes = c.Attributes;
    const HostMode mode = HostModeOf(header);
    EXPECT_EQ(mode.Permissions, c.Permissions);
    EXPECT_EQ(mode.FromUnix, c.FromUnix);
    EXPECT_EQ(mode.SymbolicLink, c.Link);
  }
  zipengine::CentralHeader dosDirectory;
  dosDirectory.ExternalAttributes = 0x11;
  EXPECT_EQ(DirectoryPermissions(HostModeOf(dosDirectory)), 0777u);
}

TEST(LinkTargets, ATargetIsFollowedThroughTheTreeAsItStands) {
  TempDir dir;
  fs::create_directories(dir / "out/a/b");
  fs::create_directories(dir / "elsewhere");
  testsupport::WriteHostFile(dir / "out/file", "x");
  fs::create_symlink("b", dir / "out/a/down");             // inside, one level down
  fs::create_symlink("../..", dir / "out/a/up2");          // climbs out of the tree
  fs::create_symlink("..", dir / "out/a/top");             // the tree's top
  fs::create_symlink(dir / "elsewhere", dir / "out/abs");  // absolute, made by someone else
  fs::create_symlink("loop", dir / "out/loop");
  const int root = open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(root, 0);
  struct Case {
    std::vector<std::string> LinkDir;
    std::string Target;
    bool Accepted;
  };
  const std::vector<Case> cases = {
      {{}, "file", true},
      {{}, "a/b", true},
      {{"a"}, "../file", true},
      {{"a", "b"}, "../../file", true},
      {{"a", "b"}, "../../../file", false},
      {{}, "..", false},
      {{}, "/etc/passwd", false},
      {{}, "", false},
      {{}, "missing", true},           // dangling, but inside
      {{}, "missing/deeper", true},    // likewise
      {{}, "missing/../file", false},  // "missing" could become a link first
      {{}, "file/../file", false},     // nothing is found below a file
      {{"a"}, "down/../..", true},     // "down" leads to a/b: ".." is a, then the root
      {{"a"}, "down/../../..", false},
      {{"a"}, "top/..", false},  // read by name a/top/.. is a; but top is the root, its ".." out
      {{"a"}, "down/..", true},  // a
      {{"a"}, "up2", false},     // through a link that leads out
      {{"a"}, "up2/out/file", false},  // out, then back in by name: still refused
      {{}, "abs", false},              // through a link to an absolute path
      {{}, "loop", false},             // links without end
      {{}, "./a/./b/", true},
      {{}, std::string(5000, 'n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target.substr(0, 40));
    const std::string error = LinkTargetError(root, c.LinkDir, c.Target);
    EXPECT_EQ(error.empty(), c.Accepted) << error;
  }
  close(root);
}

}  // namespace
}  // namespace corvzip
