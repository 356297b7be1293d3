#include "zipengine/options.h"

namespace zipengine {

namespace {
struct OptionState {
  uint16_t Word = 0;
} Options;
}  // namespace

uint16_t ExtractOptions() {
  return Options.Word;
}
void SetExtractOptions(uint16_t options) {
  Options.Word = options;
}
bool OptionSet(uint16_t mask) {
  return (Options.Word & mask) == mask;
}

}  // namespace zipengine
