#include "explain/notes.h"

#include "report/text.h"

namespace tarnel::tool {

void HostAndReasons::AppendText(TextBuffer& out) const {
  AppendHostText(Label(out, "Host"), host_);
  out.Append('\n');
  if (explanation_ != nullptr) AppendExplanationText(out, *explanation_, report_);
  if (closedBox_) AppendClosedBoxText(out);
}

void HostAndReasons::AddJson(JsonObject& json) const {
  AddHostJson(json, host_);
  if (explanation_ != nullptr) AddExplanationJson(json, *explanation_, report_);
  if (closedBox_) AddClosedBoxJson(json);
}

}  // namespace tarnel::tool
