// The walk of a salvage: every local header the scan found, in file order,
// each read as the member it begins, its sizes weighed (salvage_reading.h),
// the member taken when they lead to the next record or its CRC-32 confirms
// them; the signatures inside a member taken are part of its data.
#include "zipengine/salvage.h"

#include <algorithm>
#include <utility>

#include "archive/data_descriptor.h"
#include "archive/directory_entry.h"
#include "archive/header_resync.h"
#include "archive/local_header.h"
#include "archive/positioned_read.h"
#include "archive/salvage_hints.h"
#include "archive/salvage_reading.h"
#include "archive/salvage_scan.h"
#include "engine/utilities.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/engine.h"
#include "zipengine/extra_fields.h"
#include "zipengine/member_name.h"
#include "zipengine/options.h"

namespace zipengine {

namespace {

// The record a member's node carries: its central record's where one
// matched it, else one made from its local header; the sizes, CRC-32 and
// offset are the salvage's.
CentralHeader NodeHeader(const LocalReading& local, const CentralHint* hint,
                         const MemberReading& reading) {
  CentralHeader h;
  if (hint != nullptr) {
    h = hint->Header;
    h.ExtraLength = uint16_t(hint->Extra.size());
    h.CommentLength = uint16_t(hint->Comment.size());
  } else {
    const LocalFields& f = local.Fields;
    h.VersionNeeded = f.VersionNeeded;
    // The host decides how a name without the UTF-8 flag reads: a Unix
    // field in the local header names Unix, where names are UTF-8.
    if (HasUnixField(ExtraBytes(local.Extra.data(), local.Extra.size())))
      h.VersionMadeBy = uint16_t(UnixHost << 8 | (f.VersionNeeded & 0xFF));
    h.Flags = f.Flags;
    h.Method = f.Method;
    h.ModTime = f.ModTime;
    h.ModDate = f.ModDate;
    h.ExtraLength = uint16_t(local.Extra.size());
  }
  h.NameLength = uint16_t(hint != nullptr ? hint->Name.size() : local.Name.size());
  h.Crc32 = reading.Crc32;
  h.CompressedSize = reading.DataLength + EditedGrowth(reading.Edits);
  h.UncompressedSize = reading.UncompressedSize;
  h.LocalHeaderOffset = local.HeaderStart;
  h.DiskNumberStart = 0;
  return h;
}

// A copy of bytes in a block of the engine's own, for a node to own.
uint8_t* BlockOf(const void* bytes, size_t count, bool& ok) {
  uint8_t* block = nullptr;
  if (count == 0) return nullptr;
  if (!AllocBlock(block, uint16_t(count))) {
    ok = false;
    return nullptr;
  }
  std::copy_n(static_cast<const uint8_t*>(bytes), count, block);
  return block;
}

// Appends the node of a member when its name passes the masks.
bool AppendSalvaged(Engine& engine, MemberList& list, const MaskList& masks,
                    const LocalReading& local, const CentralHint* hint,
                    const SalvagedMember& member, const MemberReading& reading) {
  const CentralHeader header = NodeHeader(local, hint, reading);
  const std::string& fullName = hint != nullptr ? hint->Name : local.Name;
  const std::string name = CutText(fullName);
  if (!MatchMasks(name, masks)) return true;
  const std::vector<uint8_t>& extra = hint != nullptr ? hint->Extra : local.Extra;
  bool ok = true;
  uint8_t* comment = nullptr;
  if (hint != nullptr && OptionSet(engine, LoadMemberComments))
    comment = BlockOf(hint->Comment.data(), hint->Comment.size(), ok);
  uint8_t* full =
      OptionSet(engine, FullNames) ? BlockOf(fullName.data(), fullName.size(), ok) : nullptr;
  uint8_t* extraBlock =
      OptionSet(engine, KeepExtraFields) ? BlockOf(extra.data(), extra.size(), ok) : nullptr;
  if (ok && AppendMember(list, header, comment, name)) {
    MemberNode& node = *list.Tail;
    node.FullName = full;
    node.Extra = extraBlock;
    node.Directory = IsDirectoryEntry(header, fullName.empty() ? '\0' : fullName.back());
    node.Salvaged = &member;
    return true;
  }
  FreeBlock(comment, header.CommentLength);
  FreeBlock(full, header.NameLength);
  FreeBlock(extraBlock, header.ExtraLength);
  return false;
}

// The central records no member took, less those inside a member's data (a
// stored archive's own).
void NoteLostRecords(const CentralHints& hints, SalvageReport& report) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const SalvagedMember& member : report.Members)
    if (!member.Damaged)
      spans.emplace_back(member.DataStart, member.DataStart + member.StoredLength);
  for (const CentralHint& hint : hints.Records) {
    if (hint.Used) continue;
    const bool inside = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
      return hint.Position >= span.first && hint.Position < span.second;
    });
    if (!inside)
      report.Lost.push_back({hint.Name, hint.Header.Flags, hint.Header.UncompressedSize});
  }
}

