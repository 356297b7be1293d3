#include "zipengine/extract.h"

#include <algorithm>

#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/crc32.h"
#include "zipengine/decoder_io.h"
#include "zipengine/engine.h"
#include "zipengine/explode.h"
#include "zipengine/options.h"
#include "zipengine/unreduce.h"
#include "zipengine/unshrink.h"
#include "zipengine/utilities.h"

namespace zipengine {

namespace {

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

bool IsDirectoryEntry(std::string_view storedName) {
  return !storedName.empty() && (storedName.back() == '/' || storedName.back() == '\\');
}

// A directory entry carries no data: under KeepPaths its directory (and
// every missing level above it) is created, otherwise it is passed over.
void ExtractDirectory(Engine& engine, std::string_view outputName) {
  SetArchiveStatus(engine, 0);
  if (!OptionSet(engine, KeepPaths)) return;
  // Refused also when nothing is written, as a member of such a name is.
  if (LeavesOutputDirectory(StoredPart(engine, outputName))) {
    SetArchiveStatus(engine, StatusCannotCreate);
    return;
  }
  if (engine.DiscardOutput) return;
  for (size_t p = outputName.find('\\'); p != std::string_view::npos;
       p = outputName.find('\\', p + 1)) {
    const std::string_view dir = outputName.substr(0, p);
    if (dir.empty() || dir.back() == ':') continue;  // a root or a drive, not to create
    platform::MakeDirectory(dir);
    const uint16_t result = platform::IoResult();
    if (result != 0 && result != platform::DosAccessDenied) {  // 5: already there
      SetArchiveStatus(engine, CreationStatus(result));
      return;
    }
  }
}

// Copies a stored member block by block through InBuffer.
void CopyStored(MemberState& m) {
  Engine& engine = *m.Owner;
  do {
    const uint32_t want = std::min<uint32_t>(m.InLeft, InBufferSize);
    uint16_t result = 0;
    m.InCount = uint16_t(ReadMemberInput(m, m.InBuffer, want, result));
    SetArchiveStatus(engine, result);
    if (result != 0) break;
    if (m.InCount == 0 && want > 0) {
      // The archive ends inside the member's data.
      SetArchiveStatus(engine, platform::DosReadPastEnd);
      break;
    }
    UpdateCrc32(m.RunningCrc, m.InBuffer, m.InCount);
    result = WriteMemberOutput(m, m.InBuffer, m.InCount);
    m.OutCount += m.InCount;
    m.InLeft -= m.InCount;
    SetArchiveStatus(engine, result);
    // The slot is read for every block: a callback may empty it.
    const CallbackSlot<ProgressProc> onProgress = engine.Callbacks.OnProgress;
    if (result == 0 && onProgress.Call != nullptr &&
        !onProgress.Call(onProgress.Context, OutCount(m),
                         static_cast<int32_t>(m.Header.UncompressedSize)))
      SetArchiveStatus(engine, StatusUserAbort);
  } while (m.InLeft != 0 && ArchiveStatus(engine) == 0);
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
      platform::Close(m.OutFile);
      platform::IoResult();
      m.OutFileOpen = false;
    }
    FreeBlock(m.Window, OutWindowSize);
    FreeBlock(m.InBuffer, InBufferSize);
  }
};

uint16_t SeekArchive(platform::DosFile& archive, uint32_t position) {
  platform::Seek(archive, static_cast<int32_t>(position));
  return platform::IoResult();
}

// Moves the archive to the member's data: past the local header, whose own
// name and extra lengths (at its offsets 26 and 28) may differ from those of
// the central record.
uint16_t SeekMemberData(platform::DosFile& archive, const CentralHeader& header) {
  uint16_t result = SeekArchive(archive, header.LocalHeaderOffset + 26);
  if (result != 0) return result;
  uint8_t lengths[4];
  platform::BlockRead(archive, lengths, 4, nullptr);
  result = platform::IoResult();
  if (result != 0) return result;
  const uint32_t nameLength = uint32_t(lengths[0] | lengths[1] << 8);
  const uint32_t extraLength = uint32_t(lengths[2] | lengths[3] << 8);
  return SeekArchive(archive, header.LocalHeaderOffset + 30 + nameLength + extraLength);
}

}  // namespace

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

void CreateOutputFile(Engine& engine, platform::DosFile& file, std::string_view name) {
  std::string_view rest = name;
  std::string built;
  bool done = false;
  while (!done) {
    platform::Assign(file, name);
    platform::Rewrite(file);
    SetArchiveStatus(engine, platform::IoResult());
    if (ArchiveStatus(engine) != platform::DosPathNotFound || !OptionSet(engine, KeepPaths)) {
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
      SetArchiveStatus(engine, platform::IoResult());
      const uint16_t made = ArchiveStatus(engine);
      if (made != 0 && made != platform::DosAccessDenied) done = true;
      break;
    }
  }
}

