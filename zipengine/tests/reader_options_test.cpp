// The options and hooks a reader of archives of any origin switches on
// (FullNames, DirectoryBySize, CheckLocalHeaders, AnyVersionNeeded,
// CheckSizes, KeepExtraFields, a registered decoder, a password, the client's
// output), each against the installer's engine, which keeps its own checks
// without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/traditional_encryption.h"
#include "io/alloc_hooks.h"
#include "io/decoder_io.h"
#include "methods/deflate/inflate.h"
#include "support/engine_test_env.h"
#include "testsupport/zip_writer.h"

namespace zipengine {
namespace {

using testsupport::ZipLayout;

constexpr Options ReaderOptions =
    FullNames | DirectoryBySize | CheckLocalHeaders | AnyVersionNeeded | CheckSizes;

struct Outcome {
  std::vector<uint16_t> Statuses;  // per member, in order
  std::string Output;              // what the client's output procedure took
};

bool Note(void* context, const CentralHeader&, std::string_view, Status status) {
  static_cast<Outcome*>(context)->Statuses.push_back(StatusNumber(status));
  return true;
}
Status Take(void* context, const uint8_t* bytes, uint32_t count) {
  static_cast<Outcome*>(context)->Output.append(reinterpret_cast<const char*>(bytes), count);
  return StatusOk;
}

class ReaderOptionsTest : public EngineTest {
 protected:
  // Every member's status under the options, the output going to Take.
  Outcome Run(Options options) {
    Outcome outcome;
    SetExtractOptions(Zip, options);
    SetOutput(Zip, Take, &outcome);
    SetOnExtracted(Zip, Note, &outcome);
    MaskList masks;
    InitMaskList(masks);
    ExtractArchive(Zip, masks);
    EXPECT_EQ(ArchiveStatus(Zip), 0);
    return outcome;
  }
};

TEST_F(ReaderOptionsTest, EachCheckHoldsOnlyUnderItsOption) {
  ZipLayout layout;
  layout.Entries.push_back(
      {.Name = "V20.TXT", .Data = "stored by a later tool", .VersionNeeded = 20});
  layout.Entries.push_back({.Name = "NOSIG.TXT", .Data = "abc", .LocalHeaderOffset = 1});
  layout.Entries.push_back({.Name = "TWICE.TXT",
                            .Data = "",
                            .Crc32 = testsupport::ReferenceCrc32("stored by a later tool"),
                            .CompressedSize = 22,
                            .UncompressedSize = 22,
                            .LocalHeaderOffset = 0});
  layout.Entries.push_back({.Name = "CLAIM.BIN", .Data = "", .Crc32 = 0, .UncompressedSize = 1000});
  OpenBuilt(layout);
  ASSERT_EQ(ArchiveStatus(Zip), 0);
  // The installer's engine: version 2.0 refused, the bytes at offset 1 read
  // as a local header (their lengths lead past the end), the same data read
  // twice, and an empty member that claims 1000 bytes passing on its CRC.
  EXPECT_EQ(Run(NoOptions).Statuses, (std::vector<uint16_t>{StatusNumber(StatusUnknownMethod),
                                                            platform::DosReadPastEnd, 0, 0}));
  EXPECT_EQ(Run(ReaderOptions).Statuses,
            (std::vector<uint16_t>{0, StatusNumber(StatusBadLocalHeader),
                                   StatusNumber(StatusOverlap), StatusNumber(StatusBadCrc)}));
}

TEST_F(ReaderOptionsTest, DirectoryBySizeReadsPastACountThatWrapsAndFindsBytesInFront) {
  ZipLayout layout;
  for (int i = 0; i < 65537; ++i)
    layout.Entries.push_back({.Name = "M" + std::to_string(i), .Data = ""});
  OpenBytes(std::string(300, 'S') + BuildZip(layout));  // offsets count from the ZIP data
  ASSERT_EQ(ArchiveStatus(Zip), 0);
  SetExtractOptions(Zip, DirectoryBySize);
  MemberList list;
  InitMemberList(list);
  ReadMemberList(Zip, list, MaskList{});
  EXPECT_EQ(ArchiveStatus(Zip), 0);
  EXPECT_EQ(list.Count, 65537u);
  EXPECT_EQ(Zip.Archive.PrefixBytes, 300u);
  EXPECT_EQ(list.Head->Header.LocalHeaderOffset, 300u);
  FreeMemberList(list);
}

// An archive stored as a member of another keeps its own end record: when
// the outer archive is cut short, that record is the last in the file, and
// its directory fits behind bytes in front. Those bytes begin with the local
// header of the member that holds it, so the file is the outer archive
// without its end. Bytes in front that are a whole archive of their own (two
// archives glued together) or no archive at all are read past as before.
TEST_F(ReaderOptionsTest, DirectoryBySizeTellsAnArchiveInsideAMemberFromBytesInFront) {
  ZipLayout inner;
  inner.Entries.push_back({.Name = "INNER.TXT", .Data = "inside"});
  const std::string innerBytes = BuildZip(inner);
  ZipLayout outer;
  outer.Entries.push_back({.Name = "INNER.ZIP", .Data = innerBytes});
  outer.Entries.push_back({.Name = "AFTER.TXT", .Data = std::string(400, 'a')});
  const std::string outerBytes = BuildZip(outer);
  const size_t afterData = outerBytes.find(std::string(400, 'a'));
  const struct {
    const char* Case;
    std::string Bytes;
    uint16_t Status;
    uint32_t Members;
  } cases[] = {
      {"outer cut in its last member", outerBytes.substr(0, afterData + 100),
       StatusNumber(StatusNotZip), 0},
      {"outer whole", outerBytes, 0, 2},
      {"glued after a whole archive", outerBytes + innerBytes, 0, 1},
      {"after a program", std::string(300, 'S') + innerBytes, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    OpenBytes(c.Bytes);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
    SetExtractOptions(Zip, DirectoryBySize);
    MemberList list;
    InitMemberList(list);
    ReadMemberList(Zip, list, MaskList{});
    EXPECT_EQ(ArchiveStatus(Zip), c.Status);
    EXPECT_EQ(list.Count, c.Members);
    FreeMemberList(list);
    CloseArchive(Zip);
  }
}

TEST_F(ReaderOptionsTest, FullNamesKeepsTheWholeStoredName) {
  const std::string name = "DIR/" + std::string(200, 'n') + ".TXT";
  ZipLayout layout;
  layout.Entries.push_back({.Name = name, .Data = "x"});
  OpenBuilt(layout);
  SetExtractOptions(Zip, FullNames);
  MemberList list;
  InitMemberList(list);
  ReadMemberList(Zip, list, MaskList{});
  ASSERT_EQ(list.Count, 1u);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(list.Head->FullName), list.Head->Header.NameLength),
      name);
  EXPECT_EQ(list.Head->Name.View(), name.substr(0, 79));
  FreeMemberList(list);
}

TEST_F(ReaderOptionsTest, KeepExtraFieldsKeepsTheCentralRecordsBlockAlone) {
  ZipLayout layout;
  layout.Entries.push_back(
      {.Name = "A.TXT", .Data = "x", .LocalExtra = "local", .CentralExtra = "central"});
  layout.Entries.push_back({.Name = "B.TXT", .Data = "y"});
  OpenBuilt(layout);
  for (const Options options : {NoOptions, KeepExtraFields}) {
    SCOPED_TRACE(OptionBits(options));
    SetExtractOptions(Zip, options);
    MemberList list;
    InitMemberList(list);
    ReadMemberList(Zip, list, MaskList{});
    ASSERT_EQ(list.Count, 2u);
    if (options == NoOptions) {
      EXPECT_EQ(list.Head->Extra, nullptr);
    } else {
      ASSERT_NE(list.Head->Extra, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Head->Extra),
                            list.Head->Header.ExtraLength),
                "central");
    }
    EXPECT_EQ(list.Tail->Extra, nullptr);  // no block to keep
    EXPECT_EQ(list.Tail->Name.View(), "B.TXT");
    FreeMemberList(list);
  }
  // The allocations run: name 1, block 1, node 1, name 2, node 2; each one
  // refused gives status 8 and leaves no block behind.
  SetExtractOptions(Zip, KeepExtraFields | FullNames);
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE(nth);
    FailAllocation(nth);
    MemberList list;
    InitMemberList(list);
    ReadMemberList(Zip, list, MaskList{});
    EXPECT_EQ(ArchiveStatus(Zip), StatusNoMemory);
    FreeMemberList(list);
    EXPECT_EQ(BlocksInUse(), 0);
  }
  FailAllocation(0);
}

