// What a report adds after the exports' values, written by the rooms above
// this one: the host's line and, with --explain, the reasons. Each adds its
// lines to the text and its members to the JSON, before "schemaVersion".
#pragma once

#include "report/json.h"
#include "text/text_buffer.h"

namespace tarnel::tool {

class ReportNotes {
 public:
  // Whole lines, each ending in '\n'.
  virtual void AppendText(TextBuffer& out) const = 0;
  virtual void AddJson(JsonObject& json) const = 0;

 protected:
  ~ReportNotes() = default;
};

}  // namespace tarnel::tool
