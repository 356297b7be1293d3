// corvzip --salvage over damaged copies of archives the usual tools make at
// test time (Info-ZIP zip, also streamed with data descriptors, Python's
// zipfile with deflate, bzip2 and LZMA, 7-Zip, corvzip create's DOS methods),
// damaged as downloads and old disks damage them. Each case checks the
// summary's counts against what the damage leaves of the archive's layout,
// and that every member any other tool at hand recovers (7-Zip, unar, zip
// -FF with unzip, bsdtar) corvzip recovers too, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_corvzip.h"
#include "testsupport/noise_bytes.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

void RunIn(const std::string& dir, const std::string& command) {
  [[maybe_unused]] const int status =
      std::system(("cd '" + dir + "' && (" + command + ") >/dev/null 2>&1").c_str());
}

// --- The members ----------------------------------------------------------------------

std::string DosText(int lines, uint32_t seed) {
  static const char* const Words[] = {"SETUP", "copies", "the",  "files", "to",     "your",
                                      "hard",  "disk",   "then", "run",   "GO.BAT", "PKZIP"};
  std::string text;
  for (int line = 0; line < lines; ++line) {
    for (int word = 0; word < 9; ++word) {
      seed = seed * 1103515245u + 12345u;
      text += Words[(seed >> 16) % 12];
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

std::map<std::string, std::string> Members(uint32_t seed) {
  return {{"READ" + std::to_string(seed) + ".ME", DosText(60, seed)},
          {"GAME" + std::to_string(seed) + ".EXE", testsupport::NoiseBytes(9000, seed)},
          {"MANUAL" + std::to_string(seed) + ".TXT", DosText(900, seed + 7)},
          {"TINY" + std::to_string(seed) + ".TXT", "ok\r\n"},
          {"ORDER" + std::to_string(seed) + ".FRM", DosText(150, seed + 3)}};
}

// --- The tools that make the archives ----------------------------------------------------

struct Maker {
  const char* Name;
  const char* Tool;
  const char* Command;  // makes OUT.ZIP of FILES (the members' names) in the current directory
};

const Maker Makers[] = {
    {"zip", "zip", "zip -q OUT.ZIP FILES"},
    {"zip_stored", "zip", "zip -q -0 OUT.ZIP FILES"},
    {"zip_streamed", "zip", "zip -q - FILES | cat > OUT.ZIP"},
    {"python_deflate", "python3",
     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile('OUT.ZIP', 'w', "
     "zipfile.ZIP_DEFLATED); [z.write(n) for n in sys.argv[1:]]; z.close()\" FILES"},
    {"python_streamed", "python3",
     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, 'w', "
     "zipfile.ZIP_DEFLATED); [z.write(n) for n in sys.argv[1:]]; z.close()\" FILES | cat > "
     "OUT.ZIP"},
    {"python_bzip2", "python3",
     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile('OUT.ZIP', 'w', "
     "zipfile.ZIP_BZIP2); [z.write(n) for n in sys.argv[1:]]; z.close()\" FILES"},
    {"python_lzma", "python3",
     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile('OUT.ZIP', 'w', "
     "zipfile.ZIP_LZMA); [z.write(n) for n in sys.argv[1:]]; z.close()\" FILES"},
    {"sevenzip", "7zz", "7zz a -tzip OUT.ZIP FILES"},
    {"corvzip_dos_methods", CORVZIP_BINARY, "'" CORVZIP_BINARY "' create OUT.ZIP FILES"},
};

// --- What the archive is made of -----------------------------------------------------------

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// Each member's span in the archive, by its central record: from its local
// header to the end of its data (and descriptor), the next member's header
// or the directory.
struct Span {
  std::string Name;
  size_t Start = 0;
  size_t End = 0;
  size_t DataStart = 0;  // by the local header's own lengths
};

std::vector<Span> Spans(const std::string& archive) {
  const size_t end = archive.rfind("PK\x05\x06");
  const size_t directory = Le(archive, end + 16, 4);
  std::vector<Span> spans;
  for (size_t at = directory; Le(archive, at, 4) == 0x02014B50;) {
    const size_t name = Le(archive, at + 28, 2);
    const size_t blocks = name + Le(archive, at + 30, 2) + Le(archive, at + 32, 2);
    const size_t start = Le(archive, at + 42, 4);
    const size_t data = start + 30 + Le(archive, start + 26, 2) + Le(archive, start + 28, 2);
    spans.push_back({archive.substr(at + 46, name), start, 0, data});
    at += 46 + blocks;
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.Start < b.Start; });
  for (size_t i = 0; i < spans.size(); ++i)
    spans[i].End = i + 1 < spans.size() ? spans[i + 1].Start : directory;
  return spans;
}

// --- The damage, and what it leaves ---------------------------------------------------------

struct Expected {
  unsigned Found = 0;
  unsigned Recovered = 0;
  unsigned Lost = 0;
};

struct Damage {
  const char* Name;
  std::function<std::string(const std::string&)> Apply;
  // The counts the damage leaves of an archive of those spans.
  std::function<Expected(const std::vector<Span>&, size_t size)> Leaves;
  bool RepairsAHeader = false;  // a member's local header is read from its central record
};

size_t DirectoryOf(const std::string& archive) {
  return Le(archive, archive.rfind("PK\x05\x06") + 16, 4);
}

std::string Cut(const std::string& archive, size_t at) {
  return archive.substr(0, at);
}

Expected CutLeaves(const std::vector<Span>& spans, size_t at) {
  Expected e;
  for (const Span& span : spans) {
    if (span.DataStart > at) continue;  // its header is cut: nothing says it was there
    ++e.Found;
    ++(span.End <= at ? e.Recovered : e.Lost);
  }
  return e;
}

constexpr size_t FrontCut = 700;

// The archive through a text-mode transfer: every from turned into to.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
    bytes.replace(at, from.size(), to);
  return bytes;
}

const Damage Damages[] = {
    {"cut_at_90_percent", [](const std::string& a) { return Cut(a, a.size() * 9 / 10); },
     [](const std::vector<Span>& s, size_t size) { return CutLeaves(s, size * 9 / 10); }},
    {"cut_at_50_percent", [](const std::string& a) { return Cut(a, a.size() / 2); },
     [](const std::vector<Span>& s, size_t size) { return CutLeaves(s, size / 2); }},
    {"directory_zeroed",
     [](const std::string& a) {
       std::string b = a;
       std::fill(b.begin() + long(DirectoryOf(a)), b.end(), '\0');
       return b;
     },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     }},
    {"directory_scrambled",
     [](const std::string& a) {
       std::string b = a;
       const size_t from = DirectoryOf(a);
       const std::string noise = testsupport::NoiseBytes(b.size() - from, 17);
       std::copy(noise.begin(), noise.end(), b.begin() + long(from));
       return b;
     },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     }},
    {"front_cut_off", [](const std::string& a) { return a.substr(FrontCut); },
     [](const std::vector<Span>& s, size_t) {
       // The members whose headers are gone are named by the directory alone.
       Expected e{unsigned(s.size()), 0, 0};
       for (const Span& span : s) ++(span.Start >= FrontCut ? e.Recovered : e.Lost);
       return e;
     }},
    {"through_crlf_to_lf", [](const std::string& a) { return Replaced(a, "\r\n", "\n"); },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     }},
    {"through_lf_to_crlf", [](const std::string& a) { return Replaced(a, "\n", "\r\n"); },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     }},
    {"local_signature_broken",
     [](const std::string& a) {
       std::string b = a;
       const Span third = Spans(a)[2];
       b[third.Start + 2] = b[third.Start + 3] = '\0';
       return b;
     },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     },
     true},
    {"local_fields_zeroed",
     [](const std::string& a) {
       std::string b = a;
       const Span third = Spans(a)[2];
       std::fill(b.begin() + long(third.Start), b.begin() + long(third.Start) + 30, '\0');
       return b;
     },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()), 0};
     },
     true},
    {"member_data_flipped",
     [](const std::string& a) {
       std::string b = a;
       const Span third = Spans(a)[2];
       b[(third.Start + 60 + third.End) / 2] ^= 0x5A;
       return b;
     },
     [](const std::vector<Span>& s, size_t) {
       return Expected{unsigned(s.size()), unsigned(s.size()) - 1, 1};
     }},
};