TEST_F(ReaderOptionsTest, RegisteredDecoderAndPasswordOpenWhatTheInstallerRefuses) {
  // A stored member encrypted as zip -P does, its check byte the CRC's high
  // byte, and method 8 given to a decoder of the client's.
  const std::string plain = "Corvane Screen\r\n";
  const uint32_t crc = testsupport::ReferenceCrc32(plain);
  std::string secret(12, 'h');
  secret[11] = char(crc >> 24);
  secret += plain;
  EncryptionKeys keys = KeysForPassword("pass");
  EncryptBytes(keys, reinterpret_cast<uint8_t*>(secret.data()), secret.size());
  ZipLayout layout;
  layout.Entries.push_back({.Name = "SECRET.TXT",
                            .Data = secret,
                            .Flags = 1,
                            .Crc32 = crc,
                            .UncompressedSize = uint32_t(plain.size())});
  // Raw deflate of "abcabcabc": a fixed-code block.
  const std::string deflated("\x4b\x4c\x4a\x4e\x04\x23\x00", 7);
  layout.Entries.push_back({.Name = "D.TXT",
                            .Data = deflated,
                            .Method = 8,
                            .VersionNeeded = 20,
                            .Crc32 = testsupport::ReferenceCrc32("abcabcabc"),
                            .UncompressedSize = 9});
  OpenBuilt(layout);
  EXPECT_EQ(
      Run(ReaderOptions).Statuses,
      (std::vector<uint16_t>{StatusNumber(StatusEncrypted), StatusNumber(StatusUnknownMethod)}));
  SetPassword(Zip, "wrong");
  RegisterDecoder(Zip, 8, Inflate);
  EXPECT_EQ(Run(ReaderOptions).Statuses, (std::vector<uint16_t>{StatusNumber(StatusEncrypted), 0}));
  SetPassword(Zip, "pass");
  const Outcome opened = Run(ReaderOptions);
  EXPECT_EQ(opened.Statuses, (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(opened.Output, plain + "abcabcabc");
}

}  // namespace
}  // namespace zipengine
