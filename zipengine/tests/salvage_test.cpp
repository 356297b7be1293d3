// Salvage over archives built here and then damaged as real ones are: cut
// short, their directory zeroed or scrambled, their front cut off, glued to
// another, a member's data flipped, members streamed with data descriptors.
// Each case says how many members are found, recovered, repaired and lost,
// and every member recovered must give its own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/engine_test_env.h"
#include "testsupport/noise_bytes.h"
#include "zipengine/archive.h"
#include "zipengine/compress.h"
#include "zipengine/member_name.h"
#include "zipengine/salvage.h"

namespace zipengine {
namespace {

using testsupport::ZipEntry;
using testsupport::ZipLayout;

// --- Members ------------------------------------------------------------------------

// Text as DOS wrote it, CR LF ending each line.
std::string DosText(int lines, int seed) {
  std::string text;
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  static const char* const Words[] = {"the",    "kit",  "installs", "CORVANE", "screen", "from",
                                      "floppy", "disk", "and",      "its",     "palette"};
  for (int line = 0; line < lines; ++line) {
    for (int word = 0; word < 8; ++word) {
      x = x * 1103515245u + 12345u;
      text += Words[(x >> 16) % 11];
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

// The member's bytes compressed by the method, with the flags it needs.
ZipEntry Compressed(const std::string& name, const std::string& content, uint16_t method) {
  MemorySourceState state{reinterpret_cast<const uint8_t*>(content.data()), content.size(), 0};
  std::string out;
  const ByteSink sink{[](void* context, const uint8_t* bytes, uint32_t count) -> uint16_t {
                        static_cast<std::string*>(context)->append(
                            reinterpret_cast<const char*>(bytes), count);
                        return 0;
                      },
                      &out};
  const CompressResult result = CompressMember(MemorySource(state), sink, {.Method = method});
  EXPECT_EQ(result.Status, 0);
  ZipEntry e;
  e.Name = name;
  e.Data = out;
  e.Method = method;
  e.Flags = result.Flags;
  e.Crc32 = testsupport::ReferenceCrc32(content);
  e.UncompressedSize = uint32_t(content.size());
  return e;
}

// The members of the archives below, by name, as they must come out.
struct Contents {
  std::map<std::string, std::string> ByName;
};

// An archive of every built-in method, with DOS text, binary bytes and an
// empty member.
ZipLayout MixedArchive(Contents& contents) {
  ZipLayout layout;
  const std::vector<std::pair<std::string, uint16_t>> members = {
      {"READ.ME", 0},   {"CORVANE.HLP", 6}, {"CORVANE.CFG", 1}, {"PALETTE.DAT", 4},
      {"EMPTY.TXT", 0}, {"CORVANE.OVR", 6}, {"NOTES.TXT", 2}};
  int seed = 1;
  for (const auto& [name, method] : members) {
    const std::string content = name == "EMPTY.TXT"     ? std::string()
                                : name == "PALETTE.DAT" ? testsupport::NoiseBytes(3000, 7)
                                                        : DosText(40 + 30 * seed, seed);
    ++seed;
    contents.ByName[name] = content;
    layout.Entries.push_back(Compressed(name, content, method));
  }
  return layout;
}

// Stored members streamed with descriptors (the local header's sizes 0),
// one holding a stored archive of its own, signatures and all.
ZipLayout StreamedArchive(Contents& contents, ZipEntry::Descriptor form) {
  ZipLayout inner;
  Contents innerContents;
  inner.Entries.push_back(Compressed("INNER.TXT", DosText(20, 9), 0));
  const std::string nested = testsupport::BuildZip(inner);
  ZipLayout layout;
  const std::vector<std::pair<std::string, std::string>> members = {
      {"FIRST.TXT", DosText(50, 3)},
      {"NESTED.ZIP", nested},
      {"LAST.BIN", testsupport::NoiseBytes(2000, 5)}};
  for (const auto& [name, content] : members) {
    ZipEntry e = Compressed(name, content, 0);
    e.Flags = 8;
    e.DataDescriptor = form;
    e.LocalSizesZero = true;
    contents.ByName[name] = content;
    layout.Entries.push_back(e);
  }
  return layout;
}

// --- Damage -------------------------------------------------------------------------

std::string CutAt(const std::string& bytes, double share) {
  return bytes.substr(0, size_t(double(bytes.size()) * share));
}

// Where the central directory starts, by the end record's offset.
size_t DirectoryStart(const std::string& bytes) {
  const size_t end = bytes.rfind("PK\x05\x06");
  const auto at = [&](size_t i) { return size_t(uint8_t(bytes[end + 16 + i])) << (8 * i); };
  return at(0) | at(1) | at(2) | at(3);
}

// Where the directory's first record stands: by the end record's offset,
// which bytes lost or gained before it leave a little off.
size_t FirstCentralRecord(const std::string& bytes) {
  const size_t offset = DirectoryStart(bytes);
  return bytes.find("PK\x01\x02", offset > 16 ? offset - 16 : 0);
}

std::string ZeroDirectory(std::string bytes) {
  const size_t from = FirstCentralRecord(bytes);
  std::fill(bytes.begin() + long(from), bytes.end(), '\0');
  return bytes;
}

std::string ScrambleDirectory(std::string bytes) {
  const size_t from = DirectoryStart(bytes);
  const std::string noise = testsupport::NoiseBytes(bytes.size() - from, 99);
  std::copy(noise.begin(), noise.end(), bytes.begin() + long(from));
  return bytes;
}

// The byte in the middle of the data of the member whose local header is
// the count'th, flipped.
std::string FlipMemberData(std::string bytes, int member) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  const size_t next = bytes.find("PK", at + 30 + 12);
  bytes[(at + 30 + 12 + next) / 2] ^= 0x55;
  return bytes;
}

// The member whose local header is the count'th, its data passed through
// change (the local header's sizes as they were); the bytes after it move.
std::string ChangeMemberData(const std::string& bytes, int member,
                             const std::function<std::string(const std::string&)>& change) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  const auto word = [&](size_t i) {
    return size_t(uint8_t(bytes[i])) | size_t(uint8_t(bytes[i + 1])) << 8;
  };
  const size_t data = at + 30 + word(at + 26) + word(at + 28);
  const size_t size = word(at + 18) | word(at + 20) << 16;
  return bytes.substr(0, data) + change(bytes.substr(data, size)) + bytes.substr(data + size);
}

// The compressed size in the count'th local header raised by more bytes
// than its data hold, the directory's record left as it was.
std::string LocalSizeTooLarge(std::string bytes, int member, uint32_t more) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(bytes[at + 18 + size_t(i)]);
  size += more;
  for (size_t i = 0; i < 4; ++i) bytes[at + 18 + i] = char(size >> (8 * i));
  return bytes;
}

// The count'th local header's compressed and uncompressed sizes set.
std::string LocalSizesSet(std::string bytes, int member, uint32_t size) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  for (size_t i = 0; i < 8; ++i) bytes[at + 18 + i] = char(size >> (8 * (i % 4)));
  return bytes;
}

// The count'th local header's signature broken, the rest of it left.
std::string BreakLocalSignature(std::string bytes, int member) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  bytes[at + 2] = 0;
  bytes[at + 3] = 0;
  return bytes;
}

