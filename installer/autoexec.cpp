#include "installer/autoexec.h"

#include <initializer_list>
#include <string>

#include "installer/installer_state.h"
#include "installer/screen_kit.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace installer {
namespace {

constexpr char AutoexecPath[] = "C:\\AUTOEXEC.BAT";
// The old file's name while the rewritten copy is made.
constexpr char TempPath[] = "c:\\corvtemp.bat";
// The name the rewritten copy is created under.
constexpr char RewrittenPath[] = "c:\\autoexec.bat";

constexpr char Question[] = "Type 'Y' for Yes, or 'N' for No -->";
constexpr char FailureMessage[] = "Unable to modify AUTOEXEC.BAT!";

// A line holding any of these (case counting) is a menu program's line.
constexpr const char* MenuWords[] = {"ZV", "zv", "jxnt", "JXNT"};

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfTextMark = 26;  // Ctrl-Z
// Appending starts at a Ctrl-Z found within this many bytes of the end.
constexpr int32_t AppendSearchLength = 128;

// Reads the pending result code: true when the last operation succeeded.
bool Succeeded() {
  return platform::IoResult() == platform::DosOk;
}

bool IsMenuLine(std::string_view line) {
  for (const char* word : MenuWords) {
    if (line.find(word) != std::string_view::npos) return true;
  }
  return false;
}

enum class Presence { Absent, Present, Unknown };

// Unknown when DOS cannot tell (a drive not ready, a directory of that
// name): such a file must neither be created over nor edited.
Presence PresenceOf(std::string_view path) {
  const uint8_t attributes = platform::GetFileAttributes(path.substr(0, PathLimit));
  const uint16_t code = platform::IoResult();
  if (code == platform::DosFileNotFound) return Presence::Absent;
  if (code != platform::DosOk) return Presence::Unknown;
  if ((attributes & (platform::AttrDirectory | platform::AttrVolumeLabel)) != 0) {
    return Presence::Unknown;
  }
  return Presence::Present;
}

bool WriteFileLine(platform::DosText& file, std::string_view line) {
  platform::WriteText(file, line);
  if (!Succeeded()) return false;
  platform::WriteLineEnd(file);
  return Succeeded();
}

bool WriteStartLines(platform::DosText& file) {
  for (const std::string& line : StartLines()) {
    if (!WriteFileLine(file, line)) return false;
  }
  return true;
}

// --- A new file -------------------------------------------------------------------

// Creates C:\AUTOEXEC.BAT with its four lines; a file that could not be
// written in full is removed again, as there was none before.
bool CreateAutoexec() {
  platform::DosText file;
  platform::AssignText(file, AutoexecPath);
  platform::RewriteText(file);
  if (!Succeeded()) return false;
  const std::string lines[] = {"PATH C:\\;" + Installer.DestDir, "PROMPT $P $G",
                               "REM Change to the Corvane Screen directory and run GM", "CORVANE"};
  bool written = true;
  for (const std::string& line : lines) {
    written = WriteFileLine(file, line);
    if (!written) break;
  }
  platform::CloseText(file);
  const bool closed = Succeeded();
  if (written && closed) return true;
  platform::EraseFile(AutoexecPath);
  platform::IoResult();
  return false;
}

// --- Appending at the end -----------------------------------------------------------

// What appending to the file will replace: the bytes from the append
// position (a Ctrl-Z near the end, or the end) to the end of the file, and
// whether the text before that position ends without a line break.
struct AppendPoint {
  int32_t Position = 0;
  std::string Replaced;
  // Written before the start lines so that they begin a line of their own:
  // nothing after a LF, LF after a lone CR, CR LF after any other character.
  std::string LineBreak;
};

bool FindAppendPoint(AppendPoint& point) {
  platform::DosFile file;
  platform::Assign(file, AutoexecPath);
  platform::Reset(file, platform::OpenMode::Read);
  if (!Succeeded()) return false;
  const int32_t size = platform::FileSize(file);
  bool ok = Succeeded();
  // One byte more than the search covers: the one before a Ctrl-Z found at
  // the search's first byte.
  const int32_t start = size > AppendSearchLength ? size - AppendSearchLength - 1 : 0;
  std::string tail(static_cast<size_t>(ok ? size - start : 0), '\0');
  if (ok) {
    platform::Seek(file, start);
    ok = Succeeded();
  }
  if (ok) {
    platform::BlockRead(file, tail.data(), static_cast<uint32_t>(tail.size()), nullptr);
    ok = Succeeded();
  }
  platform::Close(file);
  if (!Succeeded() || !ok) return false;

  const int32_t searchStart = size > AppendSearchLength ? size - AppendSearchLength : 0;
  point.Position = size;
  for (int32_t at = searchStart; at < size; ++at) {
    if (tail[static_cast<size_t>(at - start)] == EndOfTextMark) {
      point.Position = at;
      break;
    }
  }
  point.Replaced = tail.substr(static_cast<size_t>(point.Position - start));
  if (point.Position > 0) {
    const char last = tail[static_cast<size_t>(point.Position - start - 1)];
    if (last == CarriageReturn) {
      point.LineBreak = "\n";
    } else if (last != LineFeed) {
      point.LineBreak = "\r\n";
    }
  }
  return true;
}

// Puts back the bytes an append replaced and cuts off whatever it added.
void UndoAppend(const AppendPoint& point) {
  platform::DosFile file;
  platform::Assign(file, AutoexecPath);
  platform::Reset(file, platform::OpenMode::ReadWrite);
  if (!Succeeded()) return;
  platform::Seek(file, point.Position);
  bool ok = Succeeded();
  if (ok && !point.Replaced.empty()) {
    platform::BlockWrite(file, point.Replaced.data(), static_cast<uint32_t>(point.Replaced.size()),
                         nullptr);
    ok = Succeeded();
  }
  if (ok) {
    platform::Truncate(file);
    platform::IoResult();
  }
  platform::Close(file);
  platform::IoResult();
}

// Appends the start lines and one empty line, each on a line of its own.
bool AppendStartLines() {
  AppendPoint point;
  if (!FindAppendPoint(point)) return false;
  platform::DosText file;
  platform::AssignText(file, AutoexecPath);
  platform::AppendText(file);
  if (!Succeeded()) return false;
  bool written = true;
  if (!point.LineBreak.empty()) {
    platform::WriteText(file, point.LineBreak);
    written = Succeeded();
  }
  written = written && WriteStartLines(file) && WriteFileLine(file, "");
  platform::CloseText(file);
  const bool closed = Succeeded();
  if (written && closed) return true;
  UndoAppend(point);
  return false;
}

// --- Rewriting through c:\corvtemp.bat ---------------------------------------------------

// Where the start lines go in a rewritten file.
struct Placement {
  bool ByUser = false;  // the user picks the line, else BeforeLine does
  int BeforeLine = 0;   // the number of the line they stand before
};

// Copies the old file's lines to the new one, the start lines where the
// placement says, or at the end when no line was picked. A failing read
// ends the copy at once.
bool CopyWithStartLines(platform::DosText& from, platform::DosText& to, Placement placement) {
  bool placed = false;
  int number = 0;
  std::string line;
  for (;;) {
    const bool end = platform::EndOfText(from);
    if (!Succeeded()) return false;
    if (end) break;
    platform::ReadLine(from, line);
    if (!Succeeded()) return false;
    ++number;
    bool placeHere = false;
    if (placement.ByUser) {
      platform::WriteText(line);
      platform::WriteLineEnd();
      placeHere = !placed && platform::ReadKey() == KeyEnter;
    } else {
      placeHere = !placed && number == placement.BeforeLine;
    }
    if (placeHere) {
      if (!WriteStartLines(to)) return false;
      placed = true;
    }
    if (!WriteFileLine(to, line)) return false;
  }
  return placed || WriteStartLines(to);
}

// Renames C:\AUTOEXEC.BAT to c:\corvtemp.bat, copies it with the start lines
// into a new c:\autoexec.bat, and removes c:\corvtemp.bat once the new file
// is closed. A failure after the rename removes the new file and gives the
// old one its name back. When c:\corvtemp.bat exists already the rename
// fails and nothing changes.
bool RewriteAutoexec(Placement placement) {
  platform::RenameFile(AutoexecPath, TempPath);
  if (!Succeeded()) return false;

  platform::DosText from;
  platform::DosText to;
  platform::AssignText(from, TempPath);
  platform::ResetText(from);
  const bool fromOpen = Succeeded();
  bool toOpen = false;
  if (fromOpen) {
    platform::AssignText(to, RewrittenPath);
    platform::RewriteText(to);
    toOpen = Succeeded();
  }
  bool written = toOpen && CopyWithStartLines(from, to, placement);
  if (fromOpen) {
    platform::CloseText(from);
    written = Succeeded() && written;
  }
  if (toOpen) {
    platform::CloseText(to);
    written = Succeeded() && written;
  }
  if (written) {
    platform::EraseFile(TempPath);
    written = Succeeded();
  }
  if (written) return true;

  if (toOpen) {
    platform::EraseFile(RewrittenPath);
    platform::IoResult();
  }
  platform::RenameFile(TempPath, AutoexecPath);
  platform::IoResult();
  return false;
}

// The number of the last menu line of C:\AUTOEXEC.BAT, 0 when there is none.
bool FindLastMenuLine(int& last) {
  platform::DosText file;
  platform::AssignText(file, AutoexecPath);
  platform::ResetText(file);
  if (!Succeeded()) return false;
  last = 0;
  bool read = true;
  std::string line;
  for (int number = 1;; ++number) {
    const bool end = platform::EndOfText(file);
    read = Succeeded();
    if (!read || end) break;
    platform::ReadLine(file, line);
    read = Succeeded();
    if (!read) break;
    if (IsMenuLine(line)) last = number;
  }
  platform::CloseText(file);
  return Succeeded() && read;
}

bool PlaceAutomatically() {
  int menuLine = 0;
  if (!FindLastMenuLine(menuLine)) return false;
  if (menuLine == 0) return AppendStartLines();
  return RewriteAutoexec(Placement{false, menuLine});
}

bool PlaceByUser() {
  platform::ClearWindow();
  WriteLines({"Hit ENTER to place Corvane Screen before the displayed line.",
              "Hit any other key to display the next line.", ""});
  return RewriteAutoexec(Placement{true, 0});
}

}  // namespace

