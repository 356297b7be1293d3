#include "zipengine/extract.h"

#include <algorithm>
#include <iterator>

#include "archive/little_endian.h"
#include "crc32/crc32.h"
#include "engine/utilities.h"
#include "extract/decode_method.h"
#include "io/decoder_io.h"
#include "methods/implode/explode.h"
#include "methods/reduce/unreduce.h"
#include "methods/shrink/unshrink.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"
#include "zipengine/options.h"
#include "zipengine/salvage.h"

namespace zipengine {

namespace {

// The client's decoder for the method, or none.
DecoderProc RegisteredDecoderFor(const Engine& engine, uint16_t method) {
  for (const RegisteredDecoder& known : engine.Decoders)
    if (known.Method == method) return known.Decode;
  return nullptr;
}

// The codes a failed creation keeps; any other becomes "Unable to create
// output file".
Status CreationStatus(Status result) {
  switch (result) {
    case StatusOk:
    case StatusOf(platform::DosCode::PathNotFound):
    case StatusOf(platform::DosCode::InvalidDrive):
    case StatusOf(platform::DosCode::DiskFull):
    case StatusOf(platform::DosCode::DriveNotReady):
      return result;
    default:
      return StatusCannotCreate;
  }
}

// The part of an output name that came from the member's stored name.
std::string_view StoredPart(const Engine& engine, std::string_view outputName) {
  const std::string_view prefix = engine.OutputPrefix;
  if (outputName.substr(0, prefix.size()) == prefix) outputName.remove_prefix(prefix.size());
  return outputName;
}

// True when a kept stored path would lead outside the output directory: an
// absolute path, a drive, or a ".." component.
bool LeavesOutputDirectory(std::string_view storedPart) {
  if (!storedPart.empty() && storedPart.front() == '\\') return true;
  if (storedPart.find(':') != std::string_view::npos) return true;
  size_t start = 0;
  while (start <= storedPart.size()) {
    const size_t end = std::min(storedPart.find('\\', start), storedPart.size());
    if (storedPart.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// True when an output name ends where a file's name would begin.
bool NamesNoFile(std::string_view storedPart) {
  return storedPart.empty() || storedPart.back() == '\\' || storedPart.back() == ':';
}

// A directory entry carries no data: under KeepPaths its directory (and
// every missing level above it) is created, otherwise it is passed over.
void ExtractDirectory(Engine& engine, std::string_view outputName) {
  SetArchiveStatus(engine, StatusOk);
  if (!OptionSet(engine, KeepPaths)) return;
  // Refused also when nothing is written, as a member of such a name is.
  if (LeavesOutputDirectory(StoredPart(engine, outputName))) {
    SetArchiveStatus(engine, StatusCannotCreate);
    return;
  }
  if (engine.DiscardOutput || engine.Output.Call != nullptr) return;
  // Every level of the name, the last one too where no separator ends it (a
  // directory its attributes mark).
  for (size_t p = 0; p < outputName.size();) {
    const size_t end = std::min(outputName.find('\\', p), outputName.size());
    const std::string_view dir = outputName.substr(0, end);
    p = end + 1;
    if (dir.empty() || dir.back() == ':') continue;  // a root or a drive, not to create
    const platform::DosCode result = engine.Dos.MakeDirectory(dir);
    if (result != platform::DosCode::Ok && result != platform::DosCode::AccessDenied) {  // 5: there
      SetArchiveStatus(engine, CreationStatus(StatusOf(result)));
      return;
    }
  }
}

// Copies a stored member block by block through InBuffer (or, under
// LargeStoredBlocks, through the engine's StoredBlock).
void CopyStored(MemberState& m) {
  Engine& engine = *m.Owner;
  uint8_t* block = m.InBuffer;
  uint32_t blockSize = InBufferSize;
  if (OptionSet(engine, LargeStoredBlocks) && m.InLeft > InBufferSize) {
    if (engine.StoredBlock.size() < StoredBlockSize) engine.StoredBlock.resize(StoredBlockSize);
    block = engine.StoredBlock.data();
    blockSize = StoredBlockSize;
  }
  do {
    const uint32_t want = uint32_t(std::min<uint64_t>(m.InLeft, blockSize));
    Status result = StatusOk;
    const uint32_t got = ReadMemberInput(m, block, want, result);
    SetArchiveStatus(engine, result);
    if (result != StatusOk) break;
    if (got == 0 && want > 0) {
      // The archive ends inside the member's data.
      SetArchiveStatus(engine, StatusOf(platform::DosCode::ReadPastEnd));
      break;
    }
    UpdateCrc32(m.RunningCrc, block, got);
    result = WriteMemberOutput(m, block, got);
    m.OutCount += got;
    m.InLeft -= got;
    SetArchiveStatus(engine, result);
    // The slot is read for every block: a callback may empty it.
    const CallbackSlot<ProgressProc> onProgress = engine.Callbacks.OnProgress;
    if (result == StatusOk && onProgress.Call != nullptr &&
        !onProgress.Call(onProgress.Context, OutCount(m),
                         static_cast<int32_t>(m.Header.UncompressedSize)))
      SetArchiveStatus(engine, StatusUserAbort);
  } while (m.InLeft != 0 && ArchiveStatus(engine) == StatusOk);
  m.OutPos = 0;
}

// Gives back what a member holds when ExtractMember leaves, whichever way.
// A client may end the program from inside OnProgress (EndProgram unwinds
// through this call): the buffers are then given back too, and the output
// file is closed but not deleted, as DOS leaves a file when a program ends.
struct MemberGuard {
  MemberState& Member;
  ~MemberGuard() {
    MemberState& m = Member;
    if (m.OutFileOpen) {
      // Only when the member ends abnormally (the program ending from inside
      // a callback): the file stays as DOS leaves it, whatever the close says.
      [[maybe_unused]] const platform::DosCode closed = m.Owner->Dos.Close(m.OutFile);
      m.OutFileOpen = false;
    }
    FreeBlock(m.Window, OutWindowSize);
    FreeBlock(m.InBuffer, InBufferSize);
  }
};

// Positions past 4 GiB are reached only under Zip64Records; the installer's
// engine, like DOS, cannot seek there.
Status SeekArchive(Engine& engine, uint64_t position) {
  if (position > UINT32_MAX && !OptionSet(engine, Zip64Records))
    return StatusOf(platform::DosCode::SeekError);
  return StatusOf(engine.Dos.SeekWide(engine.Archive.File, position));
}

// Under CheckLocalHeaders: false (with engine.Overlapped set when another
// member's data are met) when the member's bytes, from its local header to
// the end of its data, overlap those of a member extracted before in this
// run or run into the central directory; otherwise records them.
bool ClaimSpan(Engine& engine, uint64_t start, uint64_t end) {
  engine.Overlapped = nullptr;
  if (end > engine.Archive.DirectoryStart) return false;
  auto next = engine.Spans.lower_bound(start);
  if (next != engine.Spans.end() && next->first < end) {
    engine.Overlapped = next->second.Node;
    return false;
  }
  if (next != engine.Spans.begin()) {
    const auto before = std::prev(next);
    if (before->second.End > start) {
      engine.Overlapped = before->second.Node;
      return false;
    }
  }
  engine.Spans.emplace(start, Engine::Span{end, engine.Current});
  return true;
}

// Reads count bytes at position into bytes.
Status ReadArchiveBlock(Engine& engine, uint64_t position, std::vector<uint8_t>& bytes,
                        uint32_t count) {
  const Status result = SeekArchive(engine, position);
  if (result != StatusOk) return result;
  bytes.resize(count);
  return StatusOf(engine.Dos.BlockRead(engine.Archive.File, bytes.data(), count, nullptr));
}

// A salvaged member's data stand where the salvage found them, whatever its
// local header says; under CheckLocalHeaders they too must overlap no other
// member's.
Status SeekSalvagedData(Engine& engine, const SalvagedMember& salvaged,
                        std::vector<uint8_t>* localExtra) {
  if (OptionSet(engine, CheckLocalHeaders) &&
      !ClaimSpan(engine, salvaged.HeaderStart, salvaged.DataStart + salvaged.StoredLength))
    return StatusOverlap;
  if (localExtra != nullptr && salvaged.ExtraLength > 0) {
    const Status result =
        ReadArchiveBlock(engine, salvaged.ExtraStart, *localExtra, salvaged.ExtraLength);
    if (result != StatusOk) return result;
  }
  return SeekArchive(engine, salvaged.DataStart);
}

// Moves the archive to the member's data: past the local header, whose own
// name and extra lengths (at its offsets 26 and 28) may differ from those of
// the central record. Under CheckLocalHeaders the header's signature must be
// there and the member's bytes must overlap no other member's. With
// localExtra, the header's extra field block is read into it.
Status SeekMemberData(Engine& engine, const CentralHeader& header, const SalvagedMember* salvaged,
                      std::vector<uint8_t>* localExtra = nullptr) {
  if (salvaged != nullptr) return SeekSalvagedData(engine, *salvaged, localExtra);
  platform::DosFile& archive = engine.Archive.File;
  const bool check = OptionSet(engine, CheckLocalHeaders);
  const uint64_t at = header.LocalHeaderOffset;
  Status result = SeekArchive(engine, check ? at : at + 26);
  if (result != StatusOk) return result;
  uint8_t local[LocalHeaderSize];
  uint8_t* lengths = local + 26;
  result = StatusOf(
      engine.Dos.BlockRead(archive, check ? local : lengths, check ? LocalHeaderSize : 4, nullptr));
  if (check && result == StatusOf(platform::DosCode::ReadPastEnd)) return StatusBadLocalHeader;
  if (result != StatusOk) return result;
  const uint32_t nameLength = Word(lengths);
  const uint32_t extraLength = Word(lengths + 2);
  const uint64_t data = at + LocalHeaderSize + nameLength + extraLength;
  if (check) {
    if (Long(local) != LocalHeaderSignature) return StatusBadLocalHeader;
    if (!ClaimSpan(engine, at, data + header.CompressedSize)) return StatusOverlap;
  }
  if (localExtra != nullptr && extraLength > 0) {
    result = ReadArchiveBlock(engine, at + LocalHeaderSize + nameLength, *localExtra, extraLength);
    if (result != StatusOk) return result;
  }
  return SeekArchive(engine, data);
}

// Reads the 12-byte encryption header with the engine's password and from
// then on decrypts the member's input; false when the header's check byte
// says the password is wrong (or the data are too short to hold one).
bool StartDecryption(MemberState& m) {
  const CentralHeader& h = m.Header;
  if (m.InLeft < EncryptionHeaderSize) return false;
  uint8_t header[EncryptionHeaderSize];
  Status result = StatusOk;
  const uint32_t got = ReadMemberInput(m, header, EncryptionHeaderSize, result);
  if (result != StatusOk || got != EncryptionHeaderSize) return false;
  m.InLeft -= EncryptionHeaderSize;
  m.Keys = KeysForPassword(*m.Owner->Password);
  DecryptBytes(m.Keys, header, EncryptionHeaderSize);
  if (header[EncryptionHeaderSize - 1] != EncryptionCheckByte(h.Flags, h.Crc32, h.ModTime))
    return false;
  m.Decrypting = true;
  return true;
}

// The steps of ExtractMember.

// Whether the member can be extracted at all: a version and a method the
// engine (or a decoder the client registered) knows, an encryption it can
// open, a kept path inside the output directory. Its status, 0 when it can;
// nothing is created otherwise.
Status CheckMember(const Engine& engine, const CentralHeader& header, std::string_view name) {
  // Clients may judge a member by its method alone and decode further
  // methods; the installer takes versions up to 1.0 and methods 0 to 6.
  const bool methodKnown = MethodDecodable(engine, header.Method);
  const bool versionKnown =
      OptionSet(engine, AnyVersionNeeded) || (header.VersionNeeded & 0xFF) <= 10;
  if (!versionKnown || !methodKnown) return StatusUnknownMethod;
  // Bit 6 is PKWARE's strong encryption, which no password here opens.
  if ((header.Flags & 1) && (!engine.Password || (header.Flags & 0x40))) return StatusEncrypted;
  if (OptionSet(engine, KeepPaths) && LeavesOutputDirectory(StoredPart(engine, name)))
    return StatusCannotCreate;
  return StatusOk;
}

// Moves the archive back to where it stood before the member. A member that
// has failed keeps its own status: the move's failure then shows at the
// archive's next move, which every read of another member begins with.
void MoveBack(Engine& engine, uint64_t saved) {
  const Status moved = StatusOf(engine.Dos.SeekWide(engine.Archive.File, saved));
  if (ArchiveStatus(engine) == StatusOk) SetArchiveStatus(engine, moved);
}

// Obtains the member's buffers, moves the archive to its data (saved: where
// it stood before), starts the decryption and creates the output file. False,
// with the status set, when the member ends here; the archive is then moved
// back, unless moving it to the data failed.
bool OpenMember(MemberState& m, std::string_view name, uint64_t& saved,
                const SalvagedMember* salvaged) {
  Engine& engine = *m.Owner;
  if (!AllocBlock(m.Window, OutWindowSize) || !AllocBlock(m.InBuffer, InBufferSize)) {
    SetArchiveStatus(engine, StatusNoMemory);
    return false;
  }
  platform::DosFile& archive = engine.Archive.File;
  // Where the archive stands, to go back there: without it the member
  // cannot be taken out and put back.
  SetArchiveStatus(engine, StatusOf(engine.Dos.FilePosWide(archive, saved)));
  if (ArchiveStatus(engine) != StatusOk) return false;

  // A WinZip AES member names the method inside in its local header's extra
  // field; its decoder decrypts it.
  const bool aes = m.Header.Method == uint16_t(CompressionMethod::WinZipAes);
  SetArchiveStatus(engine,
                   SeekMemberData(engine, m.Header, salvaged, aes ? &m.LocalExtra : nullptr));
  if (ArchiveStatus(engine) != StatusOk) return false;
  // A repaired member's bytes are read with its edits applied.
  if (salvaged != nullptr && !salvaged->Edits.empty()) {
    m.Edits = &salvaged->Edits;
    m.EndAtSize = true;
  }
  if ((m.Header.Flags & 1) && !aes && !StartDecryption(m)) {
    SetArchiveStatus(engine, StatusEncrypted);
    MoveBack(engine, saved);
    return false;
  }

  if (m.Output == MemberOutput::File) {
    // Creating the archive being read over itself would truncate it under
    // the reader: such a member cannot be created.
    CreateOutputFile(engine, m.OutFile, name, &archive);
    if (ArchiveStatus(engine) != StatusOk) {
      SetArchiveStatus(engine, CreationStatus(ArchiveStatus(engine)));
      MoveBack(engine, saved);
      return false;
    }
    m.OutFileOpen = true;
    // Blocks reach the host in large writes; a host failure then shows as
    // the code of a later write or of the close, both of which fail the
    // member.
    engine.Dos.BufferWrites(m.OutFile);
  }
  return true;
}

// Decodes the member by its method, then writes out what the window holds.
void DecodeMember(MemberState& m) {
  DecodeByMethod(m, m.Header.Method);
  const Status status = ArchiveStatus(*m.Owner);
  const bool kept = DamagedDataStatus(status) && OptionSet(*m.Owner, KeepDamaged);
  if (m.OutPos > 0 && (status == StatusOk || kept)) FlushOutput(m);
}

// Sets the output file's date and time, closes it (deleting it when the
// member failed), moves the archive back to saved and compares the CRC-32.
void FinishMember(MemberState& m, std::string_view name, uint64_t saved) {
  Engine& engine = *m.Owner;
  const CentralHeader& header = m.Header;
  if (m.Output == MemberOutput::File) {
    // The date and time go on the open file after the last write. A file
    // whose date cannot be set holds the member all the same: that failure
    // does not fail it.
    [[maybe_unused]] const platform::DosCode dated =
        engine.Dos.SetFileTime(m.OutFile, header.ModDate, header.ModTime);
    const platform::DosCode closed = engine.Dos.Close(m.OutFile);
    m.OutFileOpen = false;
    if (ArchiveStatus(engine) == StatusOk) SetArchiveStatus(engine, StatusOf(closed));
    const Status status = ArchiveStatus(engine);
    if (status != StatusOk && !(DamagedDataStatus(status) && OptionSet(engine, KeepDamaged))) {
      // The member has failed with its own status; a file that cannot be
      // erased stays as the damaged output it is.
      [[maybe_unused]] const platform::DosCode erased = engine.Dos.EraseFile(name);
    }
  }

  MoveBack(engine, saved);
  // Under CheckSizes output of another length than the directory gives is
  // as damaged as output of another CRC-32: a member that claims more than it
  // holds never passes because the bytes it has happen to match the CRC.
  const bool wrongSize = OptionSet(engine, CheckSizes) && m.OutCount != header.UncompressedSize;
  const bool wrongCrc = m.CrcChecked && ~m.RunningCrc != header.Crc32;
  if (ArchiveStatus(engine) == StatusOk && (wrongCrc || wrongSize))
    SetArchiveStatus(engine, StatusBadCrc);
}

}  // namespace

bool MethodDecodable(const Engine& engine, uint16_t method) {
  return BuiltInMethod(method) || RegisteredDecoderFor(engine, method) != nullptr;
}

void DecodeByMethod(MemberState& m, uint16_t method) {
  switch (CompressionMethod(method)) {
    case CompressionMethod::Stored:
      CopyStored(m);
      break;
    case CompressionMethod::Shrunk:
      Unshrink(m);
      break;
    case CompressionMethod::ReducedFactor1:
    case CompressionMethod::ReducedFactor2:
    case CompressionMethod::ReducedFactor3:
    case CompressionMethod::ReducedFactor4:
      Unreduce(m);
      break;
    case CompressionMethod::Imploded:
      Explode(m);
      break;
    default:
      RegisteredDecoderFor(*m.Owner, method)(m);
      break;
  }
}

std::string OutputPrefix(const Engine& engine) {
  return engine.OutputPrefix;
}
void SetOutputPrefix(Engine& engine, std::string_view prefix) {
  engine.OutputPrefix = CutText(prefix);
}
void SetDiscardOutput(Engine& engine, bool discard) {
  engine.DiscardOutput = discard;
}

std::string OutputName(const Engine& engine, std::string_view storedName) {
  std::string name = CutText(storedName);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!OptionSet(engine, KeepPaths)) name = NameWithoutPath(name);
  return CutText(engine.OutputPrefix + name);
}

void CreateOutputFile(Engine& engine, platform::DosFile& file, std::string_view name,
                      const platform::DosFile* spared) {
  std::string_view rest = name;
  std::string built;
  bool done = false;
  while (!done) {
    const platform::DosCode assigned = engine.Dos.Assign(file, name);
    const platform::DosCode created =
        spared != nullptr ? engine.Dos.RewriteSparing(file, *spared) : engine.Dos.Rewrite(file);
    SetArchiveStatus(engine, StatusOf(created != platform::DosCode::Ok ? created : assigned));
    if (ArchiveStatus(engine) != StatusOf(platform::DosCode::PathNotFound) ||
        !OptionSet(engine, KeepPaths)) {
      done = true;
      continue;
    }
    // Create the next missing level, then try the file again. Each pass uses
    // up one component of the name, so the loop ends.
    for (;;) {
      const size_t p = rest.find('\\');
      if (p == std::string_view::npos) {
        done = true;  // no level left to create: the status stays 3
        break;
      }
      built = AddBackslash(built) + std::string(rest.substr(0, p));
      rest.remove_prefix(p + 1);
      if (built.empty() || built.back() == ':') {
        built += '\\';  // a leading '\' or a drive is not a directory to create
        continue;
      }
      const platform::DosCode made = engine.Dos.MakeDirectory(built);
      SetArchiveStatus(engine, StatusOf(made));
      if (made != platform::DosCode::Ok && made != platform::DosCode::AccessDenied) done = true;
      break;
    }
  }
}

namespace {

// ExtractMember for a member of a list: a salvaged one is read where the
// salvage found it.
void ExtractListedMember(Engine& engine, const CentralHeader& header, std::string_view outputName,
                         const SalvagedMember* salvaged) {
  const std::string name = CutText(outputName);
  SetArchiveStatus(engine, CheckMember(engine, header, name));
  if (ArchiveStatus(engine) != StatusOk) return;
  MemberState m;
  m.Owner = &engine;
  m.Header = header;
  m.InLeft = header.CompressedSize;
  m.Output = engine.Output.Call != nullptr ? MemberOutput::Client
             : engine.DiscardOutput        ? MemberOutput::Discard
                                           : MemberOutput::File;
  // A file whose kept name ends in a separator (or is empty) has no name of
  // its own to be created under; it is not taken for its directory.
  if (m.Output == MemberOutput::File && NamesNoFile(StoredPart(engine, name))) {
    SetArchiveStatus(engine, StatusCannotCreate);
    return;
  }
  MemberGuard guard{m};  // gives the buffers back on every way out
  uint64_t saved = 0;
  if (!OpenMember(m, name, saved, salvaged)) return;
  // A salvaged member that holds nothing is not decoded: its stream may be damaged.
  if (salvaged == nullptr || !salvaged->Empty) DecodeMember(m);
  FinishMember(m, name, saved);
}

}  // namespace

void ExtractMember(Engine& engine, const CentralHeader& header, std::string_view outputName) {
  ExtractListedMember(engine, header, outputName, nullptr);
}

void ExtractMemberList(Engine& engine, const MemberList& list) {
  // The run's place in the list is the engine's only while the run lasts,
  // also when a callback ends the program from inside it.
  struct RunGuard {
    Engine& Run;
    ~RunGuard() {
      Run.List = nullptr;
      Run.Current = nullptr;
    }
  } guard{engine};
  engine.List = &list;
  engine.Spans.clear();
  SetArchiveStatus(engine, StatusOk);
  for (const MemberNode* node = list.Head; node != nullptr && ArchiveStatus(engine) == StatusOk;
       node = node->Next) {
    if (!node->Selected) continue;
    engine.Current = node;
    const std::string name = OutputName(engine, node->Name.View());
    const CallbackSlots& slots = engine.Callbacks;
    if (slots.OnConfirm.Call != nullptr &&
        !slots.OnConfirm.Call(slots.OnConfirm.Context, node->Header, name))
      continue;
    if (slots.OnShowName.Call != nullptr)
      slots.OnShowName.Call(slots.OnShowName.Context, uint8_t(node->Header.Method), name);
    // Judged by the whole stored name: a file whose kept name happens to end
    // in a separator is still a file.
    if (node->Directory)
      ExtractDirectory(engine, name);
    else
      ExtractListedMember(engine, node->Header, name, node->Salvaged);
    if (slots.OnExtracted.Call != nullptr) {
      if (!slots.OnExtracted.Call(slots.OnExtracted.Context, node->Header, name,
                                  ArchiveStatus(engine)))
        return;
      SetArchiveStatus(engine, StatusOk);
    }
  }
}

bool MemberSpansDisjoint(Engine& engine, const MemberList& list) {
  bool disjoint = true;
  engine.Spans.clear();
  for (const MemberNode* node = list.Head; node != nullptr && disjoint; node = node->Next) {
    if (!node->Selected || node->Directory) continue;
    engine.Current = node;
    disjoint = SeekMemberData(engine, node->Header, node->Salvaged) == StatusOk;
  }
  engine.Spans.clear();
  engine.Current = nullptr;
  engine.Overlapped = nullptr;
  return disjoint;
}

void ExtractArchive(Engine& engine, const MaskList& masks) {
  // The list is freed however the run ends, also when a callback ends the
  // program from inside it.
  struct ListGuard {
    MemberList List;
    ~ListGuard() { FreeMemberList(List); }
  } guard;
  InitMemberList(guard.List);
  const Options saved = ExtractOptions(engine);
  SetExtractOptions(engine, saved & ~LoadMemberComments);
  ReadMemberList(engine, guard.List, masks);
  SetExtractOptions(engine, saved);
  if (ArchiveStatus(engine) == StatusOk) ExtractMemberList(engine, guard.List);
}

}  // namespace zipengine
