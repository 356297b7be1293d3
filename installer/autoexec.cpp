#include "autoexec.h"

#include <initializer_list>
#include <string>

#include "autoexec_text.h"
#include "installer_state.h"
#include "platform/console.h"
#include "platform/dos_facade.h"
#include "platform/file_presence.h"
#include "screen_kit.h"

namespace installer {
namespace {

constexpr char AutoexecPath[] = "C:\\AUTOEXEC.BAT";

constexpr char Question[] = "Type 'Y' for Yes, or 'N' for No -->";
constexpr char FailureMessage[] = "Unable to modify AUTOEXEC.BAT!";

// A boot batch file is small; one beyond this is not one to edit in memory.
constexpr int32_t LargestAutoexec = 16 * 1024 * 1024;

// Reads the pending result code: true when the last operation succeeded.
bool Succeeded() {
  return platform::IoResult() == platform::DosOk;
}

// Reads all of C:\AUTOEXEC.BAT.
bool ReadAutoexec(std::string& bytes) {
  platform::DosFile file;
  platform::Assign(file, AutoexecPath);
  platform::Reset(file, platform::OpenMode::Read);
  if (!Succeeded()) return false;
  const int32_t size = platform::FileSize(file);
  bool ok = Succeeded() && size <= LargestAutoexec;
  bytes.assign(ok ? static_cast<size_t>(size) : 0, '\0');
  if (ok && !bytes.empty()) {
    platform::BlockRead(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    ok = Succeeded();
  }
  platform::Close(file);
  return Succeeded() && ok;
}

// Gives C:\AUTOEXEC.BAT its new content in one step, so that it holds the
// old content or all of the new one at every instant. Unless the file
// changed since it was read: what another program wrote meanwhile would be
// lost.
bool SaveAutoexec(const std::string& old, const std::string& content) {
  std::string now;
  if (!ReadAutoexec(now) || now != old) return false;
  platform::SaveFile(AutoexecPath, content, platform::SaveMode::ReplaceExisting);
  return Succeeded();
}

// C:\AUTOEXEC.BAT with its four lines, in one step as well: never a part of
// it, and never over a file that appeared meanwhile.
bool CreateAutoexec() {
  std::string content;
  for (const std::string& line :
       {"PATH C:\\;" + Installer.DestDir, std::string("PROMPT $P $G"),
        std::string("REM Change to the Corvane Screen directory and run GM"),
        std::string("CORVANE")}) {
    content += line + "\r\n";
  }
  platform::SaveFile(AutoexecPath, content, platform::SaveMode::CreateNew);
  return Succeeded();
}

// Before the last menu program's line, or appended at the end when there is
// none.
bool PlaceAutomatically() {
  std::string old;
  if (!ReadAutoexec(old)) return false;
  const int menuLine = LastMenuLine(old);
  return SaveAutoexec(old, menuLine == 0 ? WithStartLinesAppended(old, StartLines())
                                         : WithStartLinesBefore(old, menuLine, StartLines()));
}

// Before the line at which the user presses ENTER; at the end when the user
// never does. Nothing is written while the user steps through the lines.
bool PlaceByUser(platform::Console& console) {
  console.ClearWindow();
  WriteLines(console, {"Hit ENTER to place Corvane Screen before the displayed line.",
                       "Hit any other key to display the next line.", ""});
  std::string old;
  if (!ReadAutoexec(old)) return false;
  int chosen = 0;
  int number = 0;
  for (const BatchLine& line : BatchLines(old)) {
    ++number;
    console.WriteText(line.Text);
    console.WriteLineEnd();
    if (chosen == 0 && console.ReadKey() == KeyEnter) chosen = number;
  }
  return SaveAutoexec(old, WithStartLinesBefore(old, chosen, StartLines()));
}

}  // namespace

void AskAutoexec(platform::Console& console) {
  // A run killed while it saved the file may have left its new content
  // under a temporary name.
  platform::DiscardUnfinishedSave(AutoexecPath);
  console.ClearWindow();
  WriteLines(console, {"Do you want INSTALL to automatically add Corvane Screen to your",
                       "AUTOEXEC.BAT file? This will allow Corvane Screen to automatically",
                       "load when you first turn your computer on.", ""});
  if (AskYesNo(console, Question) != 'Y') return;

  console.ClearWindow();
  WriteLines(console, {"When Placing Corvane Screen within the AUTOEXEC.BAT file",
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
  const char answer = AskYesNo(console, Question);
  if (answer == KeyEsc) return;

  bool written = false;
  switch (platform::PresenceOf(AutoexecPath)) {
    case platform::FilePresence::Absent:
      written = CreateAutoexec();
      break;
    case platform::FilePresence::Present:
      Installer.DestDir = WithoutTrailingBackslash(Installer.DestDir);
      written = answer == 'Y' ? PlaceAutomatically() : PlaceByUser(console);
      break;
    case platform::FilePresence::Unknown:
      break;
  }
  if (!written) {
    Installer.AutoexecUnchanged = true;
    ShowError(console, FailureMessage);
    return;
  }
  console.ClearWindow();
  WriteLines(console, {"Corvane Screen has been added to your AUTOEXEC.BAT file.", ""});
  console.WriteText("Press any key to continue...");
  console.ReadKey();
}

char AskYesNo(platform::Console& console, std::string_view prompt) {
  console.WriteText(prompt);
  uint8_t key = UpperCaseKey(console.ReadKey());
  while (key != 'Y' && key != 'N' && key != KeyEsc) {
    Beep(console);
    key = UpperCaseKey(console.ReadKey());
  }
  console.WriteChar(key);
  console.WriteLineEnd();
  if (key == KeyEsc) Installer.Aborted = true;
  return static_cast<char>(key);
}

bool FileExists(std::string_view path) {
  return platform::PresenceOf(path) == platform::FilePresence::Present;
}

std::array<std::string, 3> StartLines() {
  return {"REM The following two lines load Corvane Screen into memory.",
          "PATH %PATH%;" + WithoutTrailingBackslash(Installer.DestDir), "CORVANE"};
}

}  // namespace installer
