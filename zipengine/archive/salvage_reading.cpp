#include "archive/salvage_reading.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

#include "archive/data_descriptor.h"
#include "archive/little_endian.h"
#include "archive/positioned_read.h"
#include "extract/decode_method.h"
#include "extract/repair_search.h"
#include "extract/trial_decode.h"
#include "io/decoder_io.h"
#include "zipengine/archive_status.h"
#include "zipengine/engine.h"

namespace zipengine {

namespace {

// What one source says of the member.
struct SizeClaim {
  uint64_t DataLength = 0;
  uint64_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  SizeSource Source = SizeSource::LocalHeader;
  // The bits of the CRC-32 and the uncompressed size the claim knows (a
  // header read again with a byte put back into one of them knows three of
  // its bytes); the decoded data give the others.
  uint32_t CrcKnown = 0xFFFFFFFFu;
  uint32_t SizeKnown = 0xFFFFFFFFu;
  bool Whole() const { return CrcKnown == 0xFFFFFFFFu && SizeKnown == 0xFFFFFFFFu; }
  // The size a trial is given: the largest the known bits allow.
  uint64_t TrialSize() const { return UncompressedSize | uint32_t(~SizeKnown); }
  bool SameSizes(const SizeClaim& other) const {
    return DataLength == other.DataLength && UncompressedSize == other.UncompressedSize &&
           Crc32 == other.Crc32;
  }
};

// The member being weighed.
struct Weighing {
  SalvageWalk& Walk;
  const LocalReading& Local;
  std::vector<SizeClaim> Claims;  // the local header's first, then the central record's
  bool Descriptor = false;        // bit 3: a descriptor follows the data
  CentralHeader Trial;            // the member as trials decode it
};

uint64_t Room(const Weighing& w) {
  return w.Walk.Size - w.Local.DataStart;
}

// The descriptor after length bytes of data of the CRC-32 given, when the
// member has one there; false on a failed read too (walk.Failure set).
bool DescriptorAfter(Weighing& w, uint64_t length, uint32_t crc, DataDescriptor& descriptor) {
  if (!w.Descriptor || length > Room(w)) return false;
  Status result = StatusOk;
  const bool found = ReadDescriptorAt(w.Walk.Zip.Dos, w.Walk.Zip.Archive.File,
                                      w.Local.DataStart + length, length, crc, descriptor, result);
  if (result != StatusOk) w.Walk.Failure = result;
  return found;
}

// True when the claim's data, and its descriptor, end where a record (or the
// file) begins; descriptorLength gets the descriptor's bytes.
bool Lands(Weighing& w, const SizeClaim& claim, uint32_t& descriptorLength) {
  descriptorLength = 0;
  if (claim.DataLength > Room(w)) return false;
  const uint64_t end = w.Local.DataStart + claim.DataLength;
  DataDescriptor descriptor;
  if (DescriptorAfter(w, claim.DataLength, claim.Crc32, descriptor) &&
      IsAnchor(w.Walk.Found, end + descriptor.Length)) {
    descriptorLength = descriptor.Length;
    return true;
  }
  return IsAnchor(w.Walk.Found, end);
}

void Take(MemberReading& reading, const SizeClaim& claim, uint32_t descriptorLength) {
  reading.DataLength = claim.DataLength;
  reading.UncompressedSize = claim.UncompressedSize;
  reading.Crc32 = claim.Crc32;
  reading.Source = claim.Source;
  reading.DescriptorLength = descriptorLength;
}

bool Affordable(const SalvageWalk& walk) {
  const bool affordable = walk.TrialSpent < walk.Report.Limits.TrialBytes + walk.Size;
  if (!affordable) walk.Report.TrialsBounded = true;
  return affordable;
}

TrialOutcome Decode(Weighing& w, uint64_t available, uint64_t uncompressedSize,
                    const std::vector<ByteEdit>* edits = nullptr) {
  CentralHeader header = w.Trial;
  header.UncompressedSize = uncompressedSize;
  const TrialOutcome outcome =
      TrialDecodeArchive(w.Walk.Zip, header, w.Local.DataStart, available, edits);
  w.Walk.TrialSpent += outcome.Taken + InBufferSize;
  return outcome;
}

// True when the trial's output is what the claim says: its CRC-32, and its
// size unless the claim leaves it open, in the bits the claim knows.
bool Confirms(const TrialOutcome& outcome, const SizeClaim& claim) {
  return outcome.Status == StatusOk &&
         (outcome.Crc32 & claim.CrcKnown) == (claim.Crc32 & claim.CrcKnown) &&
         (claim.UncompressedSize == UnknownSize ||
          (outcome.Produced & claim.SizeKnown) == (claim.UncompressedSize & claim.SizeKnown)) &&
         (claim.SizeKnown == 0xFFFFFFFFu || outcome.Produced <= UINT32_MAX);
}

// The claim with what a trial that confirmed it decoded in its open bits.
SizeClaim Completed(SizeClaim claim, const TrialOutcome& outcome) {
  if (claim.Whole()) return claim;
  claim.Crc32 = outcome.Crc32;
  claim.UncompressedSize = outcome.Produced;
  claim.CrcKnown = claim.SizeKnown = 0xFFFFFFFFu;
  return claim;
}

// How far past a member's end a decoder given a larger size may run at the
// end of its data: the sizes within it of where it stopped are tried.
constexpr uint64_t OpenSizeReach = 1024;

// A confirmed claim whose data run past the next record (a header that says
// too much): the data end at the first record at or after where the decoder
// stopped, when that is before the claim's end.
SizeClaim CutAtNextRecord(const Weighing& w, SizeClaim claim, const TrialOutcome& outcome) {
  if (!outcome.EndedEarly) return claim;
  const std::vector<uint64_t>& anchors = w.Walk.Found.Anchors;
  const auto next =
      std::lower_bound(anchors.begin(), anchors.end(), w.Local.DataStart + outcome.Taken);
  if (next != anchors.end() && *next < w.Local.DataStart + claim.DataLength)
    claim.DataLength = *next - w.Local.DataStart;
  return claim;
}

// Each claim decoded as it stands. Of those the data confirm, the first that
// leads to the next record wins, else the first, cut at the next record.
bool TryClaims(Weighing& w, MemberReading& reading) {
  std::optional<std::pair<SizeClaim, TrialOutcome>> unlanded;
  for (const SizeClaim& claim : w.Claims) {
    if (claim.DataLength > Room(w) || !Affordable(w.Walk)) continue;
    TrialOutcome outcome = Decode(w, claim.DataLength, claim.TrialSize());
    // With the size open, the decoder ran on to the end of the data, a step
    // or so past the member's end: each size the known bits allow a little
    // before where it stopped is tried.
    if (claim.SizeKnown != 0xFFFFFFFFu && outcome.Status == StatusOk && !Confirms(outcome, claim)) {
      const uint32_t open = ~claim.SizeKnown;
      const unsigned shift = unsigned(std::countr_zero(open));
      for (uint64_t v = 0; v <= 0xFF; ++v) {
        const uint64_t size = (claim.UncompressedSize & claim.SizeKnown) | (v << shift);
        if (size > outcome.Produced || size + OpenSizeReach < outcome.Produced) continue;
        const TrialOutcome exact = Decode(w, claim.DataLength, size);
        if (Confirms(exact, claim)) {
          outcome = exact;
          break;
        }
      }
    }
    if (!Confirms(outcome, claim)) continue;
    const SizeClaim confirmed = Completed(claim, outcome);
    uint32_t descriptorLength = 0;
    if (Lands(w, confirmed, descriptorLength)) {
      Take(reading, confirmed, descriptorLength);
      return true;
    }
    if (!unlanded) unlanded.emplace(confirmed, outcome);
  }
  if (!unlanded) return false;
  const SizeClaim cut = CutAtNextRecord(w, unlanded->first, unlanded->second);
  uint32_t descriptorLength = 0;
  Lands(w, cut, descriptorLength);
  Take(reading, cut, descriptorLength);
  return true;
}

// The sizes a decoder that stops by itself is given: none where it needs
// none, else each size claimed.
std::vector<uint64_t> SizesToTry(const Weighing& w) {
  std::vector<uint64_t> sizes;
  if (StreamEndsItself(w.Trial.Method, w.Trial.Flags, false)) sizes.push_back(UnknownSize);
  if (StreamEndsItself(w.Trial.Method, w.Trial.Flags, true))
    for (const SizeClaim& claim : w.Claims)
      if (std::find(sizes.begin(), sizes.end(), claim.TrialSize()) == sizes.end())
        sizes.push_back(claim.TrialSize());
  return sizes;
}

// Decoded up to the end of its own stream, with all the file after it at
// hand: the data end where the decoder stopped, and the CRC-32 to match is
// a claim's or that of the descriptor that follows.
bool TryStreamEnd(Weighing& w, MemberReading& reading) {
  for (const uint64_t size : SizesToTry(w)) {
    if (!Affordable(w.Walk)) return false;
    const TrialOutcome outcome = Decode(w, Room(w), size);
    if (outcome.Status != StatusOk || !outcome.EndedEarly) continue;
    SizeClaim found{.DataLength = outcome.Taken,
                    .UncompressedSize = outcome.Produced,
                    .Crc32 = outcome.Crc32,
                    .Source = SizeSource::StreamEnd};
    DataDescriptor descriptor;
    const bool described = DescriptorAfter(w, outcome.Taken, outcome.Crc32, descriptor) &&
                           descriptor.UncompressedSize == outcome.Produced;
    const bool claimed = std::any_of(w.Claims.begin(), w.Claims.end(),
                                     [&](const SizeClaim& c) { return Confirms(outcome, c); });
    if (!described && !claimed) continue;
    if (described) found.Source = SizeSource::DataDescriptor;
    // A writer may leave a byte or so after the stream's end: a claim that
    // leads there from a little further on keeps its own length.
    uint32_t descriptorLength = described ? descriptor.Length : 0;
    for (const SizeClaim& claim : w.Claims) {
      uint32_t landing = 0;
      if (claim.DataLength >= outcome.Taken && claim.DataLength <= outcome.Taken + 4 &&
          claim.Crc32 == outcome.Crc32 && Lands(w, claim, landing)) {
        found.DataLength = claim.DataLength;
        descriptorLength = landing;
        break;
      }
    }
    Take(reading, found, descriptorLength);
    return true;
  }
  return false;
}

// A stored member with a descriptor ends where the descriptor whose CRC-32
// matches the bytes before it stands.
bool TryStoredDescriptor(Weighing& w, MemberReading& reading) {
  if (w.Trial.Method != 0 || !w.Descriptor || !Affordable(w.Walk)) return false;
  const uint64_t budget = w.Walk.Report.Limits.TrialBytes + w.Walk.Size - w.Walk.TrialSpent;
  uint64_t length = 0;
  DataDescriptor descriptor;
  Status result = StatusOk;
  const bool found =
      FindStoredDescriptor(w.Walk.Zip.Dos, w.Walk.Zip.Archive.File, w.Local.DataStart, w.Walk.Size,
                           budget, length, descriptor, result);
  if (result != StatusOk) w.Walk.Failure = result;
  w.Walk.TrialSpent += found ? length : std::min(budget, Room(w));
  if (!found) return false;
  Take(reading,
       {.DataLength = length,
        .UncompressedSize = length,
        .Crc32 = descriptor.Crc32,
        .Source = SizeSource::DataDescriptor},
       descriptor.Length);
  return true;
}

// A descriptor with its signature standing just before a record: where a
// streamed member's data end, even when the data are damaged, and what they
// must give. Its 32-bit form, or the 64-bit one when that fills the space.
bool SignedDescriptorBefore(Weighing& w, uint64_t record, SizeClaim& claim, uint32_t& length) {
  constexpr uint32_t Reach = 24;  // the longer form's bytes
  // A member of a few bytes leaves less room than that before the record.
  if (record < w.Local.DataStart + 16) return false;
  const uint32_t count = uint32_t(std::min<uint64_t>(Reach, record - w.Local.DataStart));
  uint8_t bytes[Reach];
  uint32_t got = 0;
  if (ReadAt(w.Walk.Zip.Dos, w.Walk.Zip.Archive.File, record - count, bytes, count, got) !=
          StatusOk ||
      got != count)
    return false;
  for (const uint32_t form : {16u, 24u}) {
    if (form > count) continue;
    const uint8_t* d = bytes + count - form;
    if (Long(d) != DescriptorSignature) continue;
    const bool wide = form == 24;
    claim = {.DataLength = wide ? Long64(d + 8) : Long(d + 8),
             .UncompressedSize = wide ? Long64(d + 16) : Long(d + 12),
             .Crc32 = Long(d + 4),
             .Source = SizeSource::DataDescriptor};
    length = form;
    return true;
  }
  return false;
}

// The first few records after the data's start: where the data may end.
constexpr size_t RecordsTried = 3;

// Decoded up to each of the next records (less a descriptor before it).
bool TryNextRecords(Weighing& w, MemberReading& reading) {
  const std::vector<uint64_t>& anchors = w.Walk.Found.Anchors;
  auto next = std::lower_bound(anchors.begin(), anchors.end(), w.Local.DataStart);
  std::vector<uint64_t> tried;
  for (size_t n = 0; n < RecordsTried && next != anchors.end(); ++n, ++next) {
    const uint64_t gap = *next - w.Local.DataStart;
    for (const uint32_t descriptorLength : {0u, 12u, 16u, 20u, 24u}) {
      if ((descriptorLength != 0 && !w.Descriptor) || descriptorLength > gap) continue;
      const uint64_t length = gap - descriptorLength;
      if (std::find(tried.begin(), tried.end(), length) != tried.end()) continue;
      tried.push_back(length);
      std::vector<uint64_t> sizes;
      if (w.Trial.Method == 0) sizes.push_back(length);
      for (const SizeClaim& claim : w.Claims) sizes.push_back(claim.UncompressedSize);
      if (sizes.empty() && StreamEndsItself(w.Trial.Method, w.Trial.Flags, false))
        sizes.push_back(UnknownSize);
      for (const uint64_t size : sizes) {
        if (!Affordable(w.Walk)) return false;
        const TrialOutcome outcome = Decode(w, length, size);
        if (outcome.Status != StatusOk) continue;
        DataDescriptor descriptor;
        const bool described = descriptorLength != 0 &&
                               DescriptorAfter(w, length, outcome.Crc32, descriptor) &&
                               descriptor.Length == descriptorLength &&
                               descriptor.UncompressedSize == outcome.Produced;
        // The space up to a record is weighed by the CRC-32 alone: the sizes
        // claimed may be the false ones (a header claiming 4 GiB).
        const bool claimed = std::any_of(w.Claims.begin(), w.Claims.end(), [&](const SizeClaim& c) {
          return Confirms(outcome, c) ||
                 (c.Whole() && outcome.Produced > 0 && outcome.Crc32 == c.Crc32);
        });
        if (!described && !claimed) continue;
        Take(reading,
             {.DataLength = length,
              .UncompressedSize = outcome.Produced,
              .Crc32 = outcome.Crc32,
              .Source = SizeSource::NextRecord},
             described ? descriptorLength : 0);
        return true;
      }
    }
  }
  return false;
}

// A member the file's end cuts off, its missing bytes read as zeros: where
// its output ends in a run its last codes only repeat (a picture's last
// rows of one colour), the codes zeros decode to repeat it as well, and the
// CRC-32 says whether they did. The zeros may well decode to shorter codes
// than those cut off: the decoder is given as many as it takes to reach
// the member's size, up to the bound.
bool TryZeroTail(Weighing& w, MemberReading& reading) {
  const uint64_t room = Room(w);
  const uint32_t most = w.Walk.Report.Limits.MostZeroTail;
  for (const SizeClaim& claim : w.Claims) {
    if (claim.DataLength <= room || !claim.Whole() || claim.DataLength - room > most ||
        !StreamEndsItself(w.Trial.Method, w.Trial.Flags, true) || !Affordable(w.Walk))
      continue;
    std::vector<ByteEdit> zeros(most, ByteEdit{.Position = room, .Inserted = 0});
    const TrialOutcome outcome = Decode(w, room + most, claim.UncompressedSize, &zeros);
    if (!Confirms(outcome, claim) || outcome.Taken < room) continue;
    // As many zeros as the decoder took, the claim's own length at least.
    zeros.resize(std::max(outcome.Taken, claim.DataLength) - room);
    if (!Confirms(Decode(w, room + zeros.size(), claim.UncompressedSize, &zeros), claim)) continue;
    Take(reading, claim, 0);
    reading.DataLength = room;
    reading.Repair = "its last bytes, cut off by the end of the file, read as " +
                     std::to_string(zeros.size()) + " zeros";
    reading.Edits = std::move(zeros);
    return true;
  }
  return false;
}

// The data of a member between its start and the next record, short or
// long by a few bytes of what a claim says, repaired as a text-mode
// transfer damages them, where the CRC-32 confirms it.
bool TryRepairs(Weighing& w, MemberReading& reading) {
  const SalvageLimits& limits = w.Walk.Report.Limits;
  RepairBudget budget{.Tries = limits.RepairTries, .Bytes = limits.RepairBytes};
  // Where the data may end, each with the claims it is weighed against: each
  // of the next records against every claim, and for a streamed member the
  // signed descriptor just before one of them against what it says.
  struct Ending {
    uint64_t DataEnd = 0;
    std::vector<SizeClaim> Claims;
    uint32_t DescriptorLength = 0;
  };
  std::vector<Ending> endings;
  const std::vector<uint64_t>& anchors = w.Walk.Found.Anchors;
  auto next = std::lower_bound(anchors.begin(), anchors.end(), w.Local.DataStart + 1);
  for (size_t n = 0; n < RecordsTried && next != anchors.end(); ++n, ++next) {
    endings.push_back({*next, w.Claims, 0});
    if (!w.Descriptor) continue;
    SizeClaim described;
    uint32_t length = 0;
    if (SignedDescriptorBefore(w, *next, described, length))
      endings.push_back({*next - length, {described}, length});
  }
  for (const Ending& ending : endings) {
    const uint64_t gap = ending.DataEnd - w.Local.DataStart;
    if (gap > limits.RepairLargest) continue;
    std::vector<uint8_t> data;
    for (const SizeClaim& claim : ending.Claims) {
      const int64_t shift = int64_t(claim.DataLength) - int64_t(gap);
      // A repair is weighed by the whole CRC-32 and size it must give. A
      // stored member may be short by as many bytes as it has lines: the
      // search bounds itself by the edits it chooses.
      const bool stored = w.Trial.Method == 0;
      const int64_t reach = stored ? int64_t(gap) : int64_t(limits.MostShift);
      if (shift == 0 || shift > reach || -shift > reach ||
          (stored && claim.UncompressedSize != claim.DataLength) || !claim.Whole())
        continue;
      if (data.empty()) {
        data.resize(gap);
        uint32_t got = 0;
        const Status result = ReadAt(w.Walk.Zip.Dos, w.Walk.Zip.Archive.File, w.Local.DataStart,
                                     data.data(), uint32_t(gap), got);
        if (result != StatusOk || got != gap) {
          w.Walk.Failure = result;
          return false;
        }
      }
      CentralHeader target = w.Trial;
      target.UncompressedSize = claim.UncompressedSize;
      target.Crc32 = claim.Crc32;
      std::vector<ByteEdit> edits;
      std::string words;
      if (SearchTransferRepair(w.Walk.Zip, target, data, shift, budget, edits, words)) {
        Take(reading, claim, ending.DescriptorLength);
        reading.DataLength = gap;
        reading.Edits = std::move(edits);
        reading.Repair = std::move(words);
        return true;
      }
    }
  }
  if (budget.Spent || budget.Skipped) {
    w.Walk.Report.SearchBounded = true;
    ++w.Walk.Report.SearchesBounded;
  }
  return false;
}

// The reading a member no trial confirmed keeps: its claim, with its data
// cut where the next member's header begins, so that it takes nothing of
// the next member's bytes and what is decoded of it can still be kept. Data
// that run past the end of the file are left so: the extraction says the
// archive ends inside them.
void TakeNearest(Weighing& w, MemberReading& reading) {
  const std::vector<uint64_t>& locals = w.Walk.Found.Local;
  const auto next = std::upper_bound(locals.begin(), locals.end(), w.Local.HeaderStart);
  const uint64_t limit = next != locals.end() ? *next - w.Local.DataStart : UINT64_MAX;
  SizeClaim claim =
      w.Claims.empty() ? SizeClaim{.DataLength = std::min(limit, Room(w))} : w.Claims.front();
  claim.DataLength = std::min(claim.DataLength, limit);
  Take(reading, claim, 0);
}

}  // namespace

int64_t EditedGrowth(const std::vector<ByteEdit>& edits) {
  int64_t growth = 0;
  for (const ByteEdit& edit : edits) growth += edit.Inserted >= 0 ? 1 : -1;
  return growth;
}

bool ReachesARecord(const SalvageWalk& walk, const LocalReading& local) {
  const LocalFields& f = local.Fields;
  // A streamed member's header gives no size to lead anywhere.
  if ((f.Flags & DescriptorFlag) != 0 && f.CompressedSize == 0) return true;
  if (f.CompressedSize > walk.Size - local.DataStart) return false;
  const uint64_t end = local.DataStart + f.CompressedSize;
  const uint64_t shift = walk.Report.Limits.MostShift;
  const std::vector<uint64_t>& anchors = walk.Found.Anchors;
  const uint64_t from = std::max(local.DataStart, end > shift ? end - shift : 0);
  const auto next = std::lower_bound(anchors.begin(), anchors.end(), from);
  // Data and a descriptor of up to 24 bytes, or data a few bytes short or long.
  return next != anchors.end() && *next <= end + shift + 24;
}

namespace {

// True when every claim says the member holds nothing (no bytes, the CRC-32
// of none), unencrypted: no decoding can change what it is.
bool ClaimsEmpty(const Weighing& w) {
  return !w.Claims.empty() && (w.Local.Fields.Flags & 1) == 0 &&
         std::all_of(w.Claims.begin(), w.Claims.end(), [](const SizeClaim& c) {
           return c.Whole() && c.UncompressedSize == 0 && c.Crc32 == 0;
         });
}

// The claims weighed in turn, as the file's header comment says.
ReadingVerdict WeighClaims(Weighing& w, MemberReading& reading, bool mustDecode) {
  SalvageWalk& walk = w.Walk;
  const LocalFields& f = w.Local.Fields;
  const bool localSizes = !w.Claims.empty() && w.Claims.front().Source == SizeSource::LocalHeader;
  // Claims that agree with each other and lead to the next record.
  const bool agreed = w.Claims.size() == 1 ||
                      (w.Claims.size() == 2 && (!localSizes || w.Claims[0].SameSizes(w.Claims[1])));
  uint32_t descriptorLength = 0;
  if (!w.Claims.empty() && agreed && !mustDecode && Lands(w, w.Claims.back(), descriptorLength)) {
    Take(reading, w.Claims.back(), descriptorLength);
    return ReadingVerdict::Agreed;
  }
  if (walk.Failure != StatusOk) return ReadingVerdict::ReadFailed;
  // Encrypted members and methods without a decoder cannot be tried, nor can
  // any member once the trials have spent their bound: the first claim that
  // lands, else the nearest reading, goes to the extraction unchecked.
  const bool triable = (f.Flags & 1) == 0 && MethodDecodable(walk.Zip, f.Method);
  if (!triable || !Affordable(walk)) {
    for (const SizeClaim& claim : w.Claims)
      if (Lands(w, claim, descriptorLength)) {
        Take(reading, claim, descriptorLength);
        return ReadingVerdict::Agreed;
      }
    TakeNearest(w, reading);
    return mustDecode ? ReadingVerdict::Damaged : ReadingVerdict::Agreed;
  }
  if (TryClaims(w, reading) || TryStreamEnd(w, reading) || TryStoredDescriptor(w, reading) ||
      TryNextRecords(w, reading) || TryZeroTail(w, reading) || TryRepairs(w, reading))
    return walk.Failure != StatusOk ? ReadingVerdict::ReadFailed : ReadingVerdict::Checked;
  if (walk.Failure != StatusOk) return ReadingVerdict::ReadFailed;
  TakeNearest(w, reading);
  return ReadingVerdict::Damaged;
}

}  // namespace

ReadingVerdict WeighMember(SalvageWalk& walk, const LocalReading& local, const CentralHint* hint,
                           MemberReading& reading, bool mustDecode) {
  const LocalFields& f = local.Fields;
  Weighing w{
      .Walk = walk, .Local = local, .Claims = {}, .Descriptor = (f.Flags & 8) != 0, .Trial = {}};
  w.Trial.Method = f.Method;
  w.Trial.Flags = f.Flags;
  w.Trial.VersionNeeded = f.VersionNeeded;
  // A writer that streamed the member leaves the local header's fields 0.
  const bool localSizes = !(w.Descriptor && f.CompressedSize == 0 && f.Crc32 == 0);
  if (localSizes)
    w.Claims.push_back({.DataLength = f.CompressedSize,
                        .UncompressedSize = f.UncompressedSize,
                        .Crc32 = f.Crc32,
                        .Source = SizeSource::LocalHeader,
                        .CrcKnown = local.CrcKnown,
                        .SizeKnown = local.SizeKnown});
  if (hint != nullptr) {
    const CentralHeader& h = hint->Header;
    w.Claims.push_back(
        {h.CompressedSize, h.UncompressedSize, h.Crc32, SizeSource::CentralDirectory});
  }

  ReadingVerdict verdict = WeighClaims(w, reading, mustDecode);
  // Nothing of a member that holds nothing needs decoding; a header read
  // again must still show its data lead somewhere.
  if (verdict != ReadingVerdict::ReadFailed && !mustDecode && ClaimsEmpty(w) &&
      reading.UncompressedSize == 0 && reading.Crc32 == 0) {
    reading.Empty = true;
    if (verdict == ReadingVerdict::Damaged) verdict = ReadingVerdict::Checked;
  }
  return verdict;
}

}  // namespace zipengine