// Adds places of local headers (sorted) to those found, and as anchors, in
// one merge each.
void AddLocalPlaces(RecordSignatures& found, const std::vector<uint64_t>& places) {
  const auto merge = [&](std::vector<uint64_t>& into) {
    const auto middle = long(into.size());
    into.insert(into.end(), places.begin(), places.end());
    std::inplace_merge(into.begin(), into.begin() + middle, into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
  };
  merge(found.Local);
  merge(found.Anchors);
}

// True when the record's name stands where its local header's name would.
bool NameStandsAt(Engine& engine, const SalvageWalk& walk, const CentralHint& hint,
                  uint64_t position, Status& result) {
  const uint64_t at = position + LocalHeaderSize;
  if (hint.Name.empty() || at + hint.Name.size() > walk.Size) return false;
  std::vector<uint8_t> name(hint.Name.size());
  uint32_t got = 0;
  result = ReadAt(engine.Dos, engine.Archive.File, at, name.data(), uint32_t(name.size()), got);
  return result == StatusOk && got == name.size() &&
         std::equal(name.begin(), name.end(), hint.Name.begin(),
                    [](uint8_t a, char b) { return a == uint8_t(b); });
}

// The local headers the central records place where no signature stands,
// whose name is the record's: their signature was damaged, or their fixed
// fields past reading (the record then stands in for them). They join the
// local headers found, with their places as anchors. Returns StatusOk or the
// code of a failed read.
Status FindDamagedHeaders(SalvageWalk& walk) {
  Engine& engine = walk.Zip;
  RecordSignatures& found = walk.Found;
  std::vector<uint64_t> added;
  for (size_t index = 0; index < walk.Hints.Records.size(); ++index) {
    const CentralHint& hint = walk.Hints.Records[index];
    if (!hint.LocalPosition) continue;
    const uint64_t position = *hint.LocalPosition;
    if (std::binary_search(found.Local.begin(), found.Local.end(), position)) continue;
    LocalReading local;
    Status result = StatusOk;
    if (ReadLocalHeader(engine.Dos, engine.Archive.File, walk.Size, position, local, result,
                        true) &&
        local.Name == hint.Name) {
      walk.BrokenSignatures.push_back(position);
    } else if (result == StatusOk && NameStandsAt(engine, walk, hint, position, result)) {
      walk.RebuiltHeaders.emplace(position, index);
    } else {
      if (result != StatusOk) return result;
      continue;
    }
    added.push_back(position);
  }
  std::sort(added.begin(), added.end());
  added.erase(std::unique(added.begin(), added.end()), added.end());
  AddLocalPlaces(found, added);
  std::vector<uint64_t>& broken = walk.BrokenSignatures;
  std::sort(broken.begin(), broken.end());
  broken.erase(std::unique(broken.begin(), broken.end()), broken.end());
  return StatusOk;
}

// The member whose local header's signature stands at a position.
struct MemberAt {
  bool Found = false;  // a member is there, its data confirmed or not
  LocalReading Local;
  CentralHint* Hint = nullptr;
  MemberReading Reading;
  ReadingVerdict Verdict = ReadingVerdict::Damaged;
  std::string HeaderWords;  // what was done to its header, when anything was
};

// The readings of the local header a central record stands in for: its
// fields, its name, and its data after an extra field of the record's
// length, or where the record's compressed size (and a descriptor) leads to
// the next record, the extra field between the name and them. Returns
// StatusOk or the code of a failed read.
Status RebuiltHeaders(SalvageWalk& walk, uint64_t position, const CentralHint& hint,
                      std::vector<LocalReading>& readings) {
  const CentralHeader& h = hint.Header;
  LocalReading local;
  local.HeaderStart = position;
  local.Fields = {.VersionNeeded = h.VersionNeeded,
                  .Flags = h.Flags,
                  .Method = h.Method,
                  .ModTime = h.ModTime,
                  .ModDate = h.ModDate,
                  .Crc32 = h.Crc32,
                  .CompressedSize = h.CompressedSize,
                  .UncompressedSize = h.UncompressedSize,
                  .NameLength = uint16_t(hint.Name.size()),
                  .ExtraLength = 0};
  local.Name = hint.Name;
  local.Repaired = true;
  local.ExtraStart = position + LocalHeaderSize + hint.Name.size();
  const uint64_t nameEnd = local.ExtraStart;
  std::vector<uint64_t> starts = {nameEnd + h.ExtraLength};
  const uint64_t next = AnchorAtOrAfter(walk.Found, nameEnd);
  for (const uint32_t descriptor : {0u, 16u, 12u, 24u}) {
    if (descriptor != 0 && (h.Flags & DescriptorFlag) == 0) continue;
    if (next < nameEnd + descriptor + h.CompressedSize) continue;
    const uint64_t start = next - descriptor - h.CompressedSize;
    if (start - nameEnd <= UINT16_MAX &&
        std::find(starts.begin(), starts.end(), start) == starts.end())
      starts.push_back(start);
  }
  for (const uint64_t start : starts) {
    if (start > walk.Size) continue;
    LocalReading& reading = readings.emplace_back(local);
    reading.Fields.ExtraLength = uint16_t(start - nameEnd);
    reading.DataStart = start;
    reading.Extra.resize(reading.Fields.ExtraLength);
    uint32_t got = 0;
    const Status result = ReadAt(walk.Zip.Dos, walk.Zip.Archive.File, nameEnd, reading.Extra.data(),
                                 uint32_t(reading.Extra.size()), got);
    if (result != StatusOk) return result;
  }
  return StatusOk;
}

// The member a central record stands in for the local header of: the first
// reading whose CRC-32 the data confirm, else the first. Returns StatusOk or
// the code of a failed read.
Status ReadRebuiltMember(SalvageWalk& walk, uint64_t position, CentralHint& hint, MemberAt& found) {
  if (hint.Used) return StatusOk;
  std::vector<LocalReading> readings;
  const Status result = RebuiltHeaders(walk, position, hint, readings);
  if (result != StatusOk) return result;
  for (LocalReading& local : readings) {
    MemberReading reading;
    const ReadingVerdict verdict = WeighMember(walk, local, &hint, reading, true);
    if (verdict == ReadingVerdict::ReadFailed) return walk.Failure;
    if (found.Found && verdict == ReadingVerdict::Damaged) continue;
    found = MemberAt{.Found = true,
                     .Local = std::move(local),
                     .Hint = &hint,
                     .Reading = std::move(reading),
                     .Verdict = verdict,
                     .HeaderWords = "its local header, from the central directory"};
    if (verdict != ReadingVerdict::Damaged) break;
  }
  return StatusOk;
}

// The header read as it stands; where it reads as nonsense, or the member it
// gives is damaged, read again with bytes put back or taken out, the first
// such reading whose CRC-32 the data confirm winning. Returns StatusOk or the
// code of a failed read.
Status ReadMemberAt(SalvageWalk& walk, uint64_t position, MemberAt& found) {
  Engine& engine = walk.Zip;
  platform::DosFile& file = engine.Archive.File;
  Status result = StatusOk;
  // A header the central record stands in for: only what its CRC-32
  // confirms is taken.
  if (const auto rebuilt = walk.RebuiltHeaders.find(position); rebuilt != walk.RebuiltHeaders.end())
    return ReadRebuiltMember(walk, position, walk.Hints.Records[rebuilt->second], found);
  const bool broken =
      std::binary_search(walk.BrokenSignatures.begin(), walk.BrokenSignatures.end(), position);
  if (ReadLocalHeader(engine.Dos, file, walk.Size, position, found.Local, result, broken)) {
    found.Local.Repaired = broken;
    if (broken) found.HeaderWords = "its local header's signature";
    found.Hint = HintFor(walk.Hints, walk.Found, position, found.Local.Name);
    found.Verdict = WeighMember(walk, found.Local, found.Hint, found.Reading);
    if (found.Verdict == ReadingVerdict::ReadFailed) return walk.Failure;
    found.Found = true;
    if (found.Verdict != ReadingVerdict::Damaged) return StatusOk;
  }
  if (result != StatusOk) return result;
  SalvageReport& report = walk.Report;
  if (report.HeaderRepairs >= report.Limits.MostHeaderRepairs) {
    report.HeaderRepairsBounded = true;
    return StatusOk;
  }
  ++report.HeaderRepairs;
  std::vector<ResyncedHeader> readings;
  result = ResyncLocalHeader(engine.Dos, file, walk.Size, position, walk.Found, readings);
  if (result != StatusOk) return result;
  // The readings a central record names first: a name put together with a
  // lost byte put back is right where the directory's is.
  std::vector<std::pair<ResyncedHeader*, CentralHint*>> weighed;
  for (ResyncedHeader& resynced : readings) {
    if (!ReachesARecord(walk, resynced.Reading)) continue;
    CentralHint* hint = HintFor(walk.Hints, walk.Found, position, resynced.Reading.Name);
    if (hint == nullptr) hint = HintForDamagedName(walk.Hints, resynced.Reading.Name);
    weighed.emplace_back(&resynced, hint);
  }
  std::stable_partition(weighed.begin(), weighed.end(),
                        [](const auto& reading) { return reading.second != nullptr; });
  for (const auto& [resynced, hint] : weighed) {
    MemberReading reading;
    const ReadingVerdict verdict = WeighMember(walk, resynced->Reading, hint, reading, true);
    if (verdict == ReadingVerdict::ReadFailed) return walk.Failure;
    if (verdict == ReadingVerdict::Damaged) continue;
    // The record of another member whose name differs only where a byte was
    // put back: its CRC-32 is not the data's.
    if (hint != nullptr && hint->Header.Crc32 != reading.Crc32) continue;
    LocalReading local = std::move(resynced->Reading);
    // The name the central record gives, when it fills in a lost byte.
    if (hint != nullptr) local.Name = hint->Name;
    found = MemberAt{.Found = true,
                     .Local = std::move(local),
                     .Hint = hint,
                     .Reading = std::move(reading),
                     .Verdict = verdict,
                     .HeaderWords = std::move(resynced->Words)};
    return StatusOk;
  }
  return StatusOk;
}

}  // namespace