// The count'th local header's 30 fixed bytes zeroed, its name left.
std::string ZeroLocalFields(std::string bytes, int member) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  std::fill(bytes.begin() + long(at), bytes.begin() + long(at) + 30, '\0');
  return bytes;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A CR put in before the count'th LF of the data.
std::string CrBeforeLf(std::string data, int count) {
  size_t at = std::string::npos;
  for (int i = 0; i <= count; ++i) at = data.find('\n', at + 1);
  return at == std::string::npos ? data : data.insert(at, 1, '\r');
}

// The first NUL from the place given on taken out, as a transfer drops it.
std::string DropNul(std::string data, size_t from) {
  const size_t at = data.find('\0', from);
  return at == std::string::npos ? data : data.erase(at, 1);
}

// --- The run ------------------------------------------------------------------------

struct Counts {
  uint32_t Found = 0;
  uint32_t Recovered = 0;
  uint32_t Repaired = 0;
  uint32_t Lost = 0;  // found and failed, or named by a central record alone
  friend bool operator==(const Counts&, const Counts&) = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "found " << c.Found << ", recovered " << c.Recovered << ", repaired " << c.Repaired
             << ", lost " << c.Lost;
}

class SalvageTest : public EngineTest {
 protected:
  struct Outcome {
    Counts Tally;
    std::map<std::string, std::string> Recovered;  // by name
    std::vector<std::string> DecodedNames;         // of every member found, as shown
    SalvageReport Report;
  };

