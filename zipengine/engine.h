// The extraction engine's archive-level state in one object: the status
// word, the option word, the callback slots, the output prefix, the open
// archive and the member list a run walks. Every operation of the engine
// takes the engine it works on, so any number of engines can each have an
// archive open at the same time; a member's decoding state is a MemberState
// of its own (decoder_io.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "zipengine/callbacks.h"
#include "zipengine/member_list.h"

namespace zipengine {

// The archive an engine has open.
struct OpenArchiveState {
  platform::DosFile File;
  bool Open = false;
  int32_t EndRecordPos = -1;  // just after the end record's signature; -1 until located
  std::string Name;           // the name given to OpenArchive
};

struct Engine {
  uint16_t Status = 0;         // ArchiveStatus: 0, a file-service code or an engine code
  uint16_t Options = 0;        // ExtractOptions: KeepPaths, LoadArchiveComment, ...
  CallbackSlots Callbacks;     // every slot empty at start-up
  std::string OutputPrefix;    // put in front of every output name
  bool DiscardOutput = false;  // decode and check, but write no file
  OpenArchiveState Archive;
  // While ExtractMemberList runs: the list it walks and the node whose
  // member is at hand (the one the callbacks are told about).
  const MemberList* List = nullptr;
  const MemberNode* Current = nullptr;

  Engine() = default;
  Engine(const Engine&) = delete;  // it owns the open archive
  Engine& operator=(const Engine&) = delete;
  ~Engine();  // closes the archive if it is open
};

// Puts the engine back to its start-up state: callback slots empty, options
// 0, output prefix empty, output written, status 0; closes an archive left
// open.
void InitEngine(Engine& engine);

}  // namespace zipengine