void ExtractMember(Engine& engine, const CentralHeader& header, std::string_view outputName) {
  const std::string name = CutText(outputName);
  SetArchiveStatus(engine, 0);
  MemberState m;
  m.Owner = &engine;
  m.Header = header;
  m.InLeft = header.CompressedSize;
  m.Output = engine.DiscardOutput ? MemberOutput::Discard : MemberOutput::File;

  if ((header.VersionNeeded & 0xFF) > 10 || header.Method > 6) {
    SetArchiveStatus(engine, StatusUnknownMethod);
    return;
  }
  if (header.Flags & 1) {
    SetArchiveStatus(engine, StatusEncrypted);
    return;
  }
  if (OptionSet(engine, KeepPaths) && LeavesOutputDirectory(StoredPart(engine, name))) {
    SetArchiveStatus(engine, StatusCannotCreate);
    return;
  }

  MemberGuard guard{m};  // gives the buffers back on every way out
  if (!AllocBlock(m.Window, OutWindowSize) || !AllocBlock(m.InBuffer, InBufferSize)) {
    SetArchiveStatus(engine, StatusNoMemory);
    return;
  }
  platform::DosFile& archive = engine.Archive.File;
  const int32_t saved = platform::FilePos(archive);
  platform::IoResult();

  SetArchiveStatus(engine, SeekMemberData(archive, header));
  if (ArchiveStatus(engine) != 0) return;

  if (m.Output == MemberOutput::File) {
    // Creating the archive being read over itself would truncate it under
    // the reader: such a member cannot be created.
    if (platform::IsOpenFile(archive, name)) {
      SetArchiveStatus(engine, StatusCannotCreate);
    } else {
      CreateOutputFile(engine, m.OutFile, name);
    }
    if (ArchiveStatus(engine) != 0) {
      SetArchiveStatus(engine, CreationStatus(ArchiveStatus(engine)));
      platform::Seek(archive, saved);
      platform::IoResult();
      return;
    }
    m.OutFileOpen = true;
    // Blocks reach the host in large writes; a host failure then shows as
    // the code of a later write or of the close, both of which fail the
    // member.
    platform::BufferWrites(m.OutFile);
  }

  switch (header.Method) {
    case 0:
      CopyStored(m);
      break;
    case 1:
      Unshrink(m);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      Unreduce(m);
      break;
    default:
      Explode(m);
      break;
  }
  if (m.OutPos > 0 && ArchiveStatus(engine) == 0) FlushOutput(m);

  if (m.Output == MemberOutput::File) {
    // The date and time go on the open file after the last write.
    platform::SetFileTime(m.OutFile, header.ModDate, header.ModTime);
    platform::IoResult();
    platform::Close(m.OutFile);
    m.OutFileOpen = false;
    const uint16_t closed = platform::IoResult();
    if (ArchiveStatus(engine) == 0) SetArchiveStatus(engine, closed);
    if (ArchiveStatus(engine) != 0) {
      platform::EraseFile(name);
      platform::IoResult();
    }
  }

  platform::Seek(archive, saved);
  const uint16_t movedBack = platform::IoResult();
  if (ArchiveStatus(engine) == 0) SetArchiveStatus(engine, movedBack);
  if (ArchiveStatus(engine) == 0 && ~m.RunningCrc != header.Crc32)
    SetArchiveStatus(engine, StatusBadCrc);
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
  SetArchiveStatus(engine, 0);
  for (const MemberNode* node = list.Head; node != nullptr && ArchiveStatus(engine) == 0;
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
    if (IsDirectoryEntry(node->Name.View()))
      ExtractDirectory(engine, name);
    else
      ExtractMember(engine, node->Header, name);
    if (slots.OnExtracted.Call != nullptr) {
      if (!slots.OnExtracted.Call(slots.OnExtracted.Context, node->Header, name,
                                  ArchiveStatus(engine)))
        return;
      SetArchiveStatus(engine, 0);
    }
  }
}

void ExtractArchive(Engine& engine, const MaskList& masks) {
  // The list is freed however the run ends, also when a callback ends the
  // program from inside it.
  struct ListGuard {
    MemberList List;
    ~ListGuard() { FreeMemberList(List); }
  } guard;
  InitMemberList(guard.List);
  const uint16_t saved = ExtractOptions(engine);
  SetExtractOptions(engine, saved & ~LoadMemberComments);
  ReadMemberList(engine, guard.List, masks);
  SetExtractOptions(engine, saved);
  if (ArchiveStatus(engine) == 0) ExtractMemberList(engine, guard.List);
}

}  // namespace zipengine