  // Salvages C:\TEST.ZIP holding bytes, decodes every member found and
  // counts them.
  Outcome Salvage(const std::string& bytes) {
    testsupport::WriteHostFile(Host("TEST.ZIP"), bytes);
    OpenHostArchiveForSalvage(Zip, Host("TEST.ZIP"));
    EXPECT_EQ(ArchiveStatus(Zip), 0);
    SetExtractOptions(Zip, AnyOriginOptions);
    Outcome outcome;
    MemberList list;
    InitMemberList(list);
    MaskList everything;
    InitMaskList(everything);
    SalvageMemberList(Zip, list, everything, outcome.Report);
    EXPECT_TRUE(ArchiveStatus(Zip) == 0 || ArchiveStatus(Zip) == StatusNumber(StatusNoMatch));
    Collected run{.Zip = &Zip, .Current = {}, .Results = {}};
    SetOutput(Zip, Collect, &run);
    SetOnExtracted(Zip, Finished, &run);
    ExtractMemberList(Zip, list);
    for (const Result& result : run.Results) {
      ++outcome.Tally.Found;
      outcome.DecodedNames.push_back(DecodedName(NameOf(*result.Node)));
      if (result.Status != 0) {
        ++outcome.Tally.Lost;
        continue;
      }
      ++outcome.Tally.Recovered;
      const SalvagedMember* salvaged = result.Node->Salvaged;
      if (salvaged != nullptr && (!salvaged->Repair.empty() || salvaged->HeaderRepaired))
        ++outcome.Tally.Repaired;
      outcome.Recovered[std::string(result.Node->Name.View())] = result.Bytes;
    }
    outcome.Tally.Found += uint32_t(outcome.Report.Lost.size());
    outcome.Tally.Lost += uint32_t(outcome.Report.Lost.size());
    FreeMemberList(list);
    CloseArchive(Zip);
    return outcome;
  }

 private:
  struct Result {
    const MemberNode* Node = nullptr;
    uint16_t Status = 0;
    std::string Bytes;
  };
  struct Collected {
    Engine* Zip = nullptr;
    std::string Current;
    std::vector<Result> Results;
  };
  static Status Collect(void* context, const uint8_t* bytes, uint32_t count) {
    auto& run = *static_cast<Collected*>(context);
    run.Current.append(reinterpret_cast<const char*>(bytes), count);
    return StatusOk;
  }
  static bool Finished(void* context, const CentralHeader&, std::string_view, Status status) {
    auto& run = *static_cast<Collected*>(context);
    run.Results.push_back({run.Zip->Current, StatusNumber(status), std::move(run.Current)});
    run.Current.clear();
    return true;
  }
};

// Every member recovered gives the bytes it was made from.
void ExpectOwnBytes(const std::map<std::string, std::string>& recovered, const Contents& contents) {
  for (const auto& [name, bytes] : recovered) {
    const auto original = contents.ByName.find(name);
    ASSERT_NE(original, contents.ByName.end()) << name;
    EXPECT_EQ(bytes, original->second) << name;
  }
}

struct DamageCase {
  const char* Name;
  std::function<std::string(const std::string&)> Damage;
  Counts Expected;
};

