#include "windows_host.h"

#include <cstring>

#include "registry_speed.h"

namespace tarnel::hosts {

namespace {

// Windows 95, 98 and Me keep the major and minor version in the high word of
// the build number; the build is the low word.
constexpr DWORD kBuildOnlyMask = 0xFFFF;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

DWORD BuildOf(const OSVERSIONINFOA& info) {
  return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? (info.dwBuildNumber & kBuildOnlyMask) : info.dwBuildNumber;
}

std::string ServicePackOf(const OSVERSIONINFOA& info) {
  return std::string(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof info.szCSDVersion));
}

// OSVERSIONINFOA, not the EX form: Windows 95 refuses the larger size.
void NoteGetVersionEx(Report& report) {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) {
    report.Note(Format("GetVersionExA failed: error %u", static_cast<unsigned>(GetLastError())));
    return;
  }
  report.Note(Format("GetVersionExA: platform %u, version %u.%u, build %u, service pack \"%s\" (dwBuildNumber 0x%08X)",
                     static_cast<unsigned>(info.dwPlatformId), static_cast<unsigned>(info.dwMajorVersion),
                     static_cast<unsigned>(info.dwMinorVersion), static_cast<unsigned>(BuildOf(info)),
                     Visible(ServicePackOf(info)).c_str(), static_cast<unsigned>(info.dwBuildNumber)));
}

void NoteRtlGetVersion(Report& report) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  if (found == nullptr) {
    report.Note("RtlGetVersion: not found");  // Windows 95 and 98 have no ntdll of this kind
    return;
  }
  // Through void(*)(), the type GCC lets any function pointer become.
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(found));
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  const LONG status = rtlGetVersion(&info);
  if (status != 0) {
    report.Note(Format("RtlGetVersion failed: status 0x%08X", static_cast<unsigned>(status)));
    return;
  }
  report.Note(Format("RtlGetVersion: platform %u, version %u.%u, build %u", static_cast<unsigned>(info.dwPlatformId),
                     static_cast<unsigned>(info.dwMajorVersion), static_cast<unsigned>(info.dwMinorVersion),
                     static_cast<unsigned>(info.dwBuildNumber)));
}

// One query's outcome for the report: "~MHz: type 5 REG_DWORD_BIG_ENDIAN, 4
// bytes". A failed query gives its status, and the value's type and length
// when the value was only too long for the room.
std::string QueryOutcome(const char* name, LONG status, DWORD type, DWORD size) {
  const std::string value = Format("type %u %s, %u bytes", static_cast<unsigned>(type), TypeNumbered(type).name,
                                   static_cast<unsigned>(size));
  if (status == ERROR_SUCCESS) return Format("%s: %s", name, value.c_str());
  if (status == ERROR_MORE_DATA) return Format("%s: status %ld, %s", name, static_cast<long>(status), value.c_str());
  return Format("%s: status %ld", name, static_cast<long>(status));
}

}  // namespace

RecordedSpeed ReadRegistrySpeed() {
  RecordedSpeed recorded;
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorZeroKeyPath, 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    recorded.source = Format("HKLM\\%s: status %ld", kProcessorZeroKeyPath, static_cast<long>(opened));
    return recorded;
  }
  std::string queries;
  for (const char* name : kSpeedValueNames) {
    uint8_t bytes[kSpeedRoom] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof bytes;
    const LONG status = RegQueryValueExA(key, name, nullptr, &type, bytes, &size);
    queries += (queries.empty() ? "" : "; ") + QueryOutcome(name, status, type, size);
    const std::optional<int32_t> mhz = status == ERROR_SUCCESS ? SpeedInValue(type, bytes, size) : std::nullopt;
    if (mhz) {
      recorded.found = true;
      recorded.mhz = *mhz;
      break;
    }
    if (status == ERROR_SUCCESS) queries += ", no number";
  }
  RegCloseKey(key);
  recorded.source = std::string("HKLM\\") + kProcessorZeroKeyPath + ", " + queries;
  return recorded;
}

void CheckExportDirectory(HMODULE module, Report& report) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The headers of this program's kind: PE32 in the 32-bit build, PE32+ in the 64-bit one.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (!report.Check(dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
                        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC,
                    Format("the module is a %d-bit PE image", static_cast<int>(8 * sizeof(void*))),
                    Format("optional header magic 0x%X", static_cast<unsigned>(nt->OptionalHeader.Magic)))) {
    return;
  }
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  // The DLL's exports by name, in the order of the export directory: by
  // ordinal, which follows the names' byte order.
  uint32_t rowsByOrdinal[kExportCount] = {};
  uint32_t count = 0;
  for (uint32_t ordinal = 1; ordinal <= HighestOrdinal(); ++ordinal) {
    if (RowOfOrdinal(ordinal) != kExportCount) rowsByOrdinal[count++] = RowOfOrdinal(ordinal);
  }
  report.Check(directory->Base == 1, "ordinals start at 1", Format("base %u", static_cast<unsigned>(directory->Base)));
  report.Check(directory->NumberOfFunctions == HighestOrdinal(), Format("%u ordinals", HighestOrdinal()),
               Format("%u", static_cast<unsigned>(directory->NumberOfFunctions)));
  if (!report.Check(directory->NumberOfNames == count, Format("%u names", count),
                    Format("%u", static_cast<unsigned>(directory->NumberOfNames)))) {
    return;
  }
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(base + nameRvas[i]);
    const uint32_t ordinal = nameOrdinals[i] + directory->Base;
    const ExportRow& expected = kExports[rowsByOrdinal[i]];
    report.Check(std::strcmp(name, expected.name) == 0 && ordinal == expected.ordinal,
                 Format("name %u is %s, ordinal %u", i + 1, expected.name, expected.ordinal),
                 Format("found %s, ordinal %u", name, ordinal));
  }
}

ResolvedExports ResolveExports(HMODULE module, Report& report) {
  ResolvedExports exports;
  exports.numberedOnly = true;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    const ExportRow& e = kExports[row];
    if (!e.numbered()) continue;
    const auto byName = reinterpret_cast<void*>(GetProcAddress(module, e.name));
    const auto byOrdinal = reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)));
    report.Check(byName != nullptr && byName == byOrdinal,
                 Format("%s by name and ordinal %u: one address", e.name, e.ordinal),
                 Format("by name %p, by ordinal %p", byName, byOrdinal));
    exports.byRow[row] = byName;
  }
  return exports;
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  return path;
}

void NoteWindowsVersion(Report& report) {
  NoteGetVersionEx(report);
  NoteRtlGetVersion(report);
}

}  // namespace tarnel::hosts
