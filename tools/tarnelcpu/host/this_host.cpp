// This processor's host, and Wine where the Windows tool runs under it: apart
// from host.cpp, so that what names a host from a processor's signs links
// without the system layer.
#include "host/host.h"
#include "system/system.h"

namespace tarnel::tool {

Host HostOfThisProcessor(CpuidSource& processor) {
  ThisProcessorLeaves leaves(processor);
  Host host = HostOf(leaves, processor.IdBitChangeable());
  TextBuffer version;
  host.underWine = WineVersion(version);
  host.wineVersion = FixedText<48>(version.View());
  return host;
}

}  // namespace tarnel::tool
