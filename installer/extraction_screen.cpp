#include "extraction_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver.h"
#include "installer_state.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen_kit.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/global_engine.h"
#include "zipengine/mask_list.h"
#include "zipengine/status_text.h"

namespace installer {

ExtractionState Extraction;

namespace {

// The box around the bar and its scale.
constexpr uint8_t BoxTopLeft = platform::BoxLightDownAndRight;
constexpr uint8_t BoxTopRight = platform::BoxLightDownAndLeft;
constexpr uint8_t BoxBottomLeft = platform::BoxLightVerticalAndRight;
constexpr uint8_t BoxBottomRight = platform::BoxLightVerticalAndLeft;
constexpr uint8_t BoxHorizontal = platform::BoxLightHorizontal;
constexpr uint8_t BoxVertical = platform::BoxLightVertical;
constexpr uint8_t BoxTick = platform::BoxLightDownAndHorizontal;
constexpr uint8_t OneHalf = 171;

// Work-area rows and columns of the screen.
constexpr int NameRow = 4;
constexpr int NameColumns = 72;
constexpr int BoxTopRow = 6;
constexpr int BarTopRow = 7;
constexpr int BarBottomRow = 8;
constexpr int BoxBottomRow = 9;
constexpr int ScaleRow = 10;
constexpr int BoxRightColumn = BarColumns + 2;
// The scale's ticks at a quarter, a half and three quarters of the bar.
constexpr int TickColumns[] = {19, 37, 55};
constexpr int HalfColumn = 37;

bool IsTickColumn(int column) {
  return std::find(std::begin(TickColumns), std::end(TickColumns), column) != std::end(TickColumns);
}

void DrawBoxRow(platform::Console& console, int row, uint8_t left, uint8_t right, bool ticks) {
  console.GotoXY(1, row);
  console.WriteChar(left);
  for (int column = 2; column < BoxRightColumn; ++column) {
    if (left == BoxVertical) {
      console.WriteChar(' ');
    } else {
      console.WriteChar(ticks && IsTickColumn(column) ? BoxTick : BoxHorizontal);
    }
  }
  console.WriteChar(right);
}

// The box around the bar and, below it, the scale from E(mpty) to F(ull).
void DrawProgressBox(platform::Console& console) {
  DrawBoxRow(console, BoxTopRow, BoxTopLeft, BoxTopRight, false);
  DrawBoxRow(console, BarTopRow, BoxVertical, BoxVertical, false);
  DrawBoxRow(console, BarBottomRow, BoxVertical, BoxVertical, false);
  DrawBoxRow(console, BoxBottomRow, BoxBottomLeft, BoxBottomRight, true);
  std::string scale(BoxRightColumn, ' ');
  scale.front() = 'E';
  scale[HalfColumn - 1] = static_cast<char>(OneHalf);
  scale.back() = 'F';
  UseColor(console, PanelAttr);
  WriteAt(console, 1, ScaleRow, scale);
  UseColor(console, HighlightAttr);
}

// The bar's width for the bytes written so far: the archive's share written,
// rounded to whole columns with halves upwards. Sizes recorded too small
// cannot push it past the box, and when every recorded size is 0 any
// progress counts as all of it.
int BarWidth(int32_t written) {
  if (Extraction.TotalBytes == 0) return BarColumns;
  const double share =
      (static_cast<double>(Extraction.DoneBytes) + written) / Extraction.TotalBytes;
  const double width = std::floor(share * BarColumns + 0.5);
  return static_cast<int>(std::clamp(width, 0.0, static_cast<double>(BarColumns)));
}

// 32-bit addition that wraps as the sizes' own arithmetic does.
int32_t AddWrapping(int32_t a, uint32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

// The engine's handlers, with the console they draw on as their context.
void ShowInstallingOn(void* console, uint8_t method, std::string_view name) {
  ShowInstalling(*static_cast<platform::Console*>(console), method, name);
}
bool CheckExtractedOn(void* console, const zipengine::CentralHeader& header, std::string_view name,
                      zipengine::Status status) {
  return CheckExtracted(*static_cast<platform::Console*>(console), header, name, status);
}
bool ShowProgressOn(void* console, int32_t written, int32_t size) {
  return ShowProgress(*static_cast<platform::Console*>(console), written, size);
}

}  // namespace

void ExtractFiles(platform::Console& console, std::string_view title,
                  std::string_view archiveName) {
  console.ClearWindow();
  WriteAt(console, 1, 1, "EXTRACTING: " + CutPath(title));
  DrawProgressBox(console);
  Extraction.BarShown = 0;
  console.GotoXY(2, BarTopRow);

  zipengine::MaskList masks;
  zipengine::InitMaskList(masks);  // empty: every member is selected
  zipengine::OpenArchive(Installer.SourceDir + CutPath(archiveName));
  if (zipengine::ArchiveStatus() != zipengine::StatusOk) {
    ShowArchiveError(console);
  } else {
    // This list serves only to add up the sizes; ExtractArchive reads its
    // own. A failure to read it shows up again there.
    zipengine::MemberList members;
    zipengine::InitMemberList(members);
    zipengine::ReadMemberList(members, masks);
    SumMemberSizes(members);
    zipengine::FreeMemberList(members);

    zipengine::Engine& engine = zipengine::GlobalEngine();
    zipengine::SetOnShowName(engine, ShowInstallingOn, &console);
    zipengine::SetOnExtracted(engine, CheckExtractedOn, &console);
    zipengine::SetOnProgress(engine, ShowProgressOn, &console);
    zipengine::ExtractArchive(masks);
    if (zipengine::ArchiveStatus() != zipengine::StatusOk) ShowArchiveError(console);
    zipengine::CloseArchive();
    UseColor(console, HighlightAttr);
  }
  zipengine::FreeMaskList(masks);
}

void ShowInstalling(platform::Console& console, uint8_t, std::string_view name) {
  UseColor(console, PanelAttr);
  WriteAt(console, 1, NameRow, std::string(NameColumns, ' '));
  WriteAt(console, 1, NameRow, "Installing: " + CutPath(name));
  UseColor(console, HighlightAttr);
}

bool CheckExtracted(platform::Console& console, const zipengine::CentralHeader&, std::string_view,
                    zipengine::Status status) {
  if (status == zipengine::StatusOk) return true;
  Installer.Failed = true;
  console.ClearWindow();
  ShowError(console, "Unable to extract Corvane Screen files from archive!");
  return false;
}

bool ShowProgress(platform::Console& console, int32_t written, int32_t size) {
  // Drawn from its start when it grows; it never shrinks, so nothing is
  // erased. Most calls (one per block written) leave the width as it was.
  const int width = BarWidth(written);
  if (width != Extraction.BarShown) {
    console.SetTextAttr(Installer.ColorDisplay ? BarAttr : FieldAttr);
    const int column = console.CursorColumn();
    const int row = console.CursorRow();
    const std::string bar(width, ' ');
    WriteAt(console, 2, BarTopRow, bar);
    WriteAt(console, 2, BarBottomRow, bar);
    console.GotoXY(column, row);
    Extraction.BarShown = width;
  }
  console.SetTextAttr(Installer.ColorDisplay ? HighlightAttr : Installer.NormalAttr);

  if (written >= size) Extraction.DoneBytes = AddWrapping(Extraction.DoneBytes, size);
  if (EscPressed(console)) {
    Installer.Aborted = true;
    FinishInstallation(console);  // ends the program from inside the engine's call
  }
  return true;
}

void SumMemberSizes(const zipengine::MemberList& list) {
  Extraction.DoneBytes = 0;
  Extraction.TotalBytes = 0;
  for (const zipengine::MemberNode* node = list.Head; node != nullptr; node = node->Next) {
    Extraction.TotalBytes =
        AddWrapping(Extraction.TotalBytes, static_cast<uint32_t>(node->Header.UncompressedSize));
  }
}

void ShowArchiveError(platform::Console& console) {
  console.ClearWindow();
  // Damaged compressed data fail their member as a CRC mismatch does, and
  // show its message.
  const zipengine::Status status = zipengine::ArchiveStatus();
  ShowError(console,
            zipengine::StatusText(status == zipengine::StatusDamagedData ? zipengine::StatusBadCrc
                                                                         : status));
  Installer.Failed = true;
}

}  // namespace installer
