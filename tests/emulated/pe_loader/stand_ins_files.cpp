// Handles, files and directory searches over Linux file descriptors.
//
// Handles are small multiples of 4, as Windows' own are; the three standard
// handles are open from the start, on descriptors 0, 1 and 2. Files open for
// reading only, or with no access at all to ask what they are. A directory
// opens as on Windows NT: with FILE_FLAG_BACKUP_SEMANTICS, and then
// GetFileInformationByHandle tells it apart from every other (its volume
// serial number from st_dev, its file index from st_ino); unless the loader
// is told to refuse it, as Windows 95 does. A search reads its whole directory at FindFirstFileA: "."
// and ".." first, as Windows reports them, then the matching names in the
// order NTFS keeps them (without regard to case), so that a listing does not
// depend on the Linux file system's order.
#include <cstddef>

#include "emulated/pe_loader/stand_ins.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader::stand_in {

namespace {

using freestanding::IsError;
using freestanding::KernelStatx;

// --- Win32 values ------------------------------------------------------------------

constexpr uint32_t kStdInputHandle = 0xFFFFFFF6;   // STD_INPUT_HANDLE, (DWORD)-10
constexpr uint32_t kStdOutputHandle = 0xFFFFFFF5;  // STD_OUTPUT_HANDLE, (DWORD)-11
constexpr uint32_t kStdErrorHandle = 0xFFFFFFF4;   // STD_ERROR_HANDLE, (DWORD)-12

constexpr uint32_t kFileTypeUnknown = 0;  // FILE_TYPE_UNKNOWN
constexpr uint32_t kFileTypeDisk = 1;     // FILE_TYPE_DISK
constexpr uint32_t kFileTypeChar = 2;     // FILE_TYPE_CHAR: a terminal, or a device like NUL
constexpr uint32_t kFileTypePipe = 3;     // FILE_TYPE_PIPE: a pipe or a socket

constexpr uint32_t kGenericRead = 0x80000000;  // GENERIC_READ
constexpr uint32_t kGenericWrite = 0x40000000;  // GENERIC_WRITE: only of the NUL device here
constexpr uint32_t kNoAccess = 0;              // neither reading nor writing: the handle only tells of the file
constexpr uint32_t kOpenExisting = 3;          // OPEN_EXISTING
constexpr uint32_t kFlagBackupSemantics = 0x02000000;  // FILE_FLAG_BACKUP_SEMANTICS: opens a directory on NT
// CreateFileA's flags that change nothing for a file read from start to
// end: the attributes (used only when a file is created) and the access
// pattern hints.
constexpr uint32_t kAttributeFlags = 0x0000FFFF;      // FILE_ATTRIBUTE_*
constexpr uint32_t kFlagRandomAccess = 0x10000000;    // FILE_FLAG_RANDOM_ACCESS
constexpr uint32_t kFlagSequentialScan = 0x08000000;  // FILE_FLAG_SEQUENTIAL_SCAN
constexpr uint32_t kHarmlessFlags = kAttributeFlags | kFlagRandomAccess | kFlagSequentialScan;
constexpr uint32_t kErrorInvalidFunction = 1;  // ERROR_INVALID_FUNCTION

constexpr uint32_t kAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t kAttributeNormal = 0x80;          // FILE_ATTRIBUTE_NORMAL
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES

constexpr uint32_t kPseudoProcess = 0xFFFFFFFF;  // GetCurrentProcess()
constexpr uint32_t kPseudoThread = 0xFFFFFFFE;   // GetCurrentThread()

// WIN32_FIND_DATAA, field for field; the caller's struct has two bytes of
// padding after it, which are not written.
struct FindData {
  uint32_t attributes;
  uint32_t creationTime[2];  // FILETIME: the low, then the high 32 bits
  uint32_t lastAccessTime[2];
  uint32_t lastWriteTime[2];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;
  char fileName[kMaxPath];
  char alternateFileName[14];  // the 8.3 name; empty, as for a name that is one already
};
static_assert(offsetof(FindData, fileName) == 44 && offsetof(FindData, alternateFileName) == 304,
              "the layout of WIN32_FIND_DATAA");
constexpr uint32_t kFindDataSize = offsetof(FindData, alternateFileName) + sizeof(FindData::alternateFileName);

// BY_HANDLE_FILE_INFORMATION, field for field.
struct FileInformation {
  uint32_t attributes;
  uint32_t creationTime[2];
  uint32_t lastAccessTime[2];
  uint32_t lastWriteTime[2];
  uint32_t volumeSerialNumber;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t links;
  uint32_t indexHigh;
  uint32_t indexLow;
};
static_assert(sizeof(FileInformation) == 52, "the layout of BY_HANDLE_FILE_INFORMATION");

// A FILETIME counts 100-nanosecond intervals from 1601; Linux seconds count
// from 1970, 11,644,473,600 seconds later.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr uint32_t kFileTimeUnitsPerSecond = 10000000;
constexpr uint32_t kNanosecondsPerFileTimeUnit = 100;

// --- the handle table --------------------------------------------------------------

enum class HandleKind : uint8_t { kFree, kFile, kSearch };

struct Search;

struct HandleSlot {
  HandleKind kind;
  int32_t fd;  // the file's descriptor, or the searched directory's
  bool mayRead;
  bool mayWrite;
  Search* search;
};

constexpr uint32_t kHandleSlots = 32;
constexpr uint32_t kFirstHandle = 0x0C04;
constexpr uint32_t kStdSlots = 3;  // slots 0 to 2: standard input, output and error

struct Handles {
  HandleSlot slots[kHandleSlots] = {
      {HandleKind::kFile, 0, true, true, nullptr},
      {HandleKind::kFile, 1, true, true, nullptr},
      {HandleKind::kFile, 2, true, true, nullptr},
  };
  bool refuseDirectories = false;  // as Windows 95, which opens no directory
  // What GetStdHandle gives for input, output and error; SetStdHandle changes it.
  uint32_t standard[kStdSlots] = {kFirstHandle, kFirstHandle + 4, kFirstHandle + 8};
};
constinit Handles handles;

uint32_t HandleOf(uint32_t slot) { return kFirstHandle + 4 * slot; }

// The slot of an open handle of that kind, or nullptr.
HandleSlot* SlotOf(uint32_t handle, HandleKind kind) {
  const uint32_t slot = (handle - kFirstHandle) / 4;
  if (handle < kFirstHandle || (handle - kFirstHandle) % 4 != 0 || slot >= kHandleSlots ||
      handles.slots[slot].kind != kind) {
    return nullptr;
  }
  return &handles.slots[slot];
}

// A free slot's index, or kHandleSlots when all are taken.
uint32_t FreeSlot() {
  for (uint32_t slot = kStdSlots; slot < kHandleSlots; ++slot) {
    if (handles.slots[slot].kind == HandleKind::kFree) return slot;
  }
  return kHandleSlots;
}

bool IsDirectory(const KernelStatx& status) {
  return (status.mode & freestanding::kModeTypeMask) == freestanding::kModeDirectory;
}

uint32_t AttributesOf(const KernelStatx& status) {
  return IsDirectory(status) ? kAttributeDirectory : kAttributeNormal;
}

void StoreFileTime(uint32_t* to, const freestanding::KernelStatxTimestamp& time) {
  const uint64_t units = static_cast<uint64_t>(time.seconds + kSecondsFrom1601To1970) * kFileTimeUnitsPerSecond +
                         time.nanoseconds / kNanosecondsPerFileTimeUnit;
  to[0] = static_cast<uint32_t>(units);
  to[1] = static_cast<uint32_t>(units >> 32);
}

// The creation time: the birth time where the file system keeps one, else
// the last change of the contents.
const freestanding::KernelStatxTimestamp& CreationTimeOf(const KernelStatx& status) {
  constexpr uint32_t kBirthTimeKnown = 0x0800;  // STATX_BTIME in the mask answered
  return (status.mask & kBirthTimeKnown) != 0 ? status.born : status.modified;
}

// Windows gives a directory no size.
uint64_t SizeOf(const KernelStatx& status) { return IsDirectory(status) ? 0 : status.size; }

// The volume serial number: the device number as the kernel encodes it in
// 32 bits (new_encode_dev), which tells every mounted file system apart.
uint32_t VolumeSerialOf(const KernelStatx& status) {
  return (status.devMinor & 0xFF) | (status.devMajor << 8) | ((status.devMinor & ~0xFFu) << 12);
}

void CopyOut(void* to, const void* from, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  auto* out = static_cast<uint8_t*>(to);
  for (uint32_t i = 0; i < size; ++i) out[i] = bytes[i];
}

// --- directory searches ------------------------------------------------------------

constexpr uint32_t kMostEntries = 16384;
constexpr uint32_t kNameSpace = 1u << 20;

// Everything one search found, in pages of its own.
struct Search {
  uint32_t count;                  // entries found
  uint32_t next;                   // the one FindNextFileA reports next
  uint32_t nameBytes;              // of `names` used
  uint32_t offsets[kMostEntries];  // of each entry's name in `names`, in the order reported
  char names[kNameSpace];
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `name` matches the Windows wildcard `pattern`: '*' any run of
// characters, '?' any one, letters without regard to case; "*.*" matches
// every name, as on Windows, dot or none.
bool Matches(const char* pattern, const char* name) {
  if (Equals(pattern, "*.*")) return true;
  const char* star = nullptr;  // the last '*' seen, to go back to
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && Upper(*pattern) == Upper(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// NTFS's order: by the names made upper case; names that differ in case
// alone (which one Windows directory cannot hold) by their bytes.
int32_t CompareNames(const char* a, const char* b) {
  const char* x = a;
  const char* y = b;
  for (; *x != '\0' && Upper(*x) == Upper(*y); ++x, ++y) {
  }
  if (Upper(*x) != Upper(*y)) return static_cast<uint8_t>(Upper(*x)) - static_cast<uint8_t>(Upper(*y));
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

void AddEntry(Search& search, const char* name) {
  uint32_t length = 0;
  while (name[length] != '\0') ++length;
  if (search.count == kMostEntries || length + 1 > kNameSpace - search.nameBytes) {
    Stop(": FindFirstFileA found more than ", kMostEntries, " entries or ", kNameSpace,
         " bytes of names, more than this loader keeps");
  }
  search.offsets[search.count++] = search.nameBytes;
  for (uint32_t i = 0; i <= length; ++i) search.names[search.nameBytes + i] = name[i];
  search.nameBytes += length + 1;
}

const char* EntryName(const Search& search, uint32_t index) { return search.names + search.offsets[index]; }

// A Shell sort of the entries from `first` on; a directory may hold
// thousands, too many for a plain insertion sort.
void SortEntries(Search& search, uint32_t first) {
  const uint32_t count = search.count - first;
  uint32_t* const offsets = search.offsets + first;
  for (uint32_t gap = count / 2; gap > 0; gap /= 2) {
    for (uint32_t i = gap; i < count; ++i) {
      const uint32_t moving = offsets[i];
      uint32_t j = i;
      for (; j >= gap && CompareNames(search.names + offsets[j - gap], search.names + moving) > 0; j -= gap) {
        offsets[j] = offsets[j - gap];
      }
      offsets[j] = moving;
    }
  }
}

// Reads the directory and keeps the names that match; false, with the
// last error set, when it cannot be read.
bool CollectEntries(Search& search, int32_t fd, const char* pattern) {
  // Linux reports "." and ".." somewhere among the rest; Windows first.
  if (Matches(pattern, ".")) AddEntry(search, ".");
  if (Matches(pattern, "..")) AddEntry(search, "..");
  const uint32_t first = search.count;
  alignas(8) uint8_t buffer[4096];
  for (;;) {
    const int32_t filled = freestanding::ReadDirectoryEntries(fd, buffer, sizeof buffer);
    if (filled == 0) break;
    if (IsError(filled)) {
      SetLastError(ErrorOf(filled, nullptr));
      return false;
    }
    for (int32_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const freestanding::KernelDirectoryEntry*>(buffer + at);
      if (!Equals(entry->name, ".") && !Equals(entry->name, "..") && Matches(pattern, entry->name)) {
        AddEntry(search, entry->name);
      }
      at += entry->recordSize;
    }
  }
  SortEntries(search, first);
  return true;
}

// Fills the caller's WIN32_FIND_DATAA for the entry `index`.
void ReportEntry(const HandleSlot& slot, uint32_t index, void* to) {
  const char* name = EntryName(*slot.search, index);
  FindData data = {};
  KernelStatx status;
  if (freestanding::StatPath(slot.fd, name, &status) == 0) {
    data.attributes = AttributesOf(status);
    const uint64_t size = SizeOf(status);
    data.sizeHigh = static_cast<uint32_t>(size >> 32);
    data.sizeLow = static_cast<uint32_t>(size);
    StoreFileTime(data.creationTime, CreationTimeOf(status));
    StoreFileTime(data.lastAccessTime, status.accessed);
    StoreFileTime(data.lastWriteTime, status.modified);
  } else {
    data.attributes = kAttributeNormal;  // a link to nothing: a name without a file
  }
  for (uint32_t i = 0; i < kMaxPath - 1 && name[i] != '\0'; ++i) data.fileName[i] = name[i];
  CopyOut(to, &data, kFindDataSize);
}

void EndSearch(HandleSlot& slot) {
  freestanding::Close(slot.fd);
  freestanding::Unmap(slot.search, sizeof(Search));
  slot = {};
}

// Splits "dir/pattern" into the directory ("." for none, "/" for the root)
// and the pattern, in place.
const char* SplitPattern(LinuxPath& path, const char** directory) {
  char* slash = nullptr;
  for (char* p = path.text; *p != '\0'; ++p) {
    if (*p == '/') slash = p;
  }
  if (slash == nullptr) {
    *directory = ".";
    return path.text;
  }
  *slash = '\0';
  *directory = slash == path.text ? "/" : path.text;
  return slash + 1;
}

// The NUL device, opened for writing: Linux's /dev/null.
uint32_t OpenNulForWriting() {
  const uint32_t slot = FreeSlot();
  const int32_t fd = slot == kHandleSlots ? -1 : freestanding::Open("/dev/null", freestanding::kOpenWriteOnly);
  if (IsError(fd) || slot == kHandleSlots) {
    SetLastError(slot == kHandleSlots ? kErrorTooManyOpenFiles : ErrorOf(fd, nullptr));
    return kInvalidHandleValue;
  }
  handles.slots[slot] = {HandleKind::kFile, fd, false, true, nullptr};
  return HandleOf(slot);
}

// The current directory as a Windows path of this loader: Linux's, each
// '/' made '\', on the current drive (the loader has no drive letters).
bool CurrentDirectory(char* out, uint32_t room) {
  const int32_t length = freestanding::Syscall(freestanding::SyscallNumber::kGetcwd,
                                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out)), room);
  if (IsError(length)) return false;
  for (char* p = out; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  return true;
}

}  // namespace

// --- standard handles and files --------------------------------------------------------

namespace {

// The index of a standard handle's number (STD_INPUT_HANDLE...), or kStdSlots.
uint32_t StandardIndexOf(uint32_t which) {
  switch (which) {
    case kStdInputHandle:
      return 0;
    case kStdOutputHandle:
      return 1;
    case kStdErrorHandle:
      return 2;
    default:
      return kStdSlots;
  }
}

}  // namespace

uint32_t WINAPI GetStdHandle(uint32_t which) {
  const uint32_t index = StandardIndexOf(which);
  if (index == kStdSlots) {
    SetLastError(kErrorInvalidHandle);
    return kInvalidHandleValue;
  }
  return handles.standard[index];
}

int32_t WINAPI SetStdHandle(uint32_t which, uint32_t handle) {
  const uint32_t index = StandardIndexOf(which);
  if (index == kStdSlots) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  handles.standard[index] = handle;
  return kTrue;
}

uint32_t WINAPI GetFileType(uint32_t handle) {
  const HandleSlot* slot = SlotOf(handle, HandleKind::kFile);
  KernelStatx status;
  if (slot == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFileTypeUnknown;
  }
  const int32_t result = freestanding::StatDescriptor(slot->fd, &status);
  if (IsError(result)) {
    SetLastError(ErrorOf(result, nullptr));
    return kFileTypeUnknown;
  }
  switch (status.mode & freestanding::kModeTypeMask) {
    case freestanding::kModeCharacterDevice:
      return kFileTypeChar;
    case freestanding::kModeFifo:
    case freestanding::kModeSocket:
      return kFileTypePipe;
    default:
      return kFileTypeDisk;  // a file, a directory or a block device
  }
}

uint32_t WINAPI CreateFileA(const char* name, uint32_t access, uint32_t /*share*/, void* /*security*/,
                            uint32_t disposition, uint32_t flags, uint32_t templateFile) {
  if (access == kGenericWrite && name != nullptr && EqualsIgnoringCase(name, "NUL") && disposition == kOpenExisting) {
    return OpenNulForWriting();
  }
  if ((access != kGenericRead && access != kNoAccess) || disposition != kOpenExisting ||
      (flags & ~(kHarmlessFlags | kFlagBackupSemantics)) != 0 || templateFile != 0) {
    Stop(": CreateFileA with access ", Hex{access}, ", disposition ", disposition, " and flags ", Hex{flags},
         "; this loader opens existing files for reading or for no access only (GENERIC_READ or 0, OPEN_EXISTING)");
  }
  LinuxPath path;
  if (!ToLinuxPath(name, &path)) return kInvalidHandleValue;
  const int32_t fd = freestanding::OpenReadOnly(path.text);
  if (IsError(fd)) {
    SetLastError(ErrorOf(fd, path.text));
    return kInvalidHandleValue;
  }
  // Linux opens a directory for reading; Windows NT only with
  // FILE_FLAG_BACKUP_SEMANTICS, and Windows 95 not at all.
  KernelStatx status;
  const int32_t statResult = freestanding::StatDescriptor(fd, &status);
  const bool refused =
      !IsError(statResult) && IsDirectory(status) && ((flags & kFlagBackupSemantics) == 0 || handles.refuseDirectories);
  const uint32_t slot = FreeSlot();
  if (IsError(statResult) || refused || slot == kHandleSlots) {
    freestanding::Close(fd);
    SetLastError(IsError(statResult) ? ErrorOf(statResult, nullptr)
                 : refused           ? kErrorAccessDenied
                                     : kErrorTooManyOpenFiles);
    return kInvalidHandleValue;
  }
  handles.slots[slot] = {HandleKind::kFile, fd, access == kGenericRead, false, nullptr};
  return HandleOf(slot);
}

int32_t WINAPI GetFileInformationByHandle(uint32_t handle, void* information) {
  const HandleSlot* slot = SlotOf(handle, HandleKind::kFile);
  if (slot == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  KernelStatx status;
  const int32_t result = freestanding::StatDescriptor(slot->fd, &status);
  if (IsError(result)) {
    SetLastError(ErrorOf(result, nullptr));
    return kFalse;
  }
  FileInformation info = {};
  info.attributes = AttributesOf(status);
  StoreFileTime(info.creationTime, CreationTimeOf(status));
  StoreFileTime(info.lastAccessTime, status.accessed);
  StoreFileTime(info.lastWriteTime, status.modified);
  info.volumeSerialNumber = VolumeSerialOf(status);
  const uint64_t size = SizeOf(status);
  info.sizeHigh = static_cast<uint32_t>(size >> 32);
  info.sizeLow = static_cast<uint32_t>(size);
  info.links = status.links;
  info.indexHigh = static_cast<uint32_t>(status.inode >> 32);
  info.indexLow = static_cast<uint32_t>(status.inode);
  CopyOut(information, &info, sizeof info);
  return kTrue;
}

int32_t WINAPI ReadFile(uint32_t handle, void* buffer, uint32_t count, uint32_t* read, void* overlapped) {
  if (overlapped != nullptr) Stop(": ReadFile with an OVERLAPPED structure, which this loader does not provide");
  if (read != nullptr) *read = 0;
  const HandleSlot* slot = SlotOf(handle, HandleKind::kFile);
  if (slot == nullptr || !slot->mayRead) {
    SetLastError(slot == nullptr ? kErrorInvalidHandle : kErrorAccessDenied);
    return kFalse;
  }
  // One read, as Windows gives a pipe or a console what is there; a file
  // is read whole up to `count` or its end.
  const int32_t result = freestanding::Read(slot->fd, buffer, count);
  if (IsError(result)) {
    SetLastError(ErrorOf(result, nullptr));
    return kFalse;
  }
  if (read != nullptr) *read = static_cast<uint32_t>(result);
  return kTrue;
}

int32_t WINAPI WriteFile(uint32_t handle, const void* buffer, uint32_t count, uint32_t* written, void* overlapped) {
  if (overlapped != nullptr) Stop(": WriteFile with an OVERLAPPED structure, which this loader does not provide");
  if (written != nullptr) *written = 0;
  const HandleSlot* slot = SlotOf(handle, HandleKind::kFile);
  if (slot == nullptr || !slot->mayWrite) {
    SetLastError(slot == nullptr ? kErrorInvalidHandle : kErrorAccessDenied);
    return kFalse;
  }
  // Windows writes the whole buffer to a blocking handle.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const int32_t result = freestanding::Write(slot->fd, bytes + done, count - done);
    if (IsError(result) || result == 0) {
      SetLastError(result == 0 ? kErrorGenFailure : ErrorOf(result, nullptr));
      if (written != nullptr) *written = done;
      return kFalse;
    }
    done += static_cast<uint32_t>(result);
  }
  if (written != nullptr) *written = done;
  return kTrue;
}

int32_t WINAPI CloseHandle(uint32_t handle) {
  if (handle == kPseudoProcess || handle == kPseudoThread) return kTrue;  // nothing to close
  HandleSlot* slot = SlotOf(handle, HandleKind::kFile);
  if (slot == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  freestanding::Close(slot->fd);
  *slot = {};
  return kTrue;
}

uint32_t WINAPI GetFileAttributesA(const char* name) {
  LinuxPath path;
  if (!ToLinuxPath(name, &path)) return kInvalidAttributes;
  KernelStatx status;
  const int32_t result = freestanding::StatPath(freestanding::kCurrentDirectory, path.text, &status);
  if (IsError(result)) {
    SetLastError(ErrorOf(result, path.text));
    return kInvalidAttributes;
  }
  return AttributesOf(status);
}

// --- directory search -------------------------------------------------------------------

uint32_t WINAPI FindFirstFileA(const char* pattern, void* findData) {
  LinuxPath path;
  if (!ToLinuxPath(pattern, &path)) return kInvalidHandleValue;
  const char* directory = nullptr;
  const char* namePattern = SplitPattern(path, &directory);
  if (namePattern[0] == '\0') {
    SetLastError(kErrorFileNotFound);  // "dir\": no name to match
    return kInvalidHandleValue;
  }
  const int32_t fd = freestanding::OpenDirectory(directory);
  if (IsError(fd)) {
    // A directory that is missing or is none: Windows says the path is not found.
    constexpr int32_t kNoSuchEntry = -2, kNotDirectory = -20;  // -ENOENT, -ENOTDIR
    SetLastError(fd == kNoSuchEntry || fd == kNotDirectory ? kErrorPathNotFound : ErrorOf(fd, nullptr));
    return kInvalidHandleValue;
  }
  const uint32_t index = FreeSlot();
  auto* search = static_cast<Search*>(
      index == kHandleSlots
          ? nullptr
          : freestanding::MapAnonymous(sizeof(Search), freestanding::kProtRead | freestanding::kProtWrite));
  if (search == nullptr) {
    freestanding::Close(fd);
    SetLastError(index == kHandleSlots ? kErrorTooManyOpenFiles : kErrorNotEnoughMemory);
    return kInvalidHandleValue;
  }
  HandleSlot& slot = handles.slots[index];
  slot = {HandleKind::kSearch, fd, false, false, search};
  const bool read = CollectEntries(*search, fd, namePattern);
  if (!read || search->count == 0) {
    if (read) SetLastError(kErrorFileNotFound);  // the directory holds no match
    EndSearch(slot);
    return kInvalidHandleValue;
  }
  ReportEntry(slot, 0, findData);
  search->next = 1;
  return HandleOf(index);
}

int32_t WINAPI FindNextFileA(uint32_t handle, void* findData) {
  HandleSlot* slot = SlotOf(handle, HandleKind::kSearch);
  if (slot == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  if (slot->search->next == slot->search->count) {
    SetLastError(kErrorNoMoreFiles);
    return kFalse;
  }
  ReportEntry(*slot, slot->search->next++, findData);
  return kTrue;
}

int32_t WINAPI FindClose(uint32_t handle) {
  HandleSlot* slot = SlotOf(handle, HandleKind::kSearch);
  if (slot == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  EndSearch(*slot);
  return kTrue;
}

// --- full paths ----------------------------------------------------------------------

// As Win32 makes a path full: a rooted path stays, any other follows the
// current directory; each '/' becomes '\\'. Names of "." and ".." are left
// for Linux to walk, which comes to the same file.
uint32_t WINAPI GetFullPathNameA(const char* name, uint32_t size, char* buffer, char** filePart) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (name[1] == ':') Stop(": GetFullPathNameA of \"", name, "\"; this loader has no drive letters");
  char full[2 * kMaxPath];
  uint32_t length = 0;
  const bool rooted = name[0] == '\\' || name[0] == '/';
  if (!rooted) {
    if (!CurrentDirectory(full, kMaxPath)) {
      SetLastError(kErrorFilenameExcedRange);
      return 0;
    }
    while (full[length] != '\0') ++length;
    if (length > 0 && full[length - 1] != '\\') full[length++] = '\\';
  }
  for (const char* p = name; *p != '\0'; ++p) {
    if (length + 1 == sizeof full) {
      SetLastError(kErrorFilenameExcedRange);
      return 0;
    }
    full[length++] = *p == '/' ? '\\' : *p;
  }
  full[length] = '\0';
  if (length + 1 > size) return length + 1;  // the room it needs, its NUL included
  uint32_t nameStart = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    buffer[i] = full[i];
    if (full[i] == '\\') nameStart = i + 1;
  }
  if (filePart != nullptr) *filePart = buffer + nameStart;
  return length;
}

// --- consoles ------------------------------------------------------------------------

// The loader's standard handles are its own descriptors: files, pipes, and
// at most a Linux terminal, which is no Windows console.
int32_t WINAPI GetConsoleMode(uint32_t /*handle*/, uint32_t* mode) {
  if (mode != nullptr) *mode = 0;
  SetLastError(kErrorInvalidHandle);
  return kFalse;
}

uint32_t WINAPI GetConsoleOutputCP() {
  constexpr uint32_t kUnitedStatesOem = 437;  // the OEM code page of Windows in English
  return kUnitedStatesOem;
}

int32_t WINAPI WideCharToMultiByte(uint32_t codePage, uint32_t /*flags*/, const uint16_t* /*wide*/, int32_t /*units*/,
                                   char* /*bytes*/, int32_t /*size*/, const char* /*defaultCharacter*/,
                                   int32_t* /*usedDefault*/) {
  Stop(": WideCharToMultiByte to code page ", codePage,
       "; this loader gives no console, for which alone a program converts its text");
}

}  // namespace tarnel::pe_loader::stand_in

namespace tarnel::pe_loader {

void RefuseDirectoryHandles() { stand_in::handles.refuseDirectories = true; }

}  // namespace tarnel::pe_loader
