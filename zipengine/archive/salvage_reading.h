// How a salvage weighs the sizes of a member it found by its local header.
// The sizes the local header and a matching central record claim are taken
// as they are when they lead exactly to the next record (or the end of the
// file) and agree; otherwise the member is decoded: each claim in turn, then
// to the end of its method's own stream, then (stored, with a descriptor) up
// to the descriptor whose CRC-32 matches the bytes before it, then up to
// each of the next records, then (cut off by the file's end) with the bytes
// cut off read as zeros, then through the repairs of a text-mode transfer.
// A reading is taken only when its CRC-32 confirms it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/local_header.h"
#include "archive/salvage_hints.h"
#include "archive/salvage_scan.h"
#include "zipengine/archive_status.h"
#include "zipengine/salvage.h"

namespace zipengine {

struct Engine;

// What one salvage has found so far and spent.
struct SalvageWalk {
  Engine& Zip;
  uint64_t Size = 0;  // of the archive's file
  SalvageReport& Report;
  RecordSignatures Found;
  CentralHints Hints;
  // Where a central record places a local header of its name whose
  // signature was damaged (also in Found.Local), in file order.
  std::vector<uint64_t> BrokenSignatures;
  // Where it places one whose fixed fields were damaged past reading, its
  // name still there: the record stands in for them (also in Found.Local);
  // by position, the record's index in Hints.Records.
  std::map<uint64_t, size_t> RebuiltHeaders;
  uint64_t TrialSpent = 0;    // input bytes the trial decodings have read
  Status Failure = StatusOk;  // the code of a read that failed
};

struct MemberReading {
  uint64_t DataLength = 0;  // bytes as stored
  uint64_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  uint32_t DescriptorLength = 0;  // of the descriptor after the data, 0 for none
  SizeSource Source = SizeSource::LocalHeader;
  std::vector<ByteEdit> Edits;
  std::string Repair;
  bool Empty = false;  // SalvagedMember::Empty
};

enum class ReadingVerdict : uint8_t {
  Agreed,      // the claimed sizes lead to the next record: taken undecoded
  Checked,     // decoded, and its CRC-32 matched
  Damaged,     // no reading tried gave the CRC-32: reading is the nearest
  ReadFailed,  // a read of the archive failed (walk.Failure)
};

// Weighs the member the local header begins. With mustDecode (a header read
// again with bytes put back or taken out) claims that lead to the next record
// are decoded too, and only a reading whose CRC-32 matches counts: Damaged
// otherwise.
ReadingVerdict WeighMember(SalvageWalk& walk, const LocalReading& local, const CentralHint* hint,
                           MemberReading& reading, bool mustDecode = false);

// True when a claim of the header leads to the next record, or to within a
// repair's reach of it: a reading of a header read again worth weighing.
bool ReachesARecord(const SalvageWalk& walk, const LocalReading& local);

// How many bytes the edits add to the data (fewer than none when they take
// more out than they put in).
int64_t EditedGrowth(const std::vector<ByteEdit>& edits);

}  // namespace zipengine
