// DOS's flow of a pending result code over the program's DosServices: each
// operation's code is kept until IoResult reads it, a failure replacing the
// one before, and text reads and writes wait while a code is pending.
#include "platform/dos_facade.h"

#include <climits>
#include <memory>

namespace platform {
namespace {

struct Facade {
  // With no drive until InitDos: made with the facade, once, however many
  // threads come first.
  std::unique_ptr<DosServices> Dos = std::make_unique<DosServices>(DosConfig{});
  DosCode Pending = DosCode::Ok;
};

// The one program-wide object of the services, for the programs that keep
// DOS's steps (the installer, the list tools); never destroyed, so that no
// destructor at exit closes what the host closes anyway.
Facade& TheFacade() {
  static Facade* const facade = new Facade;
  return *facade;
}

// Keeps a failure pending; a success leaves the pending code.
void Note(DosCode code) {
  if (code != DosCode::Ok) TheFacade().Pending = code;
}

bool Pending() {
  return TheFacade().Pending != DosCode::Ok;
}

// An operation that answers through its last parameter: the answer (0
// after a failure), its code left pending.
template <typename Answer>
Answer Asked(DosCode (DosServices::*operation)(DosFile&, Answer&), DosFile& file) {
  Answer answer = 0;
  Note((ProgramDos().*operation)(file, answer));
  return answer;
}

}  // namespace

DosServices& ProgramDos() {
  return *TheFacade().Dos;
}

void InitDos(const DosConfig& config) {
  Facade& facade = TheFacade();
  // The same object, so that an engine holding it holds the new drives.
  facade.Dos->Restart(config);
  facade.Pending = DosCode::Ok;
}

uint16_t IoResult() {
  const DosCode code = TheFacade().Pending;
  TheFacade().Pending = DosCode::Ok;
  return CodeNumber(code);
}

std::string ProgramPath() {
  return ProgramDos().ProgramPath();
}
std::string ExpandPath(std::string_view path) {
  return ProgramDos().ExpandPath(path);
}
void ChangeDirectory(std::string_view path) {
  Note(ProgramDos().ChangeDirectory(path));
}
uint8_t GetFileAttributes(std::string_view path) {
  uint8_t attributes = 0;
  Note(ProgramDos().GetFileAttributes(path, attributes));
  return attributes;
}

void Assign(DosFile& file, std::string_view path) {
  Note(ProgramDos().Assign(file, path));
}
void Reset(DosFile& file, OpenMode mode) {
  Note(ProgramDos().Reset(file, mode));
}
void BlockRead(DosFile& file, void* buffer, uint32_t count, uint32_t* got) {
  Note(ProgramDos().BlockRead(file, buffer, count, got));
}
void Seek(DosFile& file, int32_t position) {
  Note(ProgramDos().Seek(file, position));
}
int32_t FileSize(DosFile& file) {
  const uint32_t size = Asked(&DosServices::FileSize, file);
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}
int32_t FilePos(DosFile& file) {
  const uint32_t here = Asked(&DosServices::FilePos, file);
  return here > INT32_MAX ? INT32_MAX : static_cast<int32_t>(here);
}
void Truncate(DosFile& file) {
  Note(ProgramDos().Truncate(file));
}
void Close(DosFile& file) {
  Note(ProgramDos().Close(file));
}

void AssignText(DosText& text, std::string_view path) {
  Note(ProgramDos().AssignText(text, path));
}
void ResetText(DosText& text) {
  Note(ProgramDos().ResetText(text));
}
void RewriteText(DosText& text) {
  Note(ProgramDos().RewriteText(text));
}
void AppendText(DosText& text) {
  Note(ProgramDos().AppendText(text));
}
void ReadLine(DosText& text, std::string& line, size_t capacity) {
  line.clear();
  if (Pending()) return;
  Note(ProgramDos().ReadLine(text, line, capacity));
}
void WriteText(DosText& text, std::string_view chars) {
  if (Pending()) return;
  Note(ProgramDos().WriteText(text, chars));
}
void WriteLineEnd(DosText& text) {
  if (Pending()) return;
  Note(ProgramDos().WriteLineEnd(text));
}
bool EndOfText(DosText& text) {
  if (Pending()) return true;
  bool atEnd = true;
  Note(ProgramDos().EndOfText(text, atEnd));
  return atEnd;
}
void CloseText(DosText& text) {
  Note(ProgramDos().CloseText(text));
}

void EraseFile(std::string_view path) {
  Note(ProgramDos().EraseFile(path));
}
void MakeDirectory(std::string_view path) {
  Note(ProgramDos().MakeDirectory(path));
}
void ReplaceFile(std::string_view from, std::string_view to) {
  Note(ProgramDos().ReplaceFile(from, to));
}
void SaveFile(std::string_view path, std::string_view bytes, SaveMode mode) {
  Note(ProgramDos().SaveFile(path, bytes, mode));
}
void DiscardUnfinishedSave(std::string_view path) {
  ProgramDos().DiscardUnfinishedSave(path);
}
void LockDirectory(DosLock& lock, std::string_view path) {
  Note(ProgramDos().LockDirectory(lock, path));
}
void Unlock(DosLock& lock) {
  ProgramDos().Unlock(lock);
}

}  // namespace platform
