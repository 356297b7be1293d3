#include "zipengine/extract.h"

#include <algorithm>

#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/crc32.h"
#include "zipengine/decoder_io.h"
#include "zipengine/decoders.h"
#include "zipengine/options.h"
#include "zipengine/utilities.h"

namespace zipengine {

namespace {

struct ExtractState {
  std::string OutputPrefix;
  bool DiscardOutput = false;
} Extract;

// The codes a failed creation keeps; any other becomes "Unable to create
// output file".
uint16_t CreationStatus(uint16_t result) {
  switch (result) {
    case 0:
    case platform::DosPathNotFound:
    case platform::DosInvalidDrive:
    case platform::DosDiskFull:
    case platform::DosDriveNotReady:
      return result;
    default:
      return StatusCannotCreate;
  }
}

// The part of an output name that came from the member's stored name.
std::string_view StoredPart(std::string_view outputName) {
  const std::string_view prefix = Extract.OutputPrefix;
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

bool IsDirectoryEntry(std::string_view storedName) {
  return !storedName.empty() && (storedName.back() == '/' || storedName.back() == '\\');
}

// A directory entry carries no data: under KeepPaths its directory (and
// every missing level above it) is created, otherwise it is passed over.
void ExtractDirectory(std::string_view outputName) {
  SetArchiveStatus(0);
  if (!OptionSet(KeepPaths)) return;
  // Refused also when nothing is written, as a member of such a name is.
  if (LeavesOutputDirectory(StoredPart(outputName))) {
    SetArchiveStatus(StatusCannotCreate);
    return;
  }
  if (Extract.DiscardOutput) return;
  for (size_t p = outputName.find('\\'); p != std::string_view::npos;
       p = outputName.find('\\', p + 1)) {
    const std::string_view dir = outputName.substr(0, p);
    if (dir.empty() || dir.back() == ':') continue;  // a root or a drive, not to create
    platform::MakeDirectory(dir);
    const uint16_t result = platform::IoResult();
    if (result != 0 && result != platform::DosAccessDenied) {  // 5: already there
      SetArchiveStatus(CreationStatus(result));
      return;
    }
  }
}

// Copies a stored member block by block through InBuffer.
void CopyStored() {
  MemberState& m = Member;
  do {
    const uint32_t want = std::min<uint32_t>(m.InLeft, InBufferSize);
    uint16_t result = 0;
    m.InCount = uint16_t(ReadMemberInput(m.InBuffer, want, result));
    SetArchiveStatus(result);
    if (result != 0) break;
    if (m.InCount == 0 && want > 0) {
      // The archive ends inside the member's data.
      SetArchiveStatus(platform::DosReadPastEnd);
      break;
    }
    UpdateCrc32(m.RunningCrc, m.InBuffer, m.InCount);
    result = WriteMemberOutput(m.InBuffer, m.InCount);
    m.OutCount += m.InCount;
    m.InLeft -= m.InCount;
    SetArchiveStatus(result);
    // The slot is read for every block: a callback may empty it.
    const ProgressProc onProgress = Callbacks().OnProgress;
    if (result == 0 && onProgress != nullptr &&
        !onProgress(OutCount(), static_cast<int32_t>(m.Header.UncompressedSize)))
      SetArchiveStatus(StatusUserAbort);
  } while (m.InLeft != 0 && ArchiveStatus() == 0);
  m.OutPos = 0;
}

// Gives back what a member holds when ExtractMember leaves, whichever way.
// A client may end the program from inside OnProgress (EndProgram unwinds
// through this call): the buffers are then given back too, and the output
// file is closed but not deleted, as DOS leaves a file when a program ends.
struct MemberGuard {
  ~MemberGuard() {
    MemberState& m = Member;
    if (m.OutFileOpen) {
      platform::Close(m.OutFile);
      platform::IoResult();
      m.OutFileOpen = false;
    }
    FreeBlock(m.Window, OutWindowSize);
    FreeBlock(m.InBuffer, InBufferSize);
  }
};

uint16_t SeekArchive(uint32_t position) {
  platform::Seek(ArchiveFile(), static_cast<int32_t>(position));
  return platform::IoResult();
}

// Moves the archive to the member's data: past the local header, whose own
// name and extra lengths (at its offsets 26 and 28) may differ from those of
// the central record.
uint16_t SeekMemberData(const CentralHeader& header) {
  uint16_t result = SeekArchive(header.LocalHeaderOffset + 26);
  if (result != 0) return result;
  uint8_t lengths[4];
  platform::BlockRead(ArchiveFile(), lengths, 4, nullptr);
  result = platform::IoResult();
  if (result != 0) return result;
  const uint32_t nameLength = uint32_t(lengths[0] | lengths[1] << 8);
  const uint32_t extraLength = uint32_t(lengths[2] | lengths[3] << 8);
  return SeekArchive(header.LocalHeaderOffset + 30 + nameLength + extraLength);
}

}  // namespace

std::string OutputPrefix() {
  return Extract.OutputPrefix;
}
void SetOutputPrefix(std::string_view prefix) {
  Extract.OutputPrefix = CutText(prefix);
}
void SetDiscardOutput(bool discard) {
  Extract.DiscardOutput = discard;
}

std::string OutputName(std::string_view storedName) {
  std::string name = CutText(storedName);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!OptionSet(KeepPaths)) name = NameWithoutPath(name);
  return CutText(Extract.OutputPrefix + name);
}

void CreateOutputFile(platform::DosFile& file, std::string_view name) {
  std::string_view rest = name;
  std::string built;
  bool done = false;
  while (!done) {
    platform::Assign(file, name);
    platform::Rewrite(file);
    SetArchiveStatus(platform::IoResult());
    if (ArchiveStatus() != platform::DosPathNotFound || !OptionSet(KeepPaths)) {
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
      platform::MakeDirectory(built);
      SetArchiveStatus(platform::IoResult());
      if (ArchiveStatus() != 0 && ArchiveStatus() != platform::DosAccessDenied) done = true;
      break;
    }
  }
}

void ExtractMember(const CentralHeader& header, std::string_view outputName) {
  const std::string name = CutText(outputName);
  SetArchiveStatus(0);
  MemberState& m = Member;
  m = MemberState{};
  m.Header = header;
  m.InLeft = header.CompressedSize;
  m.Output = Extract.DiscardOutput ? MemberOutput::Discard : MemberOutput::File;

  if ((header.VersionNeeded & 0xFF) > 10 || header.Method > 6) {
    SetArchiveStatus(StatusUnknownMethod);
    return;
  }
  if (header.Flags & 1) {
    SetArchiveStatus(StatusEncrypted);
    return;
  }
  if (OptionSet(KeepPaths) && LeavesOutputDirectory(StoredPart(name))) {
    SetArchiveStatus(StatusCannotCreate);
    return;
  }

  MemberGuard guard;  // gives the buffers back on every way out
  if (!AllocBlock(m.Window, OutWindowSize) || !AllocBlock(m.InBuffer, InBufferSize)) {
    SetArchiveStatus(StatusNoMemory);
    return;
  }
  const int32_t saved = platform::FilePos(ArchiveFile());
  platform::IoResult();

  SetArchiveStatus(SeekMemberData(header));
  if (ArchiveStatus() != 0) return;

  if (m.Output == MemberOutput::File) {
    // Creating the archive being read over itself would truncate it under
    // the reader: such a member cannot be created.
    if (platform::IsOpenFile(ArchiveFile(), name)) {
      SetArchiveStatus(StatusCannotCreate);
    } else {
      CreateOutputFile(m.OutFile, name);
    }
    if (ArchiveStatus() != 0) {
      SetArchiveStatus(CreationStatus(ArchiveStatus()));
      platform::Seek(ArchiveFile(), saved);
      platform::IoResult();
      return;
    }
    m.OutFileOpen = true;
  }

  switch (header.Method) {
    case 0:
      CopyStored();
      break;
    case 1:
      Unshrink();
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      Unreduce();
      break;
    default:
      Explode();
      break;
  }
  if (m.OutPos > 0 && ArchiveStatus() == 0) FlushOutput();

  if (m.Output == MemberOutput::File) {
    // The date and time go on the open file after the last write.
    platform::SetFileTime(m.OutFile, header.ModDate, header.ModTime);
    platform::IoResult();
    platform::Close(m.OutFile);
    m.OutFileOpen = false;
    const uint16_t closed = platform::IoResult();
    if (ArchiveStatus() == 0) SetArchiveStatus(closed);
    if (ArchiveStatus() != 0) {
      platform::EraseFile(name);
      platform::IoResult();
    }
  }

  platform::Seek(ArchiveFile(), saved);
  const uint16_t movedBack = platform::IoResult();
  if (ArchiveStatus() == 0) SetArchiveStatus(movedBack);
  if (ArchiveStatus() == 0 && ~m.RunningCrc != header.Crc32) SetArchiveStatus(StatusBadCrc);
}

void ExtractMemberList(const MemberList& list) {
  SetArchiveStatus(0);
  for (const MemberNode* node = list.Head; node != nullptr && ArchiveStatus() == 0;
       node = node->Next) {
    if (!node->Selected) continue;
    const std::string name = OutputName(node->Name.View());
    const CallbackSlots& slots = Callbacks();
    if (slots.OnConfirm != nullptr && !slots.OnConfirm(node->Header, name)) continue;
    if (slots.OnShowName != nullptr) slots.OnShowName(uint8_t(node->Header.Method), name);
    if (IsDirectoryEntry(node->Name.View()))
      ExtractDirectory(name);
    else
      ExtractMember(node->Header, name);
    if (slots.OnExtracted != nullptr) {
      if (!slots.OnExtracted(node->Header, name, ArchiveStatus())) return;
      SetArchiveStatus(0);
    }
  }
}

void ExtractArchive(const MaskList& masks) {
  // The list is freed however the run ends, also when a callback ends the
  // program from inside it.
  struct ListGuard {
    MemberList List;
    ~ListGuard() { FreeMemberList(List); }
  } guard;
  InitMemberList(guard.List);
  const uint16_t saved = ExtractOptions();
  SetExtractOptions(saved & ~LoadMemberComments);
  ReadMemberList(guard.List, masks);
  SetExtractOptions(saved);
  if (ArchiveStatus() == 0) ExtractMemberList(guard.List);
}

}  // namespace zipengine
