// Archives that other ZIP tools make, made by them at test time (a case whose
// tool is missing is skipped), read by corvzip as those tools read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

struct PeerTool {
  const char* Tool;     // the program the case needs
  const char* Command;  // makes OUTER.ZIP in the current directory
};

// --- A stored ZIP archive as the last member --------------------------------------------

const PeerTool StoredArchiveLast[] = {
    {"zip", "zip -q -0 OUTER.ZIP README.TXT INNER.ZIP"},
    {"python3",
     "python3 -c \"import zipfile; z = zipfile.ZipFile('OUTER.ZIP', 'w', zipfile.ZIP_STORED); "
     "z.write('README.TXT'); z.write('INNER.ZIP'); z.close()\""},
    {"7zz", "7zz a -tzip -mx0 OUTER.ZIP README.TXT INNER.ZIP"},
    {CORVZIP_BINARY, "'" CORVZIP_BINARY "' create OUTER.ZIP README.TXT INNER.ZIP --method store"},
};

class StoredArchiveAsLastMember : public ::testing::TestWithParam<PeerTool> {};

TEST_P(StoredArchiveAsLastMember, ReadsAsTheOuterArchive) {
  const PeerTool& peer = GetParam();
  if (!ToolThere(peer.Tool)) GTEST_SKIP() << peer.Tool << " is missing";
  TempDir dir;
  testsupport::WriteHostFile(dir / "README.TXT", "Read me first.\r\n");
  testsupport::ZipLayout inner;
  inner.Entries.push_back({.Name = "INSIDE.TXT", .Data = "inside the inner archive"});
  const std::string innerBytes = testsupport::BuildZip(inner);
  testsupport::WriteHostFile(dir / "INNER.ZIP", innerBytes);
  ASSERT_TRUE(RunIn(dir.Path, peer.Command));

  RunResult r = RunCorvzip(dir.Path, "list OUTER.ZIP");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "") << "no bytes in front of the archive";
  EXPECT_NE(r.Out.find("README.TXT"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(" INNER.ZIP"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("INSIDE.TXT"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(" 2 members\n"), std::string::npos) << r.Out;

  r = RunCorvzip(dir.Path, "extract OUTER.ZIP -d out");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("2 members: 2 extracted, 0 failed"), std::string::npos) << r.Out;
  EXPECT_TRUE(testsupport::ReadHostFile(dir / "out/INNER.ZIP") == innerBytes);
}

INSTANTIATE_TEST_SUITE_P(Peers, StoredArchiveAsLastMember, ::testing::ValuesIn(StoredArchiveLast),
                         [](const auto& param) {
                           const std::string tool = fs::path(param.param.Tool).filename();
                           return tool == "7zz" ? std::string("sevenzip") : tool;
                         });

// --- ZIP64 records ---------------------------------------------------------------------

struct Zip64Peer {
  const char* What;
  const char* Tool;
  const char* Command;  // makes OUT.ZIP from DATA.TXT in the current directory
  const char* Member;   // the name DATA.TXT's data get
  unsigned Members;
};

const Zip64Peer Zip64Peers[] = {
    // The compressed size and the directory's offset saturated, their values
    // in ZIP64 records.
    {"forced", "zip", "zip -q -fz OUT.ZIP DATA.TXT", "DATA.TXT", 1},
    // A ZIP64 end record beside a truthful plain one.
    {"streamed", "zip", "cat DATA.TXT | zip -q OUT.ZIP -", "-", 1},
    // A ZIP64 block in the local header alone.
    {"local", "python3",
     "python3 -c \"import zipfile\nz = zipfile.ZipFile('OUT.ZIP', 'w')\nwith z.open('DATA.TXT', "
     "'w', force_zip64=True) as f: f.write(open('DATA.TXT', 'rb').read())\nz.close()\"",
     "DATA.TXT", 1},
    // More members than the plain count holds: it reads 0xFFFF.
    {"counted", "python3",
     "python3 -c \"import zipfile\nz = zipfile.ZipFile('OUT.ZIP', 'w')\nz.write('DATA.TXT')\n"
     "for i in range(65536): z.writestr('E%05d' % i, '')\nz.close()\"",
     "DATA.TXT", 65537},
};

class Zip64FromPeers : public ::testing::TestWithParam<Zip64Peer> {};

TEST_P(Zip64FromPeers, ListsTestsAndExtracts) {
  const Zip64Peer& peer = GetParam();
  if (!ToolThere(peer.Tool)) GTEST_SKIP() << peer.Tool << " is missing";
  TempDir dir;
  const std::string data = "the member's data, described in ZIP64 records\n";
  testsupport::WriteHostFile(dir / "DATA.TXT", data);
  ASSERT_TRUE(RunIn(dir.Path, peer.Command));

  const std::string members = std::to_string(peer.Members);
  RunResult r = RunCorvzip(dir.Path, "test OUT.ZIP -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find(members + (peer.Members == 1 ? " member: " : " members: ") + members +
                       " OK, 0 failed"),
            std::string::npos)
      << r.Out;
  r = RunCorvzip(dir.Path, std::string("extract OUT.ZIP ") + peer.Member + " -d out");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(dir / ("out/" + std::string(peer.Member))), data);
}

