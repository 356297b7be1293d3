// Salvage: the members of an archive whose central directory is missing,
// damaged or wrong, found by their local headers. The archive is scanned for
// the records' signatures (so members are found after a front that was cut
// off and in two archives glued together); each member's sizes come from its
// local header, the central record that matches it, its data descriptor, the
// end of its method's own stream or the space up to the next record, and a
// reading the central directory does not confirm is decoded and taken only
// when its CRC-32 matches. Local headers with a byte lost or gained are read
// again with the byte put back or taken out, and data a few bytes short or
// long from a text-mode transfer (CR LF to LF, LF to CR LF, a NUL dropped)
// are repaired where the CRC-32 confirms the repair. Every search is bounded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zipengine/mask_list.h"
#include "zipengine/member_list.h"

namespace zipengine {

struct Engine;

// One change that turns a member's data as the archive holds them into the
// bytes its header describes: a byte put in before the stored byte at
// Position (a CR or NUL a transfer dropped; Position may be the data's
// length), or the stored byte at Position taken out (a CR a transfer added).
struct ByteEdit {
  uint64_t Position = 0;  // in the member's data as stored, 0 for its first byte
  int16_t Inserted = -1;  // the byte put in, 0 to 255; -1: the byte there is taken out
  friend bool operator==(const ByteEdit&, const ByteEdit&) = default;
};

// Where a salvaged member's sizes came from.
enum class SizeSource : uint8_t {
  LocalHeader,
  CentralDirectory,
  DataDescriptor,  // the descriptor after its data
  StreamEnd,       // the end of its method's stream
  NextRecord,      // the space up to the next record's signature
};

// How a salvaged member was read.
struct SalvagedMember {
  uint64_t HeaderStart = 0;   // where its local header begins
  uint64_t DataStart = 0;     // its first byte of data
  uint64_t StoredLength = 0;  // bytes of data in the archive, before the edits
  uint64_t ExtraStart = 0;    // its local header's extra field block
  uint16_t ExtraLength = 0;
  std::vector<ByteEdit> Edits;  // the repair, in the order of Position
  SizeSource Sizes = SizeSource::LocalHeader;
  bool FromDirectory = false;   // a central record matches it
  bool HeaderRepaired = false;  // its local header read with a byte put back or taken out
  // The salvage decoded it: Checked when its CRC-32 matched, Damaged when no
  // reading tried gave the CRC-32 (what it holds is the reading nearest to
  // one). Neither: its sizes agree and only the extraction decodes it.
  bool Checked = false;
  bool Damaged = false;
  std::string Repair;  // what was repaired, in words; empty when nothing was
  // Its sizes and CRC-32 say it holds nothing: it is the empty file, and its
  // data (a damaged stream of nothing) are not decoded.
  bool Empty = false;
};

// A central record whose member no local header gave.
struct LostRecord {
  std::string Name;    // the record's name as stored
  uint16_t Flags = 0;  // the record's (bit 11: the name is UTF-8)
  uint64_t UncompressedSize = 0;
};

// The bounds of a salvage: every scan and search stops at them and says so.
struct SalvageLimits {
  uint32_t MostSignatures = 1u << 20;  // of each kind kept from the scan
  // Input bytes all trial decodings together may read beyond the archive's
  // own size (each member is read once by the extraction in any case).
  uint64_t TrialBytes = uint64_t{1} << 30;
  // The largest member a repair search takes, and the tries and bytes
  // decoded one search may spend.
  uint64_t RepairLargest = uint64_t{64} << 20;
  uint32_t RepairTries = 1u << 20;
  uint64_t RepairBytes = uint64_t{256} << 20;
  uint32_t MostShift = 4096;  // bytes a compressed member may be short or long by
  // Bytes of a member cut off by the file's end that are read as zeros, for
  // the CRC-32 to say whether what it decodes to is the member's.
  uint32_t MostZeroTail = 1u << 16;
  // Local headers read again with bytes put back or taken out: each gives a
  // few thousand readings to weigh.
  uint32_t MostHeaderRepairs = 4096;
};

struct SalvageReport {
  SalvageLimits Limits;
  // Every member found, in archive order; the nodes SalvageMemberList
  // appends point here, so the report outlives the list.
  std::deque<SalvagedMember> Members;
  std::vector<LostRecord> Lost;
  uint32_t DirectoryRecords = 0;  // central records found
  bool ScanBounded = false;       // more signatures than MostSignatures
  bool TrialsBounded = false;     // TrialBytes were spent: later readings taken unchecked
  bool SearchBounded = false;     // a repair search stopped at its bound
  uint32_t SearchesBounded = 0;
  uint32_t HeaderRepairs = 0;         // local headers read again
  bool HeaderRepairsBounded = false;  // more than MostHeaderRepairs were to be
};

// Scans the engine's open archive and appends a node for every member found
// whose name passes the masks, in archive order; each node's Salvaged
// points into report.Members. The engine's status is 0, the code of a failed
// read, or StatusNoMatch when nothing was found. Extraction then reads each
// member as its SalvagedMember says.
void SalvageMemberList(Engine& engine, MemberList& list, const MaskList& masks,
                       SalvageReport& report);

}  // namespace zipengine
