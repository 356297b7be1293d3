// The extraction engine's archive-level state in one object: the status
// word, the option word, the callback slots, the output prefix, the open
// archive and the member list a run walks. Every operation of the engine
// takes the engine it works on, so any number of engines can each have an
// archive open at the same time; a member's decoding state is a MemberState
// of its own (decoder_io.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "zipengine/callbacks.h"
#include "zipengine/member_list.h"
#include "zipengine/options.h"

namespace zipengine {

struct MemberState;

// A decoder: decodes the member whose state it is given.
using DecoderProc = void (*)(MemberState& member);

// Takes count bytes of a member's output instead of an output file; answers
// 0, or a result code (101 for a full disk) that fails the member.
using OutputProc = Status (*)(void* context, const uint8_t* bytes, uint32_t count);

// The archive an engine has open.
struct OpenArchiveState {
  platform::DosFile File;
  bool Open = false;
  int64_t EndRecordPos = -1;  // just after the end record's signature; -1 until located
  std::string Name;           // the name given to OpenArchive
  // Found by ReadMemberList under DirectoryBySize.
  uint64_t PrefixBytes = 0;     // bytes in front of the ZIP data that its offsets leave out
  uint64_t DirectoryStart = 0;  // where the central directory begins
  // A split or spanned archive opened by its parts (OpenHostArchiveSet):
  // where each part starts in the whole; empty for an archive of one file.
  std::vector<uint64_t> DiskStarts;
  // Under DiskSets, after ReadMemberList: the parts the end record says
  // the archive has.
  uint64_t DiskCount = 1;
};

inline constexpr uint32_t DefaultPpmdMemoryLimitMiB = 256;

// A client's decoder of a method the engine has none of.
struct RegisteredDecoder {
  uint16_t Method = 0;
  DecoderProc Decode = nullptr;
};

struct Engine {
  // The engine at its start-up state, reading and writing through dos.
  explicit Engine(platform::DosServices& dos) : Dos(dos) {}

  platform::DosServices& Dos;      // the file services it reads and writes through
  Status StatusWord = StatusOk;    // ArchiveStatus: 0, a file-service code or an engine code
  Options OptionWord = NoOptions;  // ExtractOptions: KeepPaths, LoadArchiveComment, ...
  CallbackSlots Callbacks;         // every slot empty at start-up
  std::string OutputPrefix;        // put in front of every output name
  bool DiscardOutput = false;      // decode and check, but write no file
  OpenArchiveState Archive;
  // While ExtractMemberList runs: the list it walks and the node whose
  // member is at hand (the one the callbacks are told about).
  const MemberList* List = nullptr;
  const MemberNode* Current = nullptr;

  // What a client switches on beyond the installer's engine (the installer
  // leaves all of it empty): decoders of further methods, member data handed
  // to the client instead of files, the password of encrypted members.
  std::vector<RegisteredDecoder> Decoders;
  CallbackSlot<OutputProc> Output;
  std::optional<std::string> Password;
  // Under CheckLocalHeaders, while ExtractMemberList runs: the archive bytes
  // of each member extracted so far, start to end, with the member's node.
  struct Span {
    uint64_t End = 0;
    const MemberNode* Node = nullptr;
  };
  std::map<uint64_t, Span> Spans;
  const MemberNode* Overlapped = nullptr;  // whose data the last refused member overlaps
  // Under LargeStoredBlocks: the block stored members are copied through,
  // kept from member to member.
  std::vector<uint8_t> StoredBlock;
  // The most memory, in MiB, a PPMd member (method 98) may have its model
  // take; a member asking for more is refused. The member's header asks for
  // 1 to 256.
  uint32_t PpmdMemoryLimitMiB = DefaultPpmdMemoryLimitMiB;
  // Threads a decoder may run for one member (bzip2 decodes its blocks side
  // by side); 1, the start-up value, decodes every member on the caller's
  // thread alone.
  unsigned MemberThreads = 1;

  Engine(const Engine&) = delete;  // it owns the open archive
  Engine& operator=(const Engine&) = delete;
  ~Engine();  // closes the archive if it is open
};

// Puts the engine back to its start-up state: callback slots empty, options
// 0, output prefix empty, output written, status 0; closes an archive left
// open.
void InitEngine(Engine& engine);

// Registers the decoder for a method (one beyond 0 to 6); ExtractMember then
// decodes such members through it.
void RegisterDecoder(Engine& engine, uint16_t method, DecoderProc decoder);
// Member data go to proc instead of an output file: no file or directory is
// created for any member. nullptr puts the files back.
void SetOutput(Engine& engine, OutputProc proc, void* context = nullptr);
// The password for members encrypted with the traditional PKWARE scheme.
void SetPassword(Engine& engine, std::optional<std::string> password);
// The threads a decoder may run for one member (SetMemberThreads(e, 4));
// 0 counts as 1.
void SetMemberThreads(Engine& engine, unsigned threads);

}  // namespace zipengine
