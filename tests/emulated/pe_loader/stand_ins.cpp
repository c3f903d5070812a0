#include "emulated/pe_loader/stand_ins.h"

#include "emulated/pe_loader/win32_stand_ins.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader::stand_in {

namespace {

constinit uint32_t lastError = kErrorSuccess;
constinit const char* programName = "";

// errno values (the kernel's asm-generic/errno-base.h and errno.h) and the
// Win32 error each stands for.
struct ErrnoRow {
  int32_t errnoValue;
  uint32_t error;
};
// clang-format off
constexpr ErrnoRow kErrnoErrors[] = {
    // errno              Win32 error
    { 1 /* EPERM */,        kErrorAccessDenied},
    { 2 /* ENOENT */,       kErrorFileNotFound},  // or kErrorPathNotFound, see ErrorOf
    { 9 /* EBADF */,        kErrorInvalidHandle},
    {12 /* ENOMEM */,       kErrorNotEnoughMemory},
    {13 /* EACCES */,       kErrorAccessDenied},
    {14 /* EFAULT */,       kErrorNoAccess},
    {20 /* ENOTDIR */,      kErrorPathNotFound},
    {21 /* EISDIR */,       kErrorAccessDenied},
    {22 /* EINVAL */,       kErrorInvalidParameter},
    {23 /* ENFILE */,       kErrorTooManyOpenFiles},
    {24 /* EMFILE */,       kErrorTooManyOpenFiles},
    {27 /* EFBIG */,        kErrorFileTooLarge},
    {28 /* ENOSPC */,       kErrorDiskFull},
    {30 /* EROFS */,        kErrorWriteProtect},
    {32 /* EPIPE */,        kErrorNoData},
    {36 /* ENAMETOOLONG */, kErrorFilenameExcedRange},
    {40 /* ELOOP */,        kErrorCantResolveFilename},
};
// clang-format on
constexpr int32_t kNoSuchEntry = 2;  // ENOENT

// True when the directory part of `path` (everything before its last '/';
// the current directory when it has none) is a directory.
bool DirectoryPartExists(const char* path) {
  constexpr uint32_t kNoSlash = 0xFFFFFFFF;
  uint32_t slash = kNoSlash;
  for (uint32_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/') slash = i;
  }
  if (slash == kNoSlash) return true;
  LinuxPath directory;                             // `path` is one too, so its part fits
  const uint32_t length = slash == 0 ? 1 : slash;  // "/name" lies in the root
  for (uint32_t i = 0; i < length; ++i) directory.text[i] = path[i];
  directory.text[length] = '\0';
  freestanding::KernelStatx status;
  return freestanding::StatPath(freestanding::kCurrentDirectory, directory.text, &status) == 0 &&
         (status.mode & freestanding::kModeTypeMask) == freestanding::kModeDirectory;
}

}  // namespace

void SetLastError(uint32_t error) { lastError = error; }

uint32_t WINAPI GetLastError() { return lastError; }

uint32_t ErrorOf(int32_t kernelResult, const char* path) {
  const int32_t errnoValue = -kernelResult;
  if (errnoValue == kNoSuchEntry && path != nullptr && !DirectoryPartExists(path)) return kErrorPathNotFound;
  for (const ErrnoRow& row : kErrnoErrors) {
    if (row.errnoValue == errnoValue) return row.error;
  }
  return kErrorGenFailure;
}

bool ToLinuxPath(const char* windowsPath, LinuxPath* path) {
  if (windowsPath == nullptr || windowsPath[0] == '\0') {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  uint32_t length = 0;
  for (;; ++length) {
    if (length == kMaxPath) {
      SetLastError(kErrorFilenameExcedRange);
      return false;
    }
    path->text[length] = windowsPath[length] == '\\' ? '/' : windowsPath[length];
    if (windowsPath[length] == '\0') break;
  }
  // Win32 takes the trailing dots and blanks off the last name ("x." opens
  // x), but for the names "." and "..".
  uint32_t nameStart = length;
  while (nameStart > 0 && path->text[nameStart - 1] != '/') --nameStart;
  bool onlyDots = nameStart < length;
  for (uint32_t i = nameStart; i < length; ++i) onlyDots = onlyDots && path->text[i] == '.';
  if (onlyDots) return true;
  while (length > nameStart && (path->text[length - 1] == '.' || path->text[length - 1] == ' ')) {
    path->text[--length] = '\0';
  }
  return true;
}

const char* ProgramName() { return programName; }

bool EqualsIgnoringCase(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

bool Equals(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace tarnel::pe_loader::stand_in

namespace tarnel::pe_loader {

void SetProgramName(const char* name) { stand_in::programName = name; }

}  // namespace tarnel::pe_loader
