// The extraction step: the extraction screen in the work area, the engine's
// three handlers that show the member being installed and fill the progress
// bar, and the error boxes for whatever the engine reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "zipengine/archive_status.h"
#include "zipengine/central_header.h"
#include "zipengine/member_list.h"

namespace installer {

// The progress bar on a colour display: red on red. A monochrome display
// shows it in FieldAttr.
inline constexpr uint8_t BarAttr = 0x44;
// The bar's full width: the inside of the box around it.
inline constexpr int BarColumns = 70;

struct ExtractionState {
  // Sum of the recorded uncompressed sizes of all members to be extracted.
  int32_t TotalBytes = 0;
  // Sum of the recorded sizes of the members already written in full.
  int32_t DoneBytes = 0;
  // The bar's width on screen since the box was drawn: a progress call that
  // would draw the same width again leaves the screen alone.
  int BarShown = 0;
};

extern ExtractionState Extraction;

// Draws the extraction screen headed "EXTRACTING: " + title, then extracts
// every member of SourceDir + archiveName into the current directory while
// the bar fills. Any failure is shown in the error box and sets Failed; ESC
// pressed during the extraction ends the program through FinishInstallation.
// Both arguments are cut to 79 characters.
void ExtractFiles(platform::Console& console, std::string_view title, std::string_view archiveName);

// OnShowName handler: "Installing: " + name on row 4; the method is not used.
void ShowInstalling(platform::Console& console, uint8_t method, std::string_view name);

// OnExtracted handler: true for a member that extracted; for one that failed
// sets Failed, shows "Unable to extract Corvane Screen files from archive!"
// and answers false, which stops the extraction with the member's status.
bool CheckExtracted(platform::Console& console, const zipengine::CentralHeader& header,
                    std::string_view name, zipengine::Status status);

// OnProgress handler: widens the bar to the share of the archive written so
// far, counts the member as done once written reaches size, and polls for
// ESC. Returns true, or does not return when ESC was pressed.
bool ShowProgress(platform::Console& console, int32_t written, int32_t size);

// TotalBytes := the sum of the list's recorded uncompressed sizes; DoneBytes
// := 0.
void SumMemberSizes(const zipengine::MemberList& list);

// Clears the work area, shows StatusText(ArchiveStatus) in the error box and
// sets Failed.
void ShowArchiveError(platform::Console& console);

}  // namespace installer
