// Prints one of the tables the code is made from, as a JSON array with one
// object a row, for the test scripts: a script that needs every vendor reads
// them here rather than keeping a list of its own, which would go stale
// without a word when a row is added.
//
//     tarnel_print_table vendors    the vendor table (src/vendors)
#include <cstdio>
#include <cstring>
#include <string>

#include "vendors/vendor_table.h"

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

void PrintVendors() {
  std::printf("[\n");
  bool first = true;
  for (const tarnel::VendorRow& row : tarnel::kVendors) {
    std::printf("%s  %s", first ? "" : ",\n",
                Object({{"vendor", Json(row.vendor)},
                        {"readsExtendedLeaves", Json(row.readsExtendedLeaves)},
                        {"measuredForSpeed", Json(row.measuredForSpeed)}})
                    .c_str());
    first = false;
  }
  std::printf("\n]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "vendors") == 0) {
    PrintVendors();
    return 0;
  }
  std::fprintf(stderr, "usage: tarnel_print_table vendors\n");
  return 2;
}
