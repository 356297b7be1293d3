#include "zipengine/archive.h"

#include "archive/data_descriptor.h"
#include "archive/directory_entry.h"
#include "archive/disk_sets.h"
#include "archive/end_record_search.h"
#include "archive/little_endian.h"
#include "archive/local_header.h"
#include "archive/positioned_read.h"
#include "archive/zip64_records.h"
#include "engine/utilities.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"
#include "zipengine/options.h"

namespace zipengine {

namespace {

// The end record after its signature; only the fields the walk uses. Under
// Zip64Records a ZIP64 end record gives the directory's size and offset.
struct EndRecord {
  uint64_t DirectorySize = 0;    // offset 12: bytes of the central directory
  uint64_t DirectoryOffset = 0;  // offset 16: where the central directory starts
  uint16_t CommentLength = 0;    // offset 20
  // Where the directory ends: where this record (or the ZIP64 one) begins.
  uint64_t DirectoryEnd = 0;
  DiskNumbers Disks;  // offsets 4 and 6, or the ZIP64 end record's
};

// Reads exactly count bytes; a short read fails with 100.
Status ReadFixed(platform::DosServices& dos, platform::DosFile& file, void* buffer,
                 uint32_t count) {
  return StatusOf(dos.BlockRead(file, buffer, count, nullptr));
}

Status SkipBytes(platform::DosServices& dos, platform::DosFile& file, int32_t count) {
  if (count <= 0) return StatusOk;
  return StatusOf(dos.SeekForward(file, count));
}

Status ReadSignature(platform::DosServices& dos, platform::DosFile& file, uint32_t& signature) {
  uint8_t bytes[4];
  const Status result = ReadFixed(dos, file, bytes, 4);
  signature = result == StatusOk ? Long(bytes) : 0;
  return result;
}

// Keeps the first min(length, limit) characters and skips the rest, all but
// the last, which goes to last (0 for an empty name): whether the member is a
// directory is told by the whole name, not by the part kept.
Status ReadName(platform::DosServices& dos, platform::DosFile& file, uint16_t length,
                std::string& name, uint8_t limit, char& last) {
  const uint16_t kept = length < limit ? length : limit;
  name.assign(kept, '\0');
  Status result = ReadFixed(dos, file, name.data(), kept);
  last = kept != 0 ? name.back() : '\0';
  if (result != StatusOk || kept == length) return result;
  result = SkipBytes(dos, file, length - kept - 1);
  if (result == StatusOk) result = ReadFixed(dos, file, &last, 1);
  return result;
}

// Obtains a block of size bytes and reads it from the archive; on a failed
// read the block is given back.
Status LoadBlock(platform::DosServices& dos, platform::DosFile& file, uint8_t*& block,
                 uint16_t size) {
  if (!AllocBlock(block, size)) return StatusNoMemory;
  const Status result = ReadFixed(dos, file, block, size);
  if (result != StatusOk) FreeBlock(block, size);
  return result;
}

Status ReadEndRecord(Engine& engine, EndRecord& record, uint8_t*& comment) {
  platform::DosServices& dos = engine.Dos;
  platform::DosFile& file = engine.Archive.File;
  comment = nullptr;
  uint8_t bytes[EndRecordSize];
  Status result = ReadFixed(dos, file, bytes, EndRecordSize);
  if (result != StatusOk) return result;
  record.Disks = {Word(bytes + 0), Word(bytes + 2)};
  record.DirectorySize = Long(bytes + 8);
  record.DirectoryOffset = Long(bytes + 12);
  record.CommentLength = Word(bytes + 16);
  if (record.CommentLength != 0) {
    if (OptionSet(engine, LoadArchiveComment))
      result = LoadBlock(dos, file, comment, record.CommentLength);
    else
      result = SkipBytes(dos, file, record.CommentLength);
  }
  return result;
}

// The blocks a central record's node may own, loaded under their options.
struct RecordBlocks {
  uint8_t* Comment = nullptr;   // under LoadMemberComments
  uint8_t* FullName = nullptr;  // under FullNames
  uint8_t* Extra = nullptr;     // under KeepExtraFields
};

void FreeRecordBlocks(RecordBlocks& blocks, const CentralHeader& header) {
  FreeBlock(blocks.Comment, header.CommentLength);
  FreeBlock(blocks.FullName, header.NameLength);
  FreeBlock(blocks.Extra, header.ExtraLength);
}

// Loads a block of length bytes when wanted, else skips them.
Status LoadOrSkip(platform::DosServices& dos, platform::DosFile& file, bool wanted, uint8_t*& block,
                  uint16_t length) {
  if (wanted && length != 0) return LoadBlock(dos, file, block, length);
  return SkipBytes(dos, file, length);
}

// directory tells whether the record is a directory entry (by its whole
// name or its attributes).
Status ReadCentralHeader(Engine& engine, CentralHeader& header, std::string& name,
                         RecordBlocks& blocks, bool& directory) {
  platform::DosServices& dos = engine.Dos;
  platform::DosFile& file = engine.Archive.File;
  blocks = RecordBlocks{};
  uint8_t bytes[CentralHeaderSize];
  Status result = ReadFixed(dos, file, bytes, CentralHeaderSize);
  if (result != StatusOk) return result;
  header = DecodeCentralHeader(bytes);
  char last = '\0';
  if (OptionSet(engine, FullNames) && header.NameLength != 0) {
    result = LoadBlock(dos, file, blocks.FullName, header.NameLength);
    if (result == StatusOk) {
      name.assign(reinterpret_cast<const char*>(blocks.FullName),
                  header.NameLength < NameLimit ? header.NameLength : NameLimit);
      last = char(blocks.FullName[header.NameLength - 1]);
    }
  } else {
    result = ReadName(dos, file, header.NameLength, name, NameLimit, last);
  }
  directory = IsDirectoryEntry(header, last);
  // The extra field is read for its ZIP64 block too, and kept only when asked.
  const bool keepExtra = OptionSet(engine, KeepExtraFields);
  const bool zip64 = OptionSet(engine, Zip64Records);
  if (result == StatusOk)
    result = LoadOrSkip(dos, file, keepExtra || zip64, blocks.Extra, header.ExtraLength);
  if (result == StatusOk && zip64 && blocks.Extra != nullptr)
    ApplyZip64Extra(header, blocks.Extra, header.ExtraLength);
  if (!keepExtra) FreeBlock(blocks.Extra, header.ExtraLength);
  if (result == StatusOk)
    result = LoadOrSkip(dos, file, OptionSet(engine, LoadMemberComments), blocks.Comment,
                        header.CommentLength);
  return result;
}

Status SeekTo(platform::DosServices& dos, platform::DosFile& file, uint64_t position) {
  return StatusOf(dos.SeekWide(file, position));
}

Status SeekCentralDirectory(platform::DosServices& dos, platform::DosFile& file,
                            const EndRecord& record) {
  return SeekTo(dos, file, record.DirectoryOffset);
}

// Reads the central record after its signature and appends its node when
// its name passes the masks; prefix is added to its local header offset.
void ReadAndAppend(Engine& engine, MemberList& list, const MaskList& masks, uint64_t prefix) {
  CentralHeader header;
  std::string name;
  RecordBlocks blocks;
  bool directory = false;
  SetArchiveStatus(engine, ReadCentralHeader(engine, header, name, blocks, directory));
  if (ArchiveStatus(engine) != StatusOk) {
    FreeRecordBlocks(blocks, header);
    return;
  }
  if (OptionSet(engine, DiskSets)) {
    SetArchiveStatus(engine,
                     PlaceMember(engine.Archive, header.DiskNumberStart, header.LocalHeaderOffset));
    if (ArchiveStatus(engine) != StatusOk) {
      FreeRecordBlocks(blocks, header);
      return;
    }
  }
  header.LocalHeaderOffset += prefix;
  if (MatchMasks(name, masks)) {
    if (AppendMember(list, header, blocks.Comment, name)) {
      list.Tail->FullName = blocks.FullName;
      list.Tail->Extra = blocks.Extra;
      list.Tail->Directory = directory;
      return;
    }
    SetArchiveStatus(engine, StatusNoMemory);
  }
  FreeRecordBlocks(blocks, header);
}

// Whether the archive found after front bytes lies inside the data of a
// member that local headers from the file's start describe: then its end
// record is that of an archive stored in that member (a ZIP in a ZIP), and the
// file's own archive has lost its end (a download cut short). Bytes in front
// that are no archive (a self-extracting program) or an archive whole before
// another (two glued together) end the walk at a record of another kind.
Status FoundInsideAMember(Engine& engine, uint64_t front, uint64_t directoryStart, bool& inside) {
  inside = false;
  platform::DosFile& file = engine.Archive.File;
  uint64_t size = 0;
  Status result = StatusOf(engine.Dos.FileSizeWide(file, size));
  for (uint64_t at = 0; result == StatusOk && at < front;) {
    uint8_t signature[4];
    uint32_t got = 0;
    result = ReadAt(engine.Dos, file, at, signature, 4, got);
    if (result != StatusOk || got < 4 || Long(signature) != LocalHeaderSignature) break;
    LocalReading local;
    if (!ReadLocalHeader(engine.Dos, file, size, at, local, result)) break;
    const uint64_t dataEnd = local.DataStart + local.Fields.CompressedSize;
    // A streamed member's size is in its descriptor, after the data.
    if ((local.Fields.Flags & DescriptorFlag) != 0 && local.Fields.CompressedSize == 0) break;
    if (local.DataStart <= front && dataEnd > directoryStart) {
      inside = true;
      break;
    }
    at = dataEnd;
  }
  return result;
}

// The walk under DirectoryBySize: the records the end record's size and
// offset describe, however many. When the directory does not stand at its
// offset but just before the end record (or the ZIP64 end record), the
// offsets count from a later
// start than the file's (bytes were put in front of the archive): the
// difference is added to every offset.
void ReadDirectoryBySize(Engine& engine, MemberList& list, const MaskList& masks,
                         const EndRecord& record) {
  OpenArchiveState& archive = engine.Archive;
  const uint64_t endAt = record.DirectoryEnd;
  uint64_t start = record.DirectoryOffset;
  uint64_t prefix = 0;
  if (record.DirectorySize <= endAt && endAt - record.DirectorySize > start) {
    const uint64_t expected = endAt - record.DirectorySize;
    uint32_t signature = 0;
    Status result = SeekTo(engine.Dos, archive.File, expected);
    if (result == StatusOk) result = ReadSignature(engine.Dos, archive.File, signature);
    if (result == StatusOk && (signature == CentralHeaderSignature || record.DirectorySize == 0)) {
      prefix = expected - start;
      start = expected;
      bool inside = false;
      result = FoundInsideAMember(engine, prefix, start, inside);
      if (result == StatusOk && inside) result = StatusNotZip;
      if (result != StatusOk) {
        SetArchiveStatus(engine, result);
        return;
      }
    }
  }
  archive.PrefixBytes = prefix;
  archive.DirectoryStart = start;
  SetArchiveStatus(engine, SeekTo(engine.Dos, archive.File, start));
  uint64_t consumed = 0;
  while (ArchiveStatus(engine) == StatusOk && consumed < record.DirectorySize) {
    uint32_t signature = 0;
    SetArchiveStatus(engine, ReadSignature(engine.Dos, archive.File, signature));
    if (ArchiveStatus(engine) != StatusOk) break;
    // The size said more than there is.
    if (signature == EndRecordSignature || signature == Zip64EndRecordSignature) break;
    if (signature != CentralHeaderSignature) {
      SetArchiveStatus(engine, StatusBadDirectory);
      break;
    }
    ReadAndAppend(engine, list, masks, prefix);
    if (ArchiveStatus(engine) != StatusOk) break;
    uint64_t position = 0;
    SetArchiveStatus(engine, StatusOf(engine.Dos.FilePosWide(archive.File, position)));
    consumed = position - start;
  }
  if (ArchiveStatus(engine) == StatusOk && list.Count == 0) SetArchiveStatus(engine, StatusNoMatch);
}

// After the archive's file was opened: the open's result, then the end
// record, the archive closed again when either fails.
void FinishOpening(Engine& engine, platform::DosCode opened) {
  SetArchiveStatus(engine, StatusOf(opened));
  if (ArchiveStatus(engine) != StatusOk) return;
  engine.Archive.Open = true;
  engine.Archive.EndRecordPos = -1;
  LocateEndRecord(engine);
  if (ArchiveStatus(engine) != StatusOk) CloseArchive(engine);
}

}  // namespace

void OpenArchive(Engine& engine, std::string_view name) {
  OpenArchiveState& archive = engine.Archive;
  CloseArchive(engine);
  archive.Name = CutText(name);
  // The archive was closed just now: the record has no open file to close.
  const platform::DosCode assigned = engine.Dos.Assign(archive.File, archive.Name);
  // The engine only reads the archive, so it opens it for reading alone: an
  // archive on a read-only medium or with the read-only attribute opens too.
  const platform::DosCode opened = engine.Dos.Reset(archive.File, platform::OpenMode::Read);
  FinishOpening(engine, opened != platform::DosCode::Ok ? opened : assigned);
}

void OpenHostArchive(Engine& engine, const std::string& hostPath) {
  OpenArchiveState& archive = engine.Archive;
  CloseArchive(engine);
  archive.Name = hostPath;
  FinishOpening(engine, engine.Dos.ResetHostFile(archive.File, hostPath));
}

void OpenHostArchiveForSalvage(Engine& engine, const std::string& hostPath) {
  OpenArchiveState& archive = engine.Archive;
  CloseArchive(engine);
  archive.Name = hostPath;
  SetArchiveStatus(engine, StatusOf(engine.Dos.ResetHostFile(archive.File, hostPath)));
  if (ArchiveStatus(engine) != StatusOk) return;
  archive.Open = true;
  archive.EndRecordPos = -1;
}

void OpenHostArchiveSet(Engine& engine, const std::vector<std::string>& hostPaths) {
  OpenArchiveState& archive = engine.Archive;
  CloseArchive(engine);
  archive.Name = hostPaths.empty() ? std::string() : hostPaths.back();
  const platform::DosCode opened = engine.Dos.ResetHostFileSet(archive.File, hostPaths);
  for (const platform::DosFilePart& part : archive.File.Parts)
    archive.DiskStarts.push_back(uint64_t(part.Start));
  FinishOpening(engine, opened);
}

void CloseArchive(Engine& engine) {
  OpenArchiveState& archive = engine.Archive;
  archive.DiskStarts.clear();
  archive.DiskCount = 1;
  if (!archive.Open) return;
  // Only read: nothing of the archive is lost whatever the close says, and
  // the handle is given back all the same.
  [[maybe_unused]] const platform::DosCode closed = engine.Dos.Close(archive.File);
  archive.Open = false;
}

void LocateEndRecord(Engine& engine) {
  OpenArchiveState& archive = engine.Archive;
  if (archive.EndRecordPos == -1) {
    uint64_t size = 0;
    Status result = StatusOf(engine.Dos.FileSizeWide(archive.File, size));
    uint64_t signaturePos = 0;
    if (result == StatusOk) result = FindEndRecord(engine.Dos, archive.File, size, signaturePos);
    if (result != StatusOk) {
      SetArchiveStatus(engine, result);
      return;
    }
    archive.EndRecordPos = int64_t(signaturePos) + 4;
  }
  SetArchiveStatus(engine,
                   StatusOf(engine.Dos.SeekWide(archive.File, uint64_t(archive.EndRecordPos))));
}

void ReadMemberList(Engine& engine, MemberList& list, const MaskList& masks) {
  platform::DosServices& dos = engine.Dos;
  platform::DosFile& file = engine.Archive.File;
  LocateEndRecord(engine);
  if (ArchiveStatus(engine) != StatusOk) return;

  EndRecord record;
  uint8_t* comment = nullptr;
  SetArchiveStatus(engine, ReadEndRecord(engine, record, comment));
  if (ArchiveStatus(engine) != StatusOk) {
    FreeBlock(comment, record.CommentLength);
    return;
  }
  {
    // The comment lives only for the call, however the call ends.
    struct CommentGuard {
      uint8_t*& Block;
      uint16_t Size;
      ~CommentGuard() { FreeBlock(Block, Size); }
    } guard{comment, record.CommentLength};
    const CallbackSlot<CommentProc> onComment = engine.Callbacks.OnComment;
    if (onComment.Call != nullptr)
      onComment.Call(onComment.Context, engine.Archive.Name, comment, record.CommentLength);
  }
  record.DirectoryEnd = uint64_t(engine.Archive.EndRecordPos - 4);
  if (OptionSet(engine, Zip64Records)) {
    Zip64Lookup lookup = Zip64Lookup::NoLocator;
    Zip64Directory zip64;
    SetArchiveStatus(engine, ReadZip64Directory(dos, file, record.DirectoryEnd, lookup, zip64));
    if (ArchiveStatus(engine) != StatusOk) return;
    if (lookup == Zip64Lookup::RecordMissing) {
      SetArchiveStatus(engine, StatusBadDirectory);
      return;
    }
    if (lookup == Zip64Lookup::Found) {
      record.DirectorySize = zip64.Size;
      record.DirectoryOffset = zip64.Offset;
      record.DirectoryEnd = zip64.RecordPos;
      record.Disks = zip64.Disks;
    }
  }
  if (OptionSet(engine, DiskSets)) {
    SetArchiveStatus(engine, PlaceDirectory(engine.Archive, record.Disks, record.DirectoryOffset));
    if (ArchiveStatus(engine) != StatusOk) return;
  }

  if (OptionSet(engine, DirectoryBySize)) {
    ReadDirectoryBySize(engine, list, masks, record);
    return;
  }
  engine.Archive.DirectoryStart = record.DirectoryOffset;
  SetArchiveStatus(engine, SeekCentralDirectory(dos, file, record));
  if (ArchiveStatus(engine) != StatusOk) return;

  // The walk stops only at the end record's signature, at a record of any
  // other kind or at a failure; the entry counts are not used.
  bool done = false;
  while (ArchiveStatus(engine) == StatusOk && !done) {
    uint32_t signature = 0;
    SetArchiveStatus(engine, ReadSignature(dos, file, signature));
    if (ArchiveStatus(engine) != StatusOk) break;
    if (signature == CentralHeaderSignature) {
      ReadAndAppend(engine, list, masks, 0);
    } else if (signature == EndRecordSignature ||
               (signature == Zip64EndRecordSignature && OptionSet(engine, Zip64Records))) {
      done = true;
    } else {
      SetArchiveStatus(engine, StatusBadDirectory);
    }
  }
  if (ArchiveStatus(engine) == StatusOk && list.Count == 0) SetArchiveStatus(engine, StatusNoMatch);
}

std::string ArchiveName(const Engine& engine) {
  return engine.Archive.Name;
}
int64_t EndRecordPos(const Engine& engine) {
  return engine.Archive.EndRecordPos;
}
platform::DosFile& ArchiveFile(Engine& engine) {
  return engine.Archive.File;
}

}  // namespace zipengine