// --- The peers ---------------------------------------------------------------------------

struct Peer {
  const char* Tool;
  const char* Command;  // extracts DAMAGED.ZIP into the directory OUT
};

const Peer Peers[] = {
    {"7zz", "7zz x -y -oOUT DAMAGED.ZIP"},
    {"unar", "unar -q -D -f -o OUT DAMAGED.ZIP"},
    {"zip", "yes | zip -FF DAMAGED.ZIP --out FIXED.ZIP && unzip -o -q FIXED.ZIP -d OUT"},
    {"bsdtar", "mkdir -p OUT && bsdtar -xf DAMAGED.ZIP -C OUT"},
};

// The members in dir/out whose bytes are those they were made from.
std::set<std::string> Recovered(const std::string& out,
                                const std::map<std::string, std::string>& members) {
  std::set<std::string> good;
  for (const auto& [name, bytes] : members)
    if (fs::exists(out + "/" + name) && testsupport::ReadHostFile(out + "/" + name) == bytes)
      good.insert(name);
  return good;
}

// The summary's counts, up to the repaired ones where the damage leaves
// some to repair (then only some of the members, as the bytes fall).
std::string Summary(const Expected& e) {
  return "salvage: " + std::to_string(e.Found) + (e.Found == 1 ? " member" : " members") +
         " found, " + std::to_string(e.Recovered) + " recovered";
}
std::string SummaryEnd(const Expected& e) {
  return " " + std::to_string(e.Lost) + " lost\n";
}

