// The two path prompts in the work area: where the archive lies and where to
// install.
#pragma once

#include "platform/console.h"

namespace installer {

// Asks for the drive and directory that hold the archive, offering SourceDir,
// until the entry begins with a letter A to Z or the user presses ESC. An
// accepted entry becomes SourceDir, a lone letter with ':' added, always
// ending in '\'. ESC sets Aborted and leaves SourceDir as it was.
void AskSource(platform::Console& console);

// Asks for the drive and directory to install into, offering DestDir, until
// an entry of the form X:... can be created (with every missing level above
// it) or found and then entered, or the user presses ESC. The destination's drive and directory are
// then current. DestDir becomes the entry in the form X:\...\.
void AskDestination(platform::Console& console);

}  // namespace installer