void AskAutoexec() {
  platform::ClearWindow();
  WriteLines({"Do you want INSTALL to automatically add Corvane Screen to your",
              "AUTOEXEC.BAT file? This will allow Corvane Screen to automatically",
              "load when you first turn your computer on.", ""});
  if (AskYesNo(Question) != 'Y') return;

  platform::ClearWindow();
  WriteLines({"When Placing Corvane Screen within the AUTOEXEC.BAT file",
              "several things need to be considered.", "",
              "1.  Corvane Screen must be loaded after the PATH statement.",
              "2.  Corvane Screen must be loaded after the Mouse statement.",
              "3.  Corvane Screen must be loaded after any Network statements.",
              "4.  Corvane Screen must be loaded after any other TSRs, Otherwise",
              "    it can not be unloaded.",
              "5.  Corvane Screen must be loaded before any Menuing Program,",
              "    such as Orbelix.", "",
              "Enter 'Y' if you want INSTALL to place CORVANE at the end of the ",
              "AUTOEXEC.BAT file or 'N' to allow you to determine the",
              "appropriate location for it.", ""});
  const char answer = AskYesNo(Question);
  if (answer == KeyEsc) return;

  bool written = false;
  switch (PresenceOf(AutoexecPath)) {
    case Presence::Absent:
      written = CreateAutoexec();
      break;
    case Presence::Present:
      Installer.DestDir = WithoutTrailingBackslash(Installer.DestDir);
      written = answer == 'Y' ? PlaceAutomatically() : PlaceByUser();
      break;
    case Presence::Unknown:
      break;
  }
  if (!written) {
    ShowError(FailureMessage);
    return;
  }
  platform::ClearWindow();
  WriteLines({"Corvane Screen has been added to your AUTOEXEC.BAT file.", ""});
  platform::WriteText("Press any key to continue...");
  platform::ReadKey();
}

char AskYesNo(std::string_view prompt) {
  platform::WriteText(prompt);
  uint8_t key = UpperCaseKey(platform::ReadKey());
  while (key != 'Y' && key != 'N' && key != KeyEsc) {
    Beep();
    key = UpperCaseKey(platform::ReadKey());
  }
  platform::WriteChar(key);
  platform::WriteLineEnd();
  if (key == KeyEsc) Installer.Aborted = true;
  return static_cast<char>(key);
}

bool FileExists(std::string_view path) {
  return PresenceOf(path) == Presence::Present;
}

std::array<std::string, 3> StartLines() {
  return {"REM The following two lines load Corvane Screen into memory.",
          "PATH %PATH%;" + WithoutTrailingBackslash(Installer.DestDir), "CORVANE"};
}

}  // namespace installer