TEST_F(SalvageTest, DamagedCopiesOfAMixedArchive) {
  Contents contents;
  const std::string archive = testsupport::BuildZip(MixedArchive(contents));
  const DamageCase cases[] = {
      {"intact", [](const std::string& b) { return b; }, {7, 7, 0, 0}},
      {"directory zeroed", ZeroDirectory, {7, 7, 0, 0}},
      {"directory scrambled", ScrambleDirectory, {7, 7, 0, 0}},
      {"cut at 90%", [](const std::string& b) { return CutAt(b, 0.9); }, {7, 6, 0, 1}},
      {"cut at 50%", [](const std::string& b) { return CutAt(b, 0.5); }, {4, 3, 0, 1}},
      {"front cut off", [](const std::string& b) { return b.substr(100); }, {7, 6, 0, 1}},
      {"member data flipped",
       [](const std::string& b) { return FlipMemberData(b, 1); },
       {7, 6, 0, 1}},
      {"glued to itself", [](const std::string& b) { return b + b; }, {14, 14, 0, 0}},
      // The header's size runs into the next member's header: the data end
      // where the decoder stopped, at the next record.
      {"imploded member's local size too large",
       [](const std::string& b) { return LocalSizeTooLarge(b, 1, 7); },
       {7, 7, 0, 0}},
      {"imploded member's local size too large, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(LocalSizeTooLarge(b, 1, 7)); },
       {7, 7, 0, 0}},
      {"stored member's local size too large",
       [](const std::string& b) { return LocalSizeTooLarge(b, 0, 7); },
       {7, 7, 0, 0}},
      // Sizes beyond the file: the space up to the next record, by the CRC-32.
      {"stored member's header claims 4 GiB, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(LocalSizesSet(b, 0, 0xFFFFFFF0u)); },
       {7, 7, 0, 0}},
      {"reduced member's header claims 4 GiB, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(LocalSizesSet(b, 3, 0xFFFFFFF0u)); },
       {7, 7, 0, 0}},
      // The directory places the header; its name confirms it.
      {"a local header's signature broken",
       [](const std::string& b) { return BreakLocalSignature(b, 3); },
       {7, 7, 1, 0}},
      {"two local headers' signatures broken, front cut off",
       [](const std::string& b) {
         return BreakLocalSignature(BreakLocalSignature(b, 4), 1).substr(10);
       },
       {7, 6, 2, 1}},
      // The central record stands in for the fields; the CRC-32 confirms.
      {"a local header's fields zeroed",
       [](const std::string& b) { return ZeroLocalFields(b, 3); },
       {7, 7, 1, 0}},
      {"the fields of an empty member's and the last one's zeroed, front cut off",
       [](const std::string& b) { return ZeroLocalFields(ZeroLocalFields(b, 6), 4).substr(10); },
       {7, 6, 2, 1}},
      // Without the directory nothing says it was there; the member before
      // it still ends where its stream does.
      {"a local header's signature broken, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(BreakLocalSignature(b, 3)); },
       {6, 6, 0, 0}},
      {"shrunk member's local size too large, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(LocalSizeTooLarge(b, 2, 40)); },
       {7, 7, 0, 0}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome outcome = Salvage(c.Damage(archive));
    EXPECT_EQ(outcome.Tally, c.Expected);
    ExpectOwnBytes(outcome.Recovered, contents);
  }
}

// An archive whose members a decoder need not read to the end: an empty
// member of each method that writes data (code trees, follower sets) for
// nothing, and last an imploded
// picture whose output ends in one long run of a single byte.
ZipLayout RunEndingArchive(Contents& contents) {
  ZipLayout layout;
  const std::string picture = testsupport::NoiseBytes(6000, 3) + std::string(120000, '\xFF');
  const std::vector<std::tuple<std::string, std::string, uint16_t>> members = {
      {"README.TXT", DosText(30, 4), 6},
      {"EMPTY.IMP", "", 6},
      {"EMPTY.RED", "", 4},
      {"PICTURE.BMP", picture, 6}};
  for (const auto& [name, content, method] : members) {
    contents.ByName[name] = content;
    layout.Entries.push_back(Compressed(name, content, method));
  }
  return layout;
}

// The first byte of the count'th member's data flipped.
std::string FlipFirstDataByte(std::string bytes, int member) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  const auto word = [&](size_t i) {
    return size_t(uint8_t(bytes[i])) | size_t(uint8_t(bytes[i + 1])) << 8;
  };
  bytes[at + 30 + word(at + 26) + word(at + 28)] ^= 0x5A;
  return bytes;
}

// The archive cut count bytes before the end of its last member's data.
std::string CutInLastMember(const std::string& bytes, size_t count) {
  return bytes.substr(0, FirstCentralRecord(bytes) - count);
}

