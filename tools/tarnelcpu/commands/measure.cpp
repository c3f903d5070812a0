#include "commands/measure.h"

#include "platform/real_machine.h"
#include "report/escape.h"
#include "report/json.h"
#include "report/text.h"
#include "speed/measure.h"
#include "speed/speed.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

// One MeasureFrequency on this processor, with the family and the feature
// flags the exports report, and the speed NormalizeSpeed makes of it.
struct Measurement {
  uint32_t family = 0;
  uint32_t features = 0;
  FreqInfo freq = kNothingMeasured;
  int32_t speed = 0;
};

Measurement MeasureThisProcessor() {
  Measurement measurement;
  measurement.family = CPU_GetProcessorFamily();
  measurement.features = CPU_GetProcessorFeatures();
  measurement.freq = MeasureFrequency(realClock, realScheduler, measurement.family, measurement.features);
  measurement.speed = NormalizeSpeed(static_cast<int32_t>(measurement.freq.normFreq));
  return measurement;
}

void AppendMeasurementText(TextBuffer& out, const Measurement& measurement) {
  const FreqInfo& freq = measurement.freq;
  Label(out, "Family").AppendUnsigned(measurement.family).Append('\n');
  AppendHexWord(Label(out, "Features"), measurement.features);
  out.Append('\n');
  Label(out, "cycles").AppendUnsigned(freq.cycles).Append('\n');
  Label(out, "micros").AppendUnsigned(freq.micros).Append('\n');
  Label(out, "rawFreq").AppendUnsigned(freq.rawFreq).Append(" MHz\n");
  Label(out, "normFreq").AppendUnsigned(freq.normFreq).Append(" MHz\n");
  if (measurement.speed == 0) {
    Label(out, "Speed").Append("unknown (nothing was measured)\n");
  } else {
    Label(out, "Speed").AppendSigned(measurement.speed).Append(" MHz\n");
  }
}

void AppendMeasurementJson(TextBuffer& out, const Measurement& measurement) {
  JsonObject json(out, /*oneLine=*/false);
  json.AddUnsigned("family", measurement.family);
  json.AddUnsigned("features", measurement.features);
  json.AddUnsigned("cycles", measurement.freq.cycles);
  json.AddUnsigned("micros", measurement.freq.micros);
  json.AddUnsigned("rawFreq", measurement.freq.rawFreq);
  json.AddUnsigned("normFreq", measurement.freq.normFreq);
  json.AddSigned("NormalizeSpeed", measurement.speed);
  json.Finish();
}

}  // namespace

int Measure(const Options& options, Output& out) {
  const Measurement measurement = MeasureThisProcessor();
  TextBuffer text;
  if (options.json) {
    AppendMeasurementJson(text, measurement);
  } else {
    AppendMeasurementText(text, measurement);
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
