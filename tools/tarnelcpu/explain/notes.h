// A report's notes (report/notes.h): the Host line and, with --explain, the
// reasons, in the text and in the JSON.
#pragma once

#include "explain/explanation.h"
#include "host/host.h"
#include "report/gather.h"
#include "report/notes.h"

namespace tarnel::tool {

class HostAndReasons final : public ReportNotes {
 public:
  // `explanation` is null without --explain; with --explain through a
  // library, which is a closed box, `closedBox` says so.
  HostAndReasons(const Host& host, const Explanation* explanation, const ReportValues& report, bool closedBox = false)
      : host_(host), explanation_(explanation), report_(report), closedBox_(closedBox) {}

  void AppendText(TextBuffer& out) const override;
  void AddJson(JsonObject& json) const override;

 private:
  const Host& host_;
  const Explanation* explanation_;
  const ReportValues& report_;
  bool closedBox_;
};

}  // namespace tarnel::tool