// Members whose damage cannot change what they decode to: an empty one's
// data (its size and CRC-32 say it holds nothing), and the last bytes of a
// member that ends in a run its last codes only repeat, cut off and read as
// zeros, the CRC-32 confirming the run came out whole.
TEST_F(SalvageTest, MembersTheirDamageCannotChange) {
  Contents contents;
  const std::string archive = testsupport::BuildZip(RunEndingArchive(contents));
  const DamageCase cases[] = {
      {"intact", [](const std::string& b) { return b; }, {4, 4, 0, 0}},
      {"empty imploded member's data flipped, directory zeroed",
       [](const std::string& b) { return ZeroDirectory(FlipFirstDataByte(b, 1)); },
       {4, 4, 0, 0}},
      {"empty reduced member's data flipped",
       [](const std::string& b) { return FlipFirstDataByte(b, 2); },
       {4, 4, 0, 0}},
      {"cut in the run's last codes",
       [](const std::string& b) { return CutInLastMember(b, 30); },
       {4, 4, 1, 0}},
      {"cut in the run's codes, far from their end",
       [](const std::string& b) { return CutInLastMember(b, 300); },
       {4, 4, 1, 0}},
      // Cut in the noise's codes: zeros decode to other bytes.
      {"cut before the run", [](const std::string& b) { return CutAt(b, 0.5); }, {4, 3, 0, 1}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome outcome = Salvage(c.Damage(archive));
    EXPECT_EQ(outcome.Tally, c.Expected);
    ExpectOwnBytes(outcome.Recovered, contents);
  }
}

// Members a text-mode transfer left a few bytes short or long come back
// repaired, wherever the central directory's offsets point after them.
TEST_F(SalvageTest, MembersATransferDamagedAreRepaired) {
  Contents contents;
  const std::string archive = testsupport::BuildZip(MixedArchive(contents));
  const auto through = [](int member,
                          const std::function<std::string(const std::string&)>& change) {
    return [member, change](const std::string& b) { return ChangeMemberData(b, member, change); };
  };
  const DamageCase cases[] = {
      {"stored text, CR LF to LF",
       through(0, [](const std::string& d) { return Replaced(d, "\r\n", "\n"); }),
       {7, 7, 1, 0}},
      {"stored text, LF to CR LF",
       through(0, [](const std::string& d) { return Replaced(d, "\n", "\r\n"); }),
       {7, 7, 1, 0}},
      {"imploded, a CR added before an LF",
       through(1, [](const std::string& d) { return CrBeforeLf(d, 0); }),
       {7, 7, 1, 0}},
      {"shrunk, CRs added before two LFs",
       through(2, [](const std::string& d) { return CrBeforeLf(CrBeforeLf(d, 3), 0); }),
       {7, 7, 1, 0}},
      {"reduced, a NUL dropped",
       through(3, [](const std::string& d) { return DropNul(d, 100); }),
       {7, 7, 1, 0}},
      {"directory zeroed, two members damaged",
       [&](const std::string& b) {
         return ZeroDirectory(ChangeMemberData(
             ChangeMemberData(b, 6, [](const std::string& d) { return CrBeforeLf(d, 1); }), 0,
             [](const std::string& d) { return Replaced(d, "\r\n", "\n"); }));
       },
       {7, 7, 2, 0}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome outcome = Salvage(c.Damage(archive));
    EXPECT_EQ(outcome.Tally, c.Expected);
    ExpectOwnBytes(outcome.Recovered, contents);
  }
}

// The bytes with one taken out (or put in) at an offset of the count'th
// local header.
std::string HeaderByteLost(const std::string& bytes, int member, size_t offset) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  return bytes.substr(0, at + offset) + bytes.substr(at + offset + 1);
}
std::string HeaderByteGained(const std::string& bytes, int member, size_t offset) {
  size_t at = 0;
  for (int i = 0; i <= member; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  return bytes.substr(0, at + offset) + "\x77" + bytes.substr(at + offset);
}

// A local header with a byte lost or gained in any of its fields or its name
// is read again, the lost byte's value found from its field (the compressed
// size that leads to the next record, the name's length in its DOS form, the
// CRC-32 and the size from the data) or from the central record (a name's).
TEST_F(SalvageTest, HeadersWithAByteLostOrGainedAreReadAgain) {
  Contents contents;
  const std::string archive = testsupport::BuildZip(MixedArchive(contents));
  struct HeaderCase {
    const char* Name;
    size_t Offset;   // in the local header of CORVANE.HLP, imploded
    bool Lost;       // else gained
    bool Directory;  // the central directory left (its offsets wrong after the damage)
  };
  const HeaderCase cases[] = {
      {"version lost", 5, true, false},       {"flags lost", 6, true, false},
      {"method lost", 8, true, false},        {"time lost", 11, true, false},
      {"CRC-32 lost", 15, true, false},       {"compressed size lost", 19, true, false},
      {"size lost", 23, true, false},         {"name length lost", 26, true, false},
      {"extra length lost", 28, true, false}, {"name byte lost", 33, true, true},
      {"version gained", 4, false, false},    {"CRC-32 gained", 14, false, false},
      {"size gained", 20, false, false},      {"name length gained", 27, false, false},
      {"name gained", 35, false, true},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string damaged =
        c.Lost ? HeaderByteLost(archive, 1, c.Offset) : HeaderByteGained(archive, 1, c.Offset);
    if (!c.Directory) damaged = ZeroDirectory(damaged);
    const Outcome outcome = Salvage(damaged);
    EXPECT_EQ(outcome.Tally, (Counts{7, 7, 1, 0}));
    ExpectOwnBytes(outcome.Recovered, contents);
  }
}

// Names of a collection's numbered files differ in a character or two: a
// name read again with a lost byte put back may match another member's
// record everywhere but there, and that record's CRC-32 tells it is not
// this member's.
TEST_F(SalvageTest, ANameReadAgainTakesOnlyItsOwnRecord) {
  Contents contents;
  ZipLayout layout;
  int seed = 20;
  for (const char* name : {"F027.TXT", "F052.TXT", "F072.TXT"}) {
    const std::string content = DosText(30, seed++);
    contents.ByName[name] = content;
    layout.Entries.push_back(Compressed(name, content, 1));
  }
  const std::string archive = testsupport::BuildZip(layout);
  struct NameCase {
    const char* Name;
    int Member;
    size_t Offset;  // in its local header: 30 is the name's first byte
  };
  const NameCase cases[] = {
      {"F027.TXT's 7 lost (F0_2.TXT reads as F052.TXT's)", 0, 33},
      {"F072.TXT's 2 lost", 2, 33},
      {"F052.TXT's 5 lost", 1, 32},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome outcome = Salvage(HeaderByteLost(archive, c.Member, c.Offset));
    EXPECT_EQ(outcome.Tally, (Counts{3, 3, 1, 0}));
    ExpectOwnBytes(outcome.Recovered, contents);
  }
  // Where its own record's CRC-32 is wrong too, no record agrees: the data
  // the local header's CRC-32 confirms come out under the name read again,
  // and the record is named as lost.
  std::string wrongRecord = archive;
  const size_t record = wrongRecord.find("PK\x01\x02");
  wrongRecord[record + 16] ^= 0x01;
  const Outcome outcome = Salvage(HeaderByteLost(wrongRecord, 0, 33));
  EXPECT_EQ(outcome.Tally, (Counts{4, 3, 1, 1}));
  EXPECT_EQ(outcome.Recovered.count("F027.TXT"), 0u);
  const auto same = [&](const auto& member) {
    return member.second == contents.ByName["F027.TXT"];
  };
  EXPECT_TRUE(std::any_of(outcome.Recovered.begin(), outcome.Recovered.end(), same));
}

// A whole archive through a text-mode transfer: every local header whose
// bytes held an LF (here the version needed, 1.0, is one) gains a CR, every
// member whose data did gains CRs; CR LF to LF takes CRs out of headers and
// data alike. Every member comes back, the damaged ones repaired.
TEST_F(SalvageTest, AWholeArchiveThroughATextModeTransferComesBack) {
  Contents contents;
  const std::string archive = testsupport::BuildZip(MixedArchive(contents));
  const std::string members = archive.substr(0, DirectoryStart(archive));
  // A member is damaged when its header or data hold what the transfer changes.
  const auto damaged = [&](const std::string& pattern) {
    uint32_t count = 0;
    for (size_t at = members.find("PK\x03\x04"); at != std::string::npos;) {
      const size_t next = members.find("PK\x03\x04", at + 4);
      if (members.substr(at, next == std::string::npos ? std::string::npos : next - at)
              .find(pattern) != std::string::npos)
        ++count;
      at = next;
    }
    return count;
  };
  const uint32_t crlf = damaged("\r\n");
  const uint32_t lf = damaged("\n");
  EXPECT_EQ(lf, 7u) << "every header holds an LF";
  const Outcome toLf = Salvage(Replaced(archive, "\r\n", "\n"));
  EXPECT_EQ(toLf.Tally, (Counts{7, 7, crlf, 0}));
  ExpectOwnBytes(toLf.Recovered, contents);
  const Outcome toCrLf = Salvage(Replaced(archive, "\n", "\r\n"));
  EXPECT_EQ(toCrLf.Tally, (Counts{7, 7, lf, 0}));
  ExpectOwnBytes(toCrLf.Recovered, contents);
}

// Streamed stored members of a line or two through a text-mode transfer:
// the descriptor before the next header says what they must give, though
// it leaves less room than its longer form before that header.
TEST_F(SalvageTest, TinyStreamedMembersThroughATransferAreRepaired) {
  Contents contents;
  ZipLayout layout;
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"OK.TXT", "ok\r\n"}, {"HI.TXT", "hi\r\nyo\r\n"}, {"END.TXT", DosText(3, 2)}}) {
    ZipEntry e = Compressed(name, content, 0);
    e.Flags = 8;
    e.DataDescriptor = ZipEntry::Descriptor::Signed;
    e.LocalSizesZero = true;
    contents.ByName[name] = content;
    layout.Entries.push_back(e);
  }
  const std::string archive = testsupport::BuildZip(layout);
  const DamageCase cases[] = {
      {"CR LF to LF", [](const std::string& b) { return Replaced(b, "\r\n", "\n"); }, {3, 3, 3, 0}},
      {"LF to CR LF", [](const std::string& b) { return Replaced(b, "\n", "\r\n"); }, {3, 3, 3, 0}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome outcome = Salvage(c.Damage(archive));
    EXPECT_EQ(outcome.Tally, c.Expected);
    ExpectOwnBytes(outcome.Recovered, contents);
  }
}