void SalvageMemberList(Engine& engine, MemberList& list, const MaskList& masks,
                       SalvageReport& report) {
  const SalvageLimits limits = report.Limits;
  report = SalvageReport{};
  report.Limits = limits;
  OpenArchiveState& archive = engine.Archive;
  uint64_t size = 0;
  Status result = StatusOf(engine.Dos.FileSizeWide(archive.File, size));
  SalvageWalk walk{.Zip = engine,
                   .Size = size,
                   .Report = report,
                   .Found = {},
                   .Hints = {},
                   .BrokenSignatures = {},
                   .RebuiltHeaders = {}};
  if (result == StatusOk)
    result = ScanSignatures(engine.Dos, archive.File, size, limits.MostSignatures, walk.Found);
  if (result == StatusOk)
    result = ReadCentralHints(engine.Dos, archive.File, size, walk.Found, walk.Hints);
  if (result == StatusOk) result = FindDamagedHeaders(walk);
  if (result != StatusOk) {
    SetArchiveStatus(engine, result);
    return;
  }
  report.ScanBounded = walk.Found.Bounded || walk.Hints.Bounded;
  report.DirectoryRecords = uint32_t(walk.Hints.Records.size());
  // Every member's bytes are its own wherever they stand, directories
  // between them or not; one that runs past the end of the file meets it.
  archive.PrefixBytes = 0;
  archive.DirectoryStart = UINT64_MAX;

  uint64_t cursor = 0;  // the end of the last member taken
  for (const uint64_t position : walk.Found.Local) {
    if (position < cursor) continue;
    MemberAt found;
    result = ReadMemberAt(walk, position, found);
    if (result != StatusOk) break;
    if (!found.Found) continue;
    if (found.Hint != nullptr) found.Hint->Used = true;
    const LocalReading& local = found.Local;
    const MemberReading& reading = found.Reading;
    SalvagedMember& member = report.Members.emplace_back();
    member.HeaderStart = local.HeaderStart;
    member.DataStart = local.DataStart;
    member.StoredLength = reading.DataLength;
    member.ExtraStart = local.ExtraStart;
    member.ExtraLength = uint16_t(local.Extra.size());
    member.Edits = reading.Edits;
    member.Sizes = reading.Source;
    member.FromDirectory = found.Hint != nullptr;
    member.HeaderRepaired = local.Repaired;
    member.Checked = found.Verdict == ReadingVerdict::Checked;
    member.Damaged = found.Verdict == ReadingVerdict::Damaged;
    member.Repair = found.HeaderWords;
    member.Empty = reading.Empty;
    if (!reading.Repair.empty())
      member.Repair += (member.Repair.empty() ? "" : ", its data: ") + reading.Repair;
    if (!AppendSalvaged(engine, list, masks, local, found.Hint, member, reading)) {
      SetArchiveStatus(engine, StatusNoMemory);
      return;
    }
    // A damaged member's claimed sizes are not trusted: the records after
    // its header are looked at all the same.
    if (!member.Damaged) cursor = member.DataStart + member.StoredLength + reading.DescriptorLength;
  }
  if (result != StatusOk) {
    SetArchiveStatus(engine, result);
    return;
  }
  NoteLostRecords(walk.Hints, report);
  SetArchiveStatus(engine, list.Count == 0 ? StatusNoMatch : StatusOk);
}

}  // namespace zipengine
