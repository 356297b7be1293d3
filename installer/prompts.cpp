#include "prompts.h"

#include <initializer_list>
#include <string>

#include "installer_state.h"
#include "line_editor.h"
#include "platform/console.h"
#include "platform/dos_facade.h"
#include "screen_kit.h"

namespace installer {
namespace {

// The field spans the work area but for its last column.
constexpr uint8_t FieldLength = 72;
constexpr unsigned CreatingMessageMs = 500;

bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

void AppendBackslashIfMissing(std::string& path) {
  if (path.empty() || path.back() != '\\') path = CutPath(path + '\\');
}

// The destination reckoned from its drive's root, as DestDir names it: C:
// stands for C:\ and C:CORVANE for C:\CORVANE, whatever the drive's current
// directory is, so that the files land where DestDir says.
std::string RootedDestination(std::string entry) {
  if (entry.size() == 2 || (entry.size() > 2 && entry[2] != '\\')) entry.insert(2, 1, '\\');
  return CutPath(entry);
}

// True when the path names a directory that is there.
bool IsDirectory(const std::string& path) {
  const uint8_t attributes = platform::GetFileAttributes(path);
  return platform::IoResult() == platform::DosOk && (attributes & platform::AttrDirectory) != 0;
}

// Makes each missing directory above the destination, from its drive's root
// down, as far as it can: a level that can be neither made nor found stops
// it, and the destination itself then fails as it does with its parent
// missing. The levels are those of the expanded path, so that a ".." in the
// entry makes no directory it steps out of.
void MakeLevelsAbove(const std::string& dir) {
  const std::string expanded = platform::ExpandPath(dir);
  const size_t rootEnd = expanded.find('\\');
  if (rootEnd == std::string::npos) return;
  for (size_t end = expanded.find('\\', rootEnd + 1); end != std::string::npos;
       end = expanded.find('\\', end + 1)) {
    if (end + 1 == expanded.size()) break;  // a trailing '\' ends the destination itself
    const std::string level = expanded.substr(0, end);
    platform::MakeDirectory(level);
    if (platform::IoResult() != platform::DosOk && !IsDirectory(level)) return;
  }
}

// Creates the destination, with every missing level above it, or finds it
// there, and makes it the current drive and directory. False after the error
// boxes when it cannot be entered.
bool CreateAndEnter(platform::Console& console, const std::string& dir) {
  bool entered = true;
  MakeLevelsAbove(dir);
  platform::MakeDirectory(dir);
  if (platform::IoResult() != platform::DosOk) {
    // It may exist already: then it can be entered.
    platform::ChangeDirectory(dir);
    if (platform::IoResult() != platform::DosOk) {
      ShowError(console, "Cannot create directory.");
      entered = false;
    }
  }
  platform::ChangeDirectory(dir);
  if (platform::IoResult() != platform::DosOk) {
    ShowError(console, "Cannot access directory.");
    entered = false;
  }
  return entered;
}

// Clears the work area, writes the prompt's lines in the panel colour and
// edits entry in the field below them. False when ESC ended the edit (which
// sets Aborted).
bool EditEntry(platform::Console& console, std::initializer_list<const char*> lines,
               std::string& entry) {
  console.ClearWindow();
  UseColor(console, PanelAttr);
  WriteLines(console, lines);
  UseColor(console, HighlightAttr);
  return EditLine(console, console.CursorRow(), FieldLength, entry);
}

}  // namespace

void AskSource(platform::Console& console) {
  std::string entry = Installer.SourceDir;
  UseColor(console, HighlightAttr);
  bool bad = false;
  do {
    if (!EditEntry(console,
                   {"SOURCE:", "",
                    "Please enter the drive and directory you are installing Corvane Screen",
                    "From. To accept the default drive and directory simply press ENTER.", ""},
                   entry)) {
      return;
    }
    bad = entry.empty() || !IsDriveLetter(entry[0]);
    if (bad) {
      ShowError(console, "You must enter a Source directory!");
      entry = Installer.SourceDir;
    } else {
      Installer.SourceDir = CutPath(entry);
      if (Installer.SourceDir.size() == 1) Installer.SourceDir += ':';
      AppendBackslashIfMissing(Installer.SourceDir);
    }
  } while (!Installer.Aborted && bad);
}

void AskDestination(platform::Console& console) {
  std::string entry = Installer.DestDir;
  UseColor(console, HighlightAttr);
  bool bad = false;
  do {
    if (!EditEntry(console,
                   {"DESTINATION:", "",
                    "Please enter the drive and directory where you would like Corvane Screen",
                    "to be located. If you specify a directory that does not already exist,",
                    "INSTALL will create it for you. To accept the default drive and",
                    "directory simply press ENTER.", ""},
                   entry)) {
      break;
    }
    bad = entry.size() < 2 || !IsDriveLetter(entry[0]) || entry[1] != ':';
    if (bad) {
      ShowError(console, "You must enter a Destination directory!");
      entry = Installer.DestDir;
      continue;
    }
    console.ClearWindow();
    console.WriteText("Creating Directory...");
    console.WriteLineEnd();
    console.Delay(CreatingMessageMs);
    // When it fails the entry is offered again as the user left it.
    bad = !CreateAndEnter(console, RootedDestination(entry));
  } while (!Installer.Aborted && bad);

  Installer.DestDir = RootedDestination(entry);
  AppendBackslashIfMissing(Installer.DestDir);
}

}  // namespace installer