INSTANTIATE_TEST_SUITE_P(Peers, Zip64FromPeers, ::testing::ValuesIn(Zip64Peers),
                         [](const auto& param) { return std::string(param.param.What); });

// --- Directories marked by their attributes alone --------------------------------------------

TEST(DirectoryAttributes, AnMsDosDirectoryWithoutASlashHoldsItsMembers) {
  // Python's zipfile writes the records as they are given: DIR made on
  // MS-DOS (host 0) with the directory attribute and no '/', then a member
  // inside it.
  if (!ToolThere("python3")) GTEST_SKIP() << "python3 is missing";
  TempDir dir;
  ASSERT_TRUE(RunIn(dir.Path,
                    "python3 -c \"import zipfile\nz = zipfile.ZipFile('DIRS.ZIP', 'w')\n"
                    "d = zipfile.ZipInfo('DIR', (1993, 6, 15, 10, 0, 0))\nd.create_system = 0\n"
                    "d.external_attr = 0x10\nz.writestr(d, '')\n"
                    "z.writestr(zipfile.ZipInfo('DIR/IN.TXT', (1993, 6, 15, 10, 0, 0)), 'inside')\n"
                    "z.close()\""));
  RunResult r = RunCorvzip(dir.Path, "list DIRS.ZIP --json");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"name\":\"DIR\","), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"directory\":true"), std::string::npos) << r.Out;
  r = RunCorvzip(dir.Path, "extract DIRS.ZIP --keep-paths -d out");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(fs::is_directory(dir / "out/DIR"));
  EXPECT_EQ(testsupport::ReadHostFile(dir / "out/DIR/IN.TXT"), "inside");
  r = RunCorvzip(dir.Path, "extract DIRS.ZIP -d flat");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(dir / "flat/IN.TXT"), "inside");
  EXPECT_FALSE(fs::exists(dir / "flat/DIR")) << "without paths a directory makes nothing";
  if (ToolThere("7zz")) {
    // 7-Zip reads it as a directory too.
    ASSERT_TRUE(RunIn(dir.Path, "7zz x -oseven DIRS.ZIP"));
    EXPECT_TRUE(fs::is_directory(dir / "seven/DIR"));
  }
}

// --- Broken compressed data -----------------------------------------------------------

TEST(BrokenStreams, AStreamWithoutItsFinalBlockFailsItsMember) {
  // Python's zlib flushes the stream without ending it: every byte of the
  // member comes out and matches its CRC-32, but the last block never comes.
  if (!ToolThere("python3")) GTEST_SKIP() << "python3 is missing";
  TempDir dir;
  const std::string data = "the member whose stream lacks its final block\n";
  testsupport::WriteHostFile(dir / "DATA.TXT", data);
  ASSERT_TRUE(
      RunIn(dir.Path,
            "python3 -c \"import zlib\nc = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
            "d = open('DATA.TXT', 'rb').read()\n"
            "open('STREAM.BIN', 'wb').write(c.compress(d) + c.flush(zlib.Z_SYNC_FLUSH))\""));
  testsupport::ZipLayout layout;
  layout.Entries.push_back({.Name = "SYNC.TXT",
                            .Data = testsupport::ReadHostFile(dir / "STREAM.BIN"),
                            .Method = 8,
                            .VersionNeeded = 20,
                            .Crc32 = testsupport::ReferenceCrc32(data),
                            .UncompressedSize = uint32_t(data.size())});
  testsupport::WriteHostFile(dir / "SYNC.ZIP", testsupport::BuildZip(layout));

  RunResult r = RunCorvzip(dir.Path, "test SYNC.ZIP");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "corvzip: SYNC.TXT: the compressed data are damaged\n");
  r = RunCorvzip(dir.Path, "extract SYNC.ZIP -d out");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "out/SYNC.TXT"));
  if (ToolThere("unzip")) {
    // Info-ZIP unzip finds the stream damaged too.
    EXPECT_FALSE(RunIn(dir.Path, "unzip -tqq SYNC.ZIP"));
  }
}

}  // namespace
}  // namespace corvzip