// Stored members streamed with descriptors end where the descriptor whose
// CRC-32 matches the bytes before it stands, signatures inside them (a
// stored archive's own) or not.
TEST_F(SalvageTest, StreamedStoredMembersEndAtTheirDescriptors) {
  for (const ZipEntry::Descriptor form :
       {ZipEntry::Descriptor::Signed, ZipEntry::Descriptor::Unsigned}) {
    SCOPED_TRACE(form == ZipEntry::Descriptor::Signed ? "signed" : "unsigned");
    Contents contents;
    const std::string archive = testsupport::BuildZip(StreamedArchive(contents, form));
    const DamageCase cases[] = {
        {"intact", [](const std::string& b) { return b; }, {3, 3, 0, 0}},
        {"directory zeroed", ZeroDirectory, {3, 3, 0, 0}},
        {"directory cut off",
         [](const std::string& b) { return b.substr(0, DirectoryStart(b)); },
         {3, 3, 0, 0}},
        {"last member cut",
         [](const std::string& b) { return b.substr(0, DirectoryStart(b) - 40); },
         {3, 2, 0, 1}},
        // Its data end at its descriptor, before the next header.
        {"a local header's fields zeroed",
         [](const std::string& b) { return ZeroLocalFields(b, 0); },
         {3, 3, 1, 0}},
    };
    for (const DamageCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const Outcome outcome = Salvage(c.Damage(archive));
      EXPECT_EQ(outcome.Tally, c.Expected);
      ExpectOwnBytes(outcome.Recovered, contents);
    }
  }
}

