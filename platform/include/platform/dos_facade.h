// DOS's own flow over one DosServices object, the program's: each operation
// leaves its result code pending until IoResult reads it; a failure replaces
// the pending code. While a code is pending, text-file reads and writes do
// nothing, so a sequence of them reports its first failure, and EndOfText
// answers true, so that a reading loop always ends. The installer and the
// list tools keep their steps this way; everything else holds a DosServices
// of its own and takes each result as it comes. Only the operations those
// programs take are here; any other goes to ProgramDos() itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace platform {

// The codes as IoResult gives them, DOS's numbers.
inline constexpr uint16_t DosOk = 0;
inline constexpr uint16_t DosFileNotFound = 2;
inline constexpr uint16_t DosPathNotFound = 3;
inline constexpr uint16_t DosTooManyOpenFiles = 4;
inline constexpr uint16_t DosAccessDenied = 5;
inline constexpr uint16_t DosInvalidHandle = 6;
inline constexpr uint16_t DosInvalidDrive = 15;
inline constexpr uint16_t DosNotSameDevice = 17;
inline constexpr uint16_t DosNoMoreFiles = 18;
inline constexpr uint16_t DosReadPastEnd = 100;
inline constexpr uint16_t DosDiskFull = 101;
inline constexpr uint16_t DosFileNotOpen = 103;
inline constexpr uint16_t DosNotOpenForInput = 104;
inline constexpr uint16_t DosNotOpenForOutput = 105;
inline constexpr uint16_t DosWriteProtected = 150;
inline constexpr uint16_t DosDriveNotReady = 152;
inline constexpr uint16_t DosSeekError = 156;
inline constexpr uint16_t DosGeneralFailure = 162;

// The program's services, with no drive before InitDos.
DosServices& ProgramDos();

// Starts the program's services afresh with this drive table (Restart):
// the same object, so whatever holds it sees the new drives. Closes
// nothing: files of an earlier configuration are simply forgotten.
void InitDos(const DosConfig& config);

// Returns the pending result code and clears it; the compiler does not let
// a caller drop it.
[[nodiscard]] uint16_t IoResult();

// The DosServices operations of the same names, over ProgramDos(), each
// leaving its code pending.
std::string ProgramPath();
std::string ExpandPath(std::string_view path);
void ChangeDirectory(std::string_view path);
// The attributes, or 0 with the code left pending.
uint8_t GetFileAttributes(std::string_view path);

void Assign(DosFile& file, std::string_view path);
void Reset(DosFile& file, OpenMode mode = OpenMode::ReadWrite);
void BlockRead(DosFile& file, void* buffer, uint32_t count, uint32_t* got);
void Seek(DosFile& file, int32_t position);
// Sizes and positions: the signed forms at most 2^31 - 1, 0 after a failure.
int32_t FileSize(DosFile& file);
int32_t FilePos(DosFile& file);
void Truncate(DosFile& file);
void Close(DosFile& file);

void AssignText(DosText& text, std::string_view path);
void ResetText(DosText& text);
void RewriteText(DosText& text);
void AppendText(DosText& text);
void ReadLine(DosText& text, std::string& line, size_t capacity = 255);
void WriteText(DosText& text, std::string_view chars);
void WriteLineEnd(DosText& text);
bool EndOfText(DosText& text);
void CloseText(DosText& text);

void EraseFile(std::string_view path);
void MakeDirectory(std::string_view path);
void ReplaceFile(std::string_view from, std::string_view to);
void SaveFile(std::string_view path, std::string_view bytes, SaveMode mode);
void DiscardUnfinishedSave(std::string_view path);
void LockDirectory(DosLock& lock, std::string_view path);
void Unlock(DosLock& lock);

}  // namespace platform
