#include "zipengine/engine.h"

#include "zipengine/archive.h"

namespace zipengine {

Engine::~Engine() {
  CloseArchive(*this);
}

void InitEngine(Engine& engine) {
  CloseArchive(engine);
  engine.Status = 0;
  engine.Options = 0;
  engine.Callbacks = CallbackSlots{};
  engine.OutputPrefix.clear();
  engine.DiscardOutput = false;
  engine.Archive = OpenArchiveState{};
  engine.List = nullptr;
  engine.Current = nullptr;
}

}  // namespace zipengine
