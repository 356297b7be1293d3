#include "zipengine/archive.h"

#include <cstring>

#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/options.h"
#include "zipengine/utilities.h"

namespace zipengine {

namespace {

struct ArchiveState {
  platform::DosFile File;
  bool Open = false;
  int32_t EndRecordPos = -1;
  std::string Name;
} Archive;

// The end record after its signature; only the fields the walk uses.
struct EndRecord {
  uint32_t DirectoryOffset = 0;  // offset 16: where the central directory starts
  uint16_t CommentLength = 0;    // offset 20
};

constexpr uint8_t EndSignatureBytes[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint16_t SearchBlock = 512;
constexpr uint16_t SearchStep = SearchBlock - 4;

uint16_t Word(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Long(const uint8_t* p) {
  return uint32_t{Word(p)} | uint32_t{Word(p + 2)} << 16;
}

// Reads exactly count bytes; a short read fails with 100.
uint16_t ReadFixed(void* buffer, uint32_t count) {
  platform::BlockRead(Archive.File, buffer, count, nullptr);
  return platform::IoResult();
}

uint16_t SkipBytes(int32_t count) {
  if (count <= 0) return 0;
  platform::SeekForward(Archive.File, count);
  return platform::IoResult();
}

uint16_t ReadSignature(uint32_t& signature) {
  uint8_t bytes[4];
  const uint16_t result = ReadFixed(bytes, 4);
  signature = result == 0 ? Long(bytes) : 0;
  return result;
}

// Keeps the first min(length, limit) characters and skips the rest.
uint16_t ReadName(uint16_t length, std::string& name, uint8_t limit) {
  const uint16_t kept = length < limit ? length : limit;
  name.assign(kept, '\0');
  const uint16_t result = ReadFixed(name.data(), kept);
  if (result != 0) return result;
  return SkipBytes(length - kept);
}

// Obtains a block of size bytes and reads it from the archive; on a failed
// read the block is given back.
uint16_t LoadBlock(uint8_t*& block, uint16_t size) {
  if (!AllocBlock(block, size)) return StatusNoMemory;
  const uint16_t result = ReadFixed(block, size);
  if (result != 0) FreeBlock(block, size);
  return result;
}

uint16_t ReadEndRecord(EndRecord& record, uint8_t*& comment) {
  comment = nullptr;
  uint8_t bytes[EndRecordSize];
  uint16_t result = ReadFixed(bytes, EndRecordSize);
  if (result != 0) return result;
  record.DirectoryOffset = Long(bytes + 12);
  record.CommentLength = Word(bytes + 16);
  if (record.CommentLength != 0) {
    if (OptionSet(LoadArchiveComment))
      result = LoadBlock(comment, record.CommentLength);
    else
      result = SkipBytes(record.CommentLength);
  }
  return result;
}

uint16_t ReadCentralHeader(CentralHeader& header, std::string& name, uint8_t*& comment) {
  comment = nullptr;
  uint8_t bytes[CentralHeaderSize];
  uint16_t result = ReadFixed(bytes, CentralHeaderSize);
  if (result != 0) return result;
  header = DecodeCentralHeader(bytes);
  result = ReadName(header.NameLength, name, NameLimit);
  if (result == 0) result = SkipBytes(header.ExtraLength);
  if (result == 0 && header.CommentLength != 0) {
    if (OptionSet(LoadMemberComments))
      result = LoadBlock(comment, header.CommentLength);
    else
      result = SkipBytes(header.CommentLength);
  }
  return result;
}

uint16_t SeekCentralDirectory(const EndRecord& record) {
  platform::Seek(Archive.File, static_cast<int32_t>(record.DirectoryOffset));
  return platform::IoResult();
}

// Moves to pos and reads up to count bytes; got tells how many.
uint16_t ReadBlockAt(int32_t pos, uint8_t* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  platform::Seek(Archive.File, pos);
  const uint16_t result = platform::IoResult();
  if (result != 0) return result;
  platform::BlockRead(Archive.File, buffer, count, &got);
  return platform::IoResult();
}

}  // namespace

void OpenArchive(std::string_view name) {
  CloseArchive();
  Archive.Name = CutText(name);
  platform::Assign(Archive.File, Archive.Name);
  // The engine only reads the archive, so it opens it for reading alone: an
  // archive on a read-only medium or with the read-only attribute opens too.
  platform::Reset(Archive.File, platform::OpenMode::Read);
  SetArchiveStatus(platform::IoResult());
  if (ArchiveStatus() != 0) return;
  Archive.Open = true;
  Archive.EndRecordPos = -1;
  LocateEndRecord();
  if (ArchiveStatus() != 0) CloseArchive();
}

void CloseArchive() {
  if (!Archive.Open) return;
  platform::Close(Archive.File);
  platform::IoResult();  // read and dropped
  Archive.Open = false;
}

void LocateEndRecord() {
  if (Archive.EndRecordPos == -1) {
    const int32_t size = platform::FileSize(Archive.File);
    uint16_t result = platform::IoResult();
    if (result != 0) {
      SetArchiveStatus(result);
      return;
    }
    uint8_t buffer[SearchBlock];
    int32_t pos = size <= SearchBlock ? 0 : size - SearchBlock;
    uint32_t got = 0;
    result = ReadBlockAt(pos, buffer, SearchBlock, got);
    if (result != 0) {
      SetArchiveStatus(result);
      return;
    }
    int16_t found = FindBytes(buffer, uint16_t(got), EndSignatureBytes, 4);
    while (found == -1 && pos > 0) {
      // The first 4 bytes of the block just searched follow the next one, so
      // that a signature split across the two blocks is found.
      std::memcpy(buffer + SearchStep, buffer, 4);
      // A step cut short at the start of the file reads only the bytes before
      // the block just searched, so that the carried bytes follow them
      // directly; a signature across that boundary is found too.
      const int32_t next = pos > SearchStep ? pos - SearchStep : 0;
      result = ReadBlockAt(next, buffer, uint32_t(pos - next), got);
      pos = next;
      if (result != 0) {
        SetArchiveStatus(result);
        return;
      }
      if (got < SearchStep) std::memmove(buffer + got, buffer + SearchStep, 4);
      if (got > 0) found = FindBytes(buffer, uint16_t(got + 4), EndSignatureBytes, 4);
    }
    if (found == -1) {
      SetArchiveStatus(StatusNotZip);
      return;
    }
    Archive.EndRecordPos = pos + found + 4;
  }
  platform::Seek(Archive.File, Archive.EndRecordPos);
  SetArchiveStatus(platform::IoResult());
}

void ReadMemberList(MemberList& list, const MaskList& masks) {
  LocateEndRecord();
  if (ArchiveStatus() != 0) return;

  EndRecord record;
  uint8_t* comment = nullptr;
  SetArchiveStatus(ReadEndRecord(record, comment));
  if (ArchiveStatus() != 0) {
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
    if (const CommentProc onComment = Callbacks().OnComment)
      onComment(ArchiveName(), comment, record.CommentLength);
  }

  SetArchiveStatus(SeekCentralDirectory(record));
  if (ArchiveStatus() != 0) return;

  // The walk stops only at the end record's signature, at a record of any
  // other kind or at a failure; the entry counts are not used.
  bool done = false;
  while (ArchiveStatus() == 0 && !done) {
    uint32_t signature = 0;
    SetArchiveStatus(ReadSignature(signature));
    if (ArchiveStatus() != 0) break;
    if (signature == CentralHeaderSignature) {
      CentralHeader header;
      std::string name;
      SetArchiveStatus(ReadCentralHeader(header, name, comment));
      if (ArchiveStatus() != 0) break;
      if (MatchMasks(name, masks)) {
        if (!AppendMember(list, header, comment, name)) {
          SetArchiveStatus(StatusNoMemory);
          FreeBlock(comment, header.CommentLength);
        }
      } else {
        FreeBlock(comment, header.CommentLength);
      }
    } else if (signature == EndRecordSignature) {
      done = true;
    } else {
      SetArchiveStatus(StatusBadDirectory);
    }
  }
  if (ArchiveStatus() == 0 && list.Count == 0) SetArchiveStatus(StatusNoMatch);
}

std::string ArchiveName() {
  return Archive.Name;
}
int32_t EndRecordPos() {
  return Archive.EndRecordPos;
}
platform::DosFile& ArchiveFile() {
  return Archive.File;
}

}  // namespace zipengine