struct SalvageCase {
  const Maker* Made;
  const Damage* Damaged;
};

class SalvageAgainstPeers : public ::testing::TestWithParam<SalvageCase> {};

TEST_P(SalvageAgainstPeers, RecoversWhatTheLayoutLeavesAndEveryPeerDoes) {
  const Maker& maker = *GetParam().Made;
  const Damage& damage = *GetParam().Damaged;
  if (!ToolThere(maker.Tool)) GTEST_SKIP() << maker.Tool << " is missing";
  TempDir dir;
  const std::map<std::string, std::string> members = Members(1);
  std::string names;
  for (const auto& [name, bytes] : members) {
    testsupport::WriteHostFile(dir / name, bytes);
    names += " " + name;
  }
  // The members' times are the same in every run, and so are the archives.
  RunIn(dir.Path, "touch -t 199306151000" + names);
  std::string command = maker.Command;
  command.replace(command.find("FILES"), 5, names);
  RunIn(dir.Path, command);
  const std::string archive = testsupport::ReadHostFile(dir / "OUT.ZIP");
  ASSERT_FALSE(archive.empty()) << command;
  const std::vector<Span> spans = Spans(archive);
  ASSERT_EQ(spans.size(), members.size());
  const std::string damaged = damage.Apply(archive);
  testsupport::WriteHostFile(dir / "DAMAGED.ZIP", damaged);

  const Expected expected = damage.Leaves(spans, archive.size());
  RunResult r = RunCorvzip(dir.Path, "test --salvage DAMAGED.ZIP");
  EXPECT_EQ(r.ExitCode, expected.Lost > 0 ? 1 : 0) << r.Out << r.Err;
  const size_t summary = r.Out.find(Summary(expected));
  ASSERT_NE(summary, std::string::npos) << r.Out << r.Err;
  const std::string counts = r.Out.substr(summary, r.Out.find('\n', summary) + 1 - summary);
  EXPECT_NE(counts.find(SummaryEnd(expected)), std::string::npos) << counts;
  // Only a transfer's damage leaves members to repair, and it does when it
  // changed any byte (a member's, or a header's).
  const bool transfer = std::string(damage.Name).rfind("through_", 0) == 0;
  const std::string stored = archive.substr(0, DirectoryOf(archive));
  EXPECT_EQ(counts.find("repaired") != std::string::npos,
            (transfer && damage.Apply(stored) != stored) || damage.RepairsAHeader)
      << counts;

  r = RunCorvzip(dir.Path, "extract --salvage -d SALVAGED DAMAGED.ZIP");
  const std::set<std::string> ours = Recovered(dir / "SALVAGED", members);
  EXPECT_EQ(ours.size(), expected.Recovered) << r.Out << r.Err;
  for (const Peer& peer : Peers) {
    if (!ToolThere(peer.Tool)) continue;
    fs::remove_all(dir / "OUT");
    fs::remove_all(dir / "FIXED.ZIP");
    RunIn(dir.Path, peer.Command);
    for (const std::string& name : Recovered(dir / "OUT", members))
      EXPECT_TRUE(ours.count(name)) << peer.Tool << " recovers " << name << "; corvzip does not";
  }
}

std::vector<SalvageCase> AllCases() {
  std::vector<SalvageCase> cases;
  for (const Maker& maker : Makers)
    for (const Damage& damage : Damages) cases.push_back({&maker, &damage});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Damaged, SalvageAgainstPeers, ::testing::ValuesIn(AllCases()),
                         [](const auto& param) {
                           return std::string(param.param.Made->Name) + "_" +
                                  param.param.Damaged->Name;
                         });

}  // namespace
}  // namespace corvzip
