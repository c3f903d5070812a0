// Prints one of the tables the code is made from, as a JSON array with one
// object a row, for the test scripts: a script that needs every vendor or
// every option of the tool reads them here rather than keeping a list of its
// own, which would go stale without a word when a row is added.
//
//     tarnel_print_table vendors    the vendor table (src/identify/vendors)
//     tarnel_print_table options    the tool's options (tools/tarnelcpu/cli/options.h)
//     tarnel_print_table formats    the dump formats (src/replay/dump_formats.h)
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "cli/options.h"
#include "identify/vendors/vendor_table.h"
#include "replay/dump_formats.h"

namespace {

// A JSON string of ASCII text: the quote, the backslash and control bytes escaped.
std::string Json(const char* text) {
  std::string json = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (*c == '"' || *c == '\\') {
      json += '\\';
      json += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      json += escaped;
    } else {
      json += *c;
    }
  }
  return json + "\"";
}

std::string Json(bool value) { return value ? "true" : "false"; }

// One row's object, from (key, JSON value) pairs.
std::string Object(std::initializer_list<std::pair<const char*, std::string>> members) {
  std::string object = "{";
  for (const auto& [key, value] : members) {
    if (object.size() > 1) object += ", ";
    object += Json(key) + ": " + value;
  }
  return object + "}";
}

// The rows of `table`, each made an object by `object`.
template <typename Table, typename MakeObject>
void PrintArray(const Table& table, MakeObject object) {
  std::printf("[\n");
  bool first = true;
  for (const auto& row : table) {
    std::printf("%s  %s", first ? "" : ",\n", object(row).c_str());
    first = false;
  }
  std::printf("\n]\n");
}

std::string VendorObject(const tarnel::VendorRow& row) {
  return Object({{"vendor", Json(row.vendor)},
                 {"readsExtendedLeaves", Json(row.readsExtendedLeaves)},
                 {"measuredForSpeed", Json(row.measuredForSpeed)}});
}

const char* TakesName(tarnel::tool::Takes takes) {
  switch (takes) {
    case tarnel::tool::Takes::kNothing: return "nothing";
    case tarnel::tool::Takes::kValue: return "value";
    case tarnel::tool::Takes::kPaths: return "paths";
    case tarnel::tool::Takes::kEndOfOptions: return "end of options";
  }
  return "?";
}

std::string OptionObject(const tarnel::tool::OptionRow& row) {
  return Object({{"name", Json(row.name)},
                 {"shortName", Json(row.shortName)},
                 {"value", Json(row.value)},
                 {"takes", Json(TakesName(row.takes))},
                 {"help", Json(row.help)}});
}

std::string FormatObject(const tarnel::DumpFormatReader* row) { return Object({{"name", Json(row->name)}}); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "vendors") == 0) {
    PrintArray(tarnel::kVendors, VendorObject);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "options") == 0) {
    PrintArray(tarnel::tool::kOptions, OptionObject);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "formats") == 0) {
    PrintArray(tarnel::kDumpFormats, FormatObject);
    return 0;
  }
  std::fprintf(stderr, "usage: tarnel_print_table vendors|options|formats\n");
  return 2;
}