// A local header names no host; without the central record, a Unix field
// among its extra fields tells that a name beyond ASCII is UTF-8, as it is
// on the systems that write such fields. Without one the name stays code
// page 437, as on DOS.
TEST_F(SalvageTest, ANameFromUnixStaysUtf8WithoutItsCentralRecord) {
  const std::string utf8Name = "caf\xC3\xA9.txt";  // "café.txt"
  const std::string unixOwner("ux\x0B\x00\x01\x04\x00\x00\x00\x00\x04\x00\x00\x00\x00", 15);
  const struct {
    const char* Case;
    std::string LocalExtra;
    std::string Shown;
  } cases[] = {
      {"a Unix field", unixOwner, "caf\xC3\xA9.txt"},
      {"no field", "", "caf\xE2\x94\x9C\xE2\x8C\x90.txt"},  // "caf├⌐.txt"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    ZipEntry entry;
    entry.Name = utf8Name;
    entry.Data = "bytes\r\n";
    entry.LocalExtra = c.LocalExtra;
    const Outcome outcome = Salvage(ZeroDirectory(testsupport::BuildZip(ZipLayout{{entry}})));
    EXPECT_EQ(outcome.Tally, (Counts{1, 1, 0, 0}));
    ASSERT_EQ(outcome.DecodedNames.size(), 1u);
    EXPECT_EQ(outcome.DecodedNames[0], c.Shown);
  }
}

}  // namespace
}  // namespace zipengine
