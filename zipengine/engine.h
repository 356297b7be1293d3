// Start-up of the extraction engine.
#pragma once

namespace zipengine {

// Installs the allocation policy and empties the callback slots; also puts
// the options, the output prefix and the status word back to their start-up
// values and closes an archive left open. Programs call it once at start.
void InitEngine();

}  // namespace zipengine
