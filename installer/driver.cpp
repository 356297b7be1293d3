#include "driver.h"

#include <string>

#include "autoexec.h"
#include "extraction_screen.h"
#include "installer_state.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_facade.h"
#include "platform/process.h"
#include "prompts.h"
#include "screen_kit.h"

namespace installer {
namespace {

constexpr char DefaultDestDir[] = "C:\\CORVANE";
constexpr char ArchiveFileName[] = "CORVSCRN.ZIP";
constexpr char ProgramFilesLabel[] = "PROGRAM FILES";

constexpr char TitleText[] = "CORVANE (TM) INSTALLATION";
constexpr char MakerNotice[] = "Copyright (C) 1993 Corvane Software. All rights reserved.";
constexpr char EscHint[] = "Press ESC to exit the INSTALL program";

// The title frame's separators.
constexpr uint8_t SeparatorLeft = platform::BoxVerticalDoubleAndRightSingle;
constexpr uint8_t SeparatorRight = platform::BoxVerticalDoubleAndLeftSingle;
constexpr uint8_t SeparatorLine = platform::BoxLightHorizontal;

constexpr unsigned CompleteMessageMs = 800;

void DrawSeparator(platform::Console& console, int row) {
  console.GotoXY(1, row);
  console.WriteChar(SeparatorLeft);
  for (int column = 2; column <= platform::ScreenColumns - 1; ++column) {
    console.WriteChar(SeparatorLine);
  }
  console.WriteChar(SeparatorRight);
}

void ShowFailedBox(platform::Console& console) {
  DrawFrame(console, 1, 1, 80, 3);
  WriteAt(console, 3, 2, "A serious error has interrupted the Corvane Screen installation.");
  console.GotoXY(1, 5);
}

void ShowAbortedBox(platform::Console& console) {
  // SourceDir is empty only when the program's own path was unknown.
  const char drive = Installer.SourceDir.empty() ? 'A' : Installer.SourceDir[0];
  Beep(console);
  DrawFrame(console, 1, 1, 80, 5);
  WriteAt(console, 3, 2,
          "For whatever reason you have pressed ESC and thus halted the Corvane Screen");
  WriteAt(console, 3, 3,
          "Installation Program. If this was an accident or even if it wasn't you may");
  WriteAt(console, 3, 4,
          std::string("restart the process by typing ") + drive +
              ":\\INSTALL at the DOS prompt below.");
  console.GotoXY(1, 7);
}

void ShowSuccessBox(platform::Console& console) {
  DrawFrame(console, 1, 1, 80, 5);
  WriteAt(console, 3, 2, "Corvane Screen has been successfully installed!");
  WriteAt(console, 3, 4, "To start Corvane Screen: type CORVANE and press ENTER.");
  console.GotoXY(1, 7);
}

}  // namespace

void RunInstaller(platform::Console& console) {
  InitInstaller(console);
  if (CanProceed()) AskSource(console);
  if (CanProceed()) AskDestination(console);
  console.ClearWindow();
  if (CanProceed()) ExtractFiles(console, ProgramFilesLabel, ArchiveFileName);
  if (CanProceed()) AskAutoexec(console);
  FinishInstallation(console);
}

void InitInstaller(platform::Console& console) {
  Installer.ColorDisplay = console.VideoMode() != platform::MonochromeTextMode;
  Installer.NormalAttr = console.TextAttr();
  Installer.Aborted = false;
  Installer.Failed = false;
  Installer.AutoexecUnchanged = false;
  // Ctrl-Break then reaches the key reader as code 3, which no screen acts on.
  console.SetCtrlBreakCheck(false);
  Installer.SourceDir = DirectoryOf(platform::ExpandPath(platform::ProgramPath()));
  Installer.DestDir = DefaultDestDir;
  console.ClearWindow();
  ShowTitleScreen(console);
  OpenWorkArea(console);
}

void ShowTitleScreen(platform::Console& console) {
  UseColor(console, PanelAttr);
  DrawFrame(console, 1, 1, 80, 24);
  DrawSeparator(console, 4);
  DrawSeparator(console, 22);
  UseColor(console, HighlightAttr);
  WriteCentered(console, 2, TitleText);
  WriteCentered(console, 3, MakerNotice);
  WriteCentered(console, 23, EscHint);
  UseColor(console, PanelAttr);
}

bool CanProceed() {
  return !Installer.Aborted && !Installer.Failed;
}

void ShowStatus(platform::Console& console, std::string_view text) {
  if (Installer.Aborted || Installer.Failed) return;
  console.ClearWindow();
  console.WriteText(text);
  console.WriteLineEnd();
  console.WriteLineEnd();
}

std::string DirectoryOf(std::string_view path) {
  return CutPath(WithoutTrailingBackslash(platform::SplitPath(CutPath(path)).Dir));
}

ExitStatus ExitStatusOfRun() {
  // Failed wins over Aborted, as the closing box does.
  if (Installer.Failed || Installer.AutoexecUnchanged) return ExitStatus::Failed;
  if (Installer.Aborted) return ExitStatus::Abandoned;
  return ExitStatus::Installed;
}

void FinishInstallation(platform::Console& console) {
  if (!Installer.Failed && !Installer.Aborted) {
    ShowStatus(console, "Installation complete.");
    console.Delay(CompleteMessageMs);
  }
  console.SetTextAttr(Installer.NormalAttr);
  OpenFullScreen(console);
  UseColor(console, PanelAttr);
  if (Installer.Failed) {
    ShowFailedBox(console);
  } else if (Installer.Aborted) {
    ShowAbortedBox(console);
  } else {
    ShowSuccessBox(console);
  }
  console.SetTextAttr(Installer.NormalAttr);
  platform::EndProgram(static_cast<int>(ExitStatusOfRun()));
}

}  // namespace installer
