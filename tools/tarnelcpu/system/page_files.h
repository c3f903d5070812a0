// The page's side of the tool's system layer (page.cpp): the files a web page
// hands the tool, held in memory by their paths, and the standard streams
// of each run, kept for the page to read once the run returns.
//
// Paths are relative, their names joined by '/', as a browser gives the
// files of a dropped folder ("archive/GenuineIntel00B0671_RaptorLake_01_CPUID.txt");
// every path a file's path begins with, up to a '/', is a directory.
// Standard input is empty, as for a program run with nothing to read.
#pragma once

#include <cstddef>

#include "text/text_view.h"

namespace tarnel::tool::page {

// Names the file at `path`, with the `size` bytes at `content` (a block of
// AllocateBytes that it now owns), or with null for none held now: the page
// hands over the bytes of the files a run may read before it runs, and takes
// them back after, so that the memory holds those alone. A file already at
// that path takes the new content in place of the old.
void AddFile(TextView path, char* content, size_t size);
// Forgets every file, and the memory of each.
void RemoveFiles();

// Empties both streams, for a run that begins.
void StartRun();
TextView CapturedOutput();
TextView CapturedDiagnostics();

}  // namespace tarnel::tool::page
