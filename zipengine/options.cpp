#include "zipengine/options.h"

#include "zipengine/engine.h"

namespace zipengine {

uint16_t ExtractOptions(const Engine& engine) {
  return engine.Options;
}
void SetExtractOptions(Engine& engine, uint16_t options) {
  engine.Options = options;
}
bool OptionSet(const Engine& engine, uint16_t mask) {
  return (engine.Options & mask) == mask;
}

}  // namespace zipengine
