#include "zipengine/callbacks.h"

namespace zipengine {

namespace {
CallbackSlots Slots;
}  // namespace

void SetOnConfirm(ConfirmProc proc) {
  Slots.OnConfirm = proc;
}
void SetOnComment(CommentProc proc) {
  Slots.OnComment = proc;
}
void SetOnShowName(ShowNameProc proc) {
  Slots.OnShowName = proc;
}
void SetOnExtracted(ExtractedProc proc) {
  Slots.OnExtracted = proc;
}
void SetOnProgress(ProgressProc proc) {
  Slots.OnProgress = proc;
}
void ClearCallbacks() {
  Slots = CallbackSlots{};
}
const CallbackSlots& Callbacks() {
  return Slots;
}

}  // namespace zipengine
