/* A program that calls each Win32 function the loader's stand-ins provide
 * and prints what it got, for check_loader.py; never shipped. Like the tool
 * it links no C runtime: its entry point is its own, and it imports from
 * KERNEL32 and ADVAPI32 only.
 *
 * It prints its command line and each argument as it splits them by the
 * Windows rules, then takes each argument in turn as a step ("read:PATH",
 * "heap", ...; the table at the end) and prints one or more lines for it,
 * each starting with the step. An argument that is no step is only
 * printed. Its exit status is the one "exit:N" or "return:N" gives, 0 when
 * neither does.
 *
 * Built four ways (tests/emulated/CMakeLists.txt): as it is, with base
 * relocations; without them, so that it must lie at its image base; with
 * FIXTURE_WITH_TLS, a thread-local storage directory; with
 * FIXTURE_IMPORTS_GET_FILE_SIZE_EX, an import the loader does not provide. */

#include "tarnelcpu.h"

/* The Win32 functions used, declared here: the fixture needs no Windows
 * header. */
#define WINAPI __stdcall
#define IMPORT __declspec(dllimport)
typedef void* Handle;
typedef void (*Procedure)(void); /* FARPROC, cast to the type of the function found */
IMPORT int WINAPI CloseHandle(Handle handle);
IMPORT Handle WINAPI CreateFileA(const char* name, unsigned long access, unsigned long share, void* security,
                                 unsigned long disposition, unsigned long flags, Handle templateFile);
IMPORT void WINAPI ExitProcess(unsigned int status);
IMPORT int WINAPI FindClose(Handle search);
IMPORT Handle WINAPI FindFirstFileA(const char* pattern, void* findData);
IMPORT int WINAPI FindNextFileA(Handle search, void* findData);
IMPORT int WINAPI FreeLibrary(Handle module);
IMPORT char* WINAPI GetCommandLineA(void);
IMPORT Handle WINAPI GetCurrentProcess(void);
IMPORT Handle WINAPI GetCurrentThread(void);
IMPORT unsigned long WINAPI GetFileAttributesA(const char* name);
IMPORT int WINAPI GetFileInformationByHandle(Handle file, void* information);
IMPORT unsigned long WINAPI GetFileType(Handle file);
IMPORT unsigned long WINAPI GetLastError(void);
IMPORT Handle WINAPI GetModuleHandleA(const char* name);
IMPORT Procedure WINAPI GetProcAddress(Handle module, const char* name);
IMPORT Handle WINAPI GetProcessHeap(void);
IMPORT Handle WINAPI GetStdHandle(unsigned long which);
IMPORT int WINAPI GetThreadPriority(Handle thread);
IMPORT unsigned long WINAPI GetVersion(void);
IMPORT void* WINAPI HeapAlloc(Handle heap, unsigned long flags, unsigned long size);
IMPORT int WINAPI HeapFree(Handle heap, unsigned long flags, void* block);
IMPORT void* WINAPI HeapReAlloc(Handle heap, unsigned long flags, void* block, unsigned long size);
IMPORT Handle WINAPI LoadLibraryA(const char* name);
IMPORT int WINAPI QueryPerformanceCounter(unsigned long long* counter);
IMPORT int WINAPI QueryPerformanceFrequency(unsigned long long* frequency);
IMPORT int WINAPI ReadFile(Handle file, void* buffer, unsigned long count, unsigned long* read, void* overlapped);
IMPORT long WINAPI RegCloseKey(Handle key);
IMPORT long WINAPI RegOpenKeyExA(Handle root, const char* subKey, unsigned long options, unsigned long access,
                                 Handle* key);
IMPORT long WINAPI RegQueryValueExA(Handle key, const char* name, unsigned long* reserved, unsigned long* type,
                                    unsigned char* data, unsigned long* size);
IMPORT int WINAPI SetThreadPriority(Handle thread, int priority);
IMPORT void WINAPI Sleep(unsigned long milliseconds);
IMPORT int WINAPI WriteFile(Handle file, const void* buffer, unsigned long count, unsigned long* written,
                            void* overlapped);

/* Win32 values (winbase.h, winnt.h). */
#define STD_INPUT_HANDLE ((unsigned long)-10)
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define STD_ERROR_HANDLE ((unsigned long)-12)
#define INVALID_HANDLE_VALUE ((Handle)-1)
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 1UL
#define FILE_SHARE_WRITE 2UL
#define CREATE_ALWAYS 2UL
#define OPEN_EXISTING 3UL
#define FILE_ATTRIBUTE_NORMAL 0x80UL
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000UL
#define HEAP_ZERO_MEMORY 0x08UL
#define HKEY_LOCAL_MACHINE ((Handle)0x80000002)
#define KEY_READ 0x20019UL

/* WIN32_FIND_DATAA. */
struct FindData {
  unsigned long attributes;
  unsigned long creationTime[2], lastAccessTime[2], lastWriteTime[2];  /* FILETIME: low, high */
  unsigned long sizeHigh, sizeLow;
  unsigned long reserved0, reserved1;
  char fileName[260];
  char alternateFileName[14];
};

/* BY_HANDLE_FILE_INFORMATION. */
struct FileInformation {
  unsigned long attributes;
  unsigned long creationTime[2], lastAccessTime[2], lastWriteTime[2];
  unsigned long volumeSerialNumber;
  unsigned long sizeHigh, sizeLow;
  unsigned long links;
  unsigned long indexHigh, indexLow;
};

/* The high 32 bits of a FILETIME (100 ns since 1601) at the start of 2020
 * and of 2100. */
#define FILETIME_HIGH_2020 0x01D5C036UL
#define FILETIME_HIGH_2100 0x022F6C8CUL

/* --- output: one line at a time, written with WriteFile -------------------- */

static char line[2048];
static unsigned int lineLength;

static void Put(const char* text) {
  for (; *text != '\0' && lineLength < sizeof line; ++text) line[lineLength++] = *text;
}

static void PutCharacter(char c) {
  if (lineLength < sizeof line) line[lineLength++] = c;
}

static void PutDecimal(unsigned long value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) PutCharacter(digits[--count]);
}

static void PutHex(unsigned long value) {
  int shift = 28;
  Put("0x");
  while (shift > 0 && (value >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) PutCharacter("0123456789abcdef"[(value >> shift) & 0xF]);
}

/* Text in brackets, with what is not printable ASCII escaped. */
static void PutText(const char* text, unsigned long length) {
  unsigned long i;
  PutCharacter('[');
  for (i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      Put("\\n");
    } else if (c < 0x20 || c > 0x7E) {
      Put("\\x");
      PutCharacter("0123456789abcdef"[c >> 4]);
      PutCharacter("0123456789abcdef"[c & 0xF]);
    } else {
      PutCharacter((char)c);
    }
  }
  PutCharacter(']');
}

static unsigned long Length(const char* text) {
  unsigned long length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static void PutError(void) {
  Put("error ");
  PutDecimal(GetLastError());
}

static void EndLine(void) {
  unsigned long written = 0;
  PutCharacter('\n');
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, lineLength, &written, 0);
  lineLength = 0;
}

/* "step VALUE: " */
static void Begin(const char* step, const char* value) {
  Put(step);
  if (value != 0) {
    PutCharacter(' ');
    Put(value);
  }
  Put(": ");
}

static void PutYesNo(const char* what, int yes) {
  Put(what);
  Put(yes ? " yes" : " NO");
}

static int SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

static unsigned long ParseDecimal(const char* text) {
  unsigned long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (unsigned long)(*text - '0');
  return value;
}

/* --- the command line, split by the Windows rules --------------------------- */

#define MOST_ARGUMENTS 64
static char argumentText[32768];
static const char* arguments[MOST_ARGUMENTS];
static int argumentCount;

static int IsBlank(char c) { return c == ' ' || c == '\t'; }

/* The program's name runs to the first blank, or within quotes to the next
 * quote, without escapes; each argument after it follows the backslash
 * rules: 2n backslashes and a quote are n backslashes and a quote that
 * starts or ends a quoted run, 2n + 1 of them and a quote are n and a
 * literal quote, backslashes before anything else are themselves. */
static void SplitCommandLine(const char* text) {
  char* out = argumentText;
  argumentCount = 0;
  arguments[argumentCount++] = out;
  if (*text == '"') {
    for (++text; *text != '\0' && *text != '"'; ++text) *out++ = *text;
    if (*text == '"') ++text;
  } else {
    for (; *text != '\0' && !IsBlank(*text); ++text) *out++ = *text;
  }
  *out++ = '\0';
  for (;;) {
    int quoted = 0;
    while (IsBlank(*text)) ++text;
    if (*text == '\0' || argumentCount == MOST_ARGUMENTS) return;
    arguments[argumentCount++] = out;
    for (; *text != '\0' && (quoted || !IsBlank(*text)); ++text) {
      unsigned long backslashes = 0;
      while (*text == '\\') {
        ++backslashes;
        ++text;
      }
      if (*text == '"') {
        unsigned long i;
        for (i = 0; i < backslashes / 2; ++i) *out++ = '\\';
        if (backslashes % 2 == 1) {
          *out++ = '"';
        } else {
          quoted = !quoted;
        }
      } else {
        unsigned long i;
        for (i = 0; i < backslashes; ++i) *out++ = '\\';
        if (*text == '\0') break;
        if (!quoted && IsBlank(*text)) {
          --text; /* the blank ends the argument */
          continue;
        }
        *out++ = *text;
      }
    }
    *out++ = '\0';
  }
}

/* --- the steps -------------------------------------------------------------- */

static void StepVersion(const char* value) {
  Begin("version", value);
  PutHex(GetVersion());
  EndLine();
}

static void StepStdio(const char* value) {
  unsigned long toOut = 0, toErr = 0;
  const Handle in = GetStdHandle(STD_INPUT_HANDLE);
  const Handle out = GetStdHandle(STD_OUTPUT_HANDLE);
  const Handle err = GetStdHandle(STD_ERROR_HANDLE);
  const Handle none = GetStdHandle((unsigned long)-13);
  WriteFile(out, "to stdout\n", 10, &toOut, 0);
  WriteFile(err, "to stderr\n", 10, &toErr, 0);
  Begin("stdio", value);
  Put("wrote ");
  PutDecimal(toOut);
  Put(" and ");
  PutDecimal(toErr);
  Put(", types ");
  PutDecimal(GetFileType(in));
  PutCharacter(' ');
  PutDecimal(GetFileType(out));
  PutCharacter(' ');
  PutDecimal(GetFileType(err));
  Put(", handle -13 ");
  PutHex((unsigned long)none);
  PutCharacter(' ');
  PutError();
  EndLine();
}

/* Writes to standard output and says on standard error how that went, for
 * a run whose standard output nobody reads. */
static void StepProbeStdout(const char* value) {
  unsigned long written = 99, wroteError;
  const int wrote = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "probe\n", 6, &written, 0);
  wroteError = GetLastError();
  Begin("probe-stdout", value);
  Put("WriteFile ");
  PutDecimal((unsigned long)wrote);
  Put(" wrote ");
  PutDecimal(written);
  if (!wrote) {
    Put(" error ");
    PutDecimal(wroteError);
  }
  PutCharacter('\n');
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, lineLength, &written, 0);
  lineLength = 0;
}

static char fileData[4096];

/* Reads the whole file or pipe in pieces of `piece` bytes; the count read,
 * and in *reads the calls that gave bytes. */
static unsigned long ReadWhole(Handle file, unsigned long piece, unsigned long* reads, int* failed) {
  unsigned long total = 0, got = 0;
  *reads = 0;
  *failed = 0;
  while (total < sizeof fileData) {
    const unsigned long wanted = sizeof fileData - total < piece ? sizeof fileData - total : piece;
    if (!ReadFile(file, fileData + total, wanted, &got, 0)) {
      *failed = 1;
      break;
    }
    if (got == 0) break;
    total += got;
    ++*reads;
  }
  return total;
}

static void StepStdin(const char* value) {
  unsigned long reads;
  int failed;
  const unsigned long count = ReadWhole(GetStdHandle(STD_INPUT_HANDLE), 16, &reads, &failed);
  Begin("stdin", value);
  PutDecimal(count);
  Put(" bytes ");
  PutText(fileData, count);
  if (failed) {
    Put(", then ");
    PutError();
  }
  EndLine();
}

static void StepRead(const char* path) {
  unsigned long reads;
  int failed;
  unsigned long count;
  const Handle file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  Begin("read", path);
  if (file == INVALID_HANDLE_VALUE) {
    PutError();
    EndLine();
    return;
  }
  count = ReadWhole(file, 7, &reads, &failed);
  PutDecimal(count);
  Put(" bytes in ");
  PutDecimal(reads);
  Put(" reads ");
  PutText(fileData, count);
  if (failed) {
    Put(", then ");
    PutError();
  }
  Put(", closed ");
  PutDecimal((unsigned long)CloseHandle(file));
  Put(", again ");
  PutDecimal((unsigned long)CloseHandle(file));
  PutCharacter(' ');
  PutError();
  EndLine();
}

/* Opens the path with no access, as Windows NT opens a directory to ask
 * what it is, and prints what GetFileInformationByHandle tells of it. */
static void StepIdentity(const char* path) {
  struct FileInformation info;
  unsigned long got = 99;
  char byte;
  const Handle file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, 0);
  Begin("identity", path);
  if (file == INVALID_HANDLE_VALUE) {
    PutError();
    EndLine();
    return;
  }
  if (GetFileInformationByHandle(file, &info)) {
    const unsigned long written = info.lastWriteTime[1];
    Put("attributes ");
    PutHex(info.attributes);
    Put(", volume ");
    PutHex(info.volumeSerialNumber);
    Put(", index ");
    PutHex(info.indexHigh);
    PutCharacter(' ');
    PutHex(info.indexLow);
    Put(", links ");
    PutDecimal(info.links);
    Put(", size ");
    PutDecimal(info.sizeLow);
    Put(info.sizeHigh == 0 ? " bytes" : " bytes and more");
    Put(written > FILETIME_HIGH_2020 && written < FILETIME_HIGH_2100 ? ", written this century" : ", written when?");
  } else {
    Put("no information, ");
    PutError();
  }
  Put(", read ");
  PutDecimal((unsigned long)ReadFile(file, &byte, 1, &got, 0));
  PutCharacter(' ');
  PutError();
  Put(", type ");
  PutDecimal(GetFileType(file));
  Put(", closed ");
  PutDecimal((unsigned long)CloseHandle(file));
  Put(", then ");
  PutDecimal((unsigned long)GetFileInformationByHandle(file, &info));
  PutCharacter(' ');
  PutError();
  EndLine();
}

static void StepCreate(const char* path) {
  const Handle file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  Begin("create", path);
  PutHex((unsigned long)file);
  EndLine();
}

static void StepAttributes(const char* path) {
  const unsigned long attributes = GetFileAttributesA(path);
  Begin("attributes", path);
  PutHex(attributes);
  if (attributes == 0xFFFFFFFFUL) {
    Put(", ");
    PutError();
  }
  EndLine();
}

static void PutEntry(const char* pattern, const struct FindData* found) {
  const unsigned long written = found->lastWriteTime[1];
  Begin("list", pattern);
  Put(found->fileName);
  PutCharacter(' ');
  PutHex(found->attributes);
  PutCharacter(' ');
  PutDecimal(found->sizeLow);
  Put(found->sizeHigh == 0 ? " bytes" : " bytes and more");
  Put(written > FILETIME_HIGH_2020 && written < FILETIME_HIGH_2100 ? ", written this century" : ", written when?");
  EndLine();
}

static void StepList(const char* pattern) {
  struct FindData found;
  const Handle search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    Begin("list", pattern);
    PutError();
    EndLine();
    return;
  }
  do {
    PutEntry(pattern, &found);
  } while (FindNextFileA(search, &found));
  Begin("list", pattern);
  Put("end, ");
  PutError();
  Put(", closed ");
  PutDecimal((unsigned long)FindClose(search));
  EndLine();
}

/* True when every byte from `from` to `to` passes `test` (given its index). */
typedef int (*ByteTest)(unsigned long index, unsigned char byte);
static int AllBytes(const unsigned char* block, unsigned long from, unsigned long to, ByteTest test) {
  unsigned long i;
  for (i = from; i < to; ++i) {
    if (!test(i, block[i])) return 0;
  }
  return 1;
}
static int IsZero(unsigned long index, unsigned char byte) {
  (void)index;
  return byte == 0;
}
static int IsItsIndex(unsigned long index, unsigned char byte) { return byte == (unsigned char)index; }

static void StepHeap(const char* value) {
  const Handle heap = GetProcessHeap();
  unsigned char* zeroed = HeapAlloc(heap, HEAP_ZERO_MEMORY, 100);
  unsigned char* plain = HeapAlloc(heap, 0, 100);
  unsigned char* empty = HeapAlloc(heap, 0, 0);
  unsigned char* grown;
  unsigned char* shrunk;
  unsigned long i;
  int freed;
  for (i = 0; i < 100; ++i) plain[i] = (unsigned char)i;
  grown = HeapReAlloc(heap, HEAP_ZERO_MEMORY, plain, 5000);
  Begin("heap", value);
  PutYesNo("zeroed", zeroed != 0 && AllBytes(zeroed, 0, 100, IsZero));
  PutYesNo(", unzeroed not zero", plain != 0 && !AllBytes(HeapAlloc(heap, 0, 100), 0, 100, IsZero));
  PutYesNo(", grown kept", grown != 0 && AllBytes(grown, 0, 100, IsItsIndex));
  PutYesNo(", grown zeroed", grown != 0 && AllBytes(grown, 100, 5000, IsZero));
  shrunk = HeapReAlloc(heap, 0, grown, 10);
  PutYesNo(", shrunk kept", shrunk != 0 && AllBytes(shrunk, 0, 10, IsItsIndex));
  PutYesNo(", empty given", empty != 0);
  PutYesNo(", aligned", ((unsigned long)zeroed | (unsigned long)shrunk | (unsigned long)empty) % 8 == 0);
  freed = HeapFree(heap, 0, zeroed) && HeapFree(heap, 0, shrunk) && HeapFree(heap, 0, empty) && HeapFree(heap, 0, 0);
  PutYesNo(", freed", freed);
  EndLine();
}

static void StepOverrun(const char* value) {
  unsigned char* block = HeapAlloc(GetProcessHeap(), 0, 4096);
  Begin("overrun", value);
  Put("writing the byte after 4096");
  EndLine();
  block[4096] = 1;
  Begin("overrun", value);
  Put("written");
  EndLine();
}

static void StepBadFree(const char* value) {
  unsigned long notABlock[4] = {0, 0, 0, 0};
  Begin("bad-free", value);
  PutDecimal((unsigned long)HeapFree(GetProcessHeap(), 0, &notABlock[2]));
  EndLine();
}

static const char* FileNameOf(const char* path) {
  const char* name = path;
  for (; *path != '\0'; ++path) {
    if (*path == '\\' || *path == '/') name = path + 1;
  }
  return name;
}

typedef char* (*VendorExport)(char* buffer, unsigned int length);
typedef unsigned int (*PlainExport)(void);

static void StepLoad(const char* path) {
  const Handle module = LoadLibraryA(path);
  char vendor[13];
  VendorExport vendorExport;
  PlainExport byName, byOrdinal;
  Procedure missing, missingOrdinal;
  unsigned long missingError;
  int freedOnce, freedTwice;
  Begin("load", path);
  if (module == 0) {
    PutError();
    EndLine();
    return;
  }
  vendorExport = (VendorExport)GetProcAddress(module, "CPU_GetVendor");
  byName = (PlainExport)GetProcAddress(module, "CPU_GetProcessorSignature");
  byOrdinal = (PlainExport)GetProcAddress(module, (const char*)TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE);
  missing = GetProcAddress(module, "CPU_GetNothing");
  missingError = GetLastError();
  missingOrdinal = GetProcAddress(module, (const char*)99);
  if (vendorExport == 0 || byName == 0 || byOrdinal == 0) {
    Put("an export is missing");
    EndLine();
    return;
  }
  vendorExport(vendor, 12);
  vendor[12] = '\0';
  Put("vendor ");
  PutText(vendor, Length(vendor));
  Put(", signature ");
  PutHex(byName());
  Put(" by name, ");
  PutHex(byOrdinal());
  Put(" by ordinal, CPU_GetNothing ");
  PutHex((unsigned long)missing);
  Put(" error ");
  PutDecimal(missingError);
  Put(", ordinal 99 ");
  PutHex((unsigned long)missingOrdinal);
  PutCharacter(' ');
  PutError();
  EndLine();

  Begin("load", path);
  PutYesNo("loaded again the same", LoadLibraryA(path) == module);
  PutYesNo(", found by its name", GetModuleHandleA(FileNameOf(path)) == module);
  freedOnce = FreeLibrary(module);
  PutYesNo(", still there after one FreeLibrary", freedOnce && GetModuleHandleA(FileNameOf(path)) == module);
  freedTwice = FreeLibrary(module);
  PutYesNo(", gone after two", freedTwice && GetModuleHandleA(FileNameOf(path)) == 0);
  PutCharacter(' ');
  PutError();
  EndLine();
}

/* What GetProcAddress should give for a function this program also
 * imports: the address the loader bound the import to. */
static const struct {
  const char* name;
  Procedure imported;
} imports[] = {
    {"GetVersion", (Procedure)GetVersion},
    {"ExitProcess", (Procedure)ExitProcess},
};

static void StepLookup(const char* value) {
  char dll[64];
  unsigned long i = 0;
  const char* function;
  Handle module;
  Procedure found;
  for (; value[i] != '\0' && value[i] != '!' && i + 1 < sizeof dll; ++i) dll[i] = value[i];
  dll[i] = '\0';
  function = value[i] == '!' ? value + i + 1 : "";
  module = GetModuleHandleA(dll);
  Begin("lookup", value);
  if (module == 0) {
    Put("no module, ");
    PutError();
    EndLine();
    return;
  }
  found = GetProcAddress(module, function);
  if (found == 0) {
    Put("0, ");
    PutError();
  } else {
    Put("found");
    for (i = 0; i < sizeof imports / sizeof imports[0]; ++i) {
      if (SameText(imports[i].name, function)) Put(found == imports[i].imported ? ", the import" : ", NOT the import");
    }
  }
  EndLine();
}

static void StepRegistry(const char* value) {
  Handle key = 0;
  unsigned long type = 0, size = 4;
  unsigned char data[4] = {0, 0, 0, 0};
  long status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                              &key);
  Begin("registry", value);
  if (status != 0) {
    Put("open error ");
    PutDecimal((unsigned long)status);
    EndLine();
    return;
  }
  status = RegQueryValueExA(key, "~MHz", 0, &type, data, &size);
  Put("~MHz ");
  if (status == 0) {
    PutDecimal(data[0] | (unsigned long)data[1] << 8 | (unsigned long)data[2] << 16 | (unsigned long)data[3] << 24);
    Put(" type ");
    PutDecimal(type);
  } else {
    Put("error ");
    PutDecimal((unsigned long)status);
  }
  Put(", closed ");
  PutDecimal((unsigned long)RegCloseKey(key));
  EndLine();
}

static void StepCounter(const char* value) {
  unsigned long long frequency = 0, before = 0, after = 0;
  const int haveFrequency = QueryPerformanceFrequency(&frequency);
  const int haveBefore = QueryPerformanceCounter(&before);
  unsigned long long elapsed;
  Sleep(2);
  QueryPerformanceCounter(&after);
  elapsed = after - before;
  Begin("counter", value);
  Put("frequency ");
  PutDecimal(haveFrequency ? (unsigned long)frequency : 0);
  /* 2 ms is a 500th of a second; the frequency fits 32 bits. */
  PutYesNo(", 2 ms of Sleep counted", haveBefore && elapsed >= (unsigned long)frequency / 500);
  EndLine();
}

static void StepPriority(const char* value) {
  const Handle thread = GetCurrentThread();
  const Handle process = GetCurrentProcess();
  Begin("priority", value);
  Put("thread ");
  PutHex((unsigned long)thread);
  Put(" at ");
  PutDecimal((unsigned long)GetThreadPriority(thread));
  PutYesNo(", set to 2", SetThreadPriority(thread, 2) && GetThreadPriority(thread) == 2);
  PutYesNo(", 3 refused", !SetThreadPriority(thread, 3) && GetThreadPriority(thread) == 2);
  PutYesNo(", back to 0", SetThreadPriority(thread, 0) && GetThreadPriority(thread) == 0);
  Put("; process ");
  PutHex((unsigned long)process);
  PutYesNo(", closing it does nothing", CloseHandle(process));
  EndLine();
}

/* Base relocations reach this: a pointer in the data to a text elsewhere. */
static const char* const relocatedText = "relocated";

static void StepModule(const char* value) {
  const unsigned char* base = (const unsigned char*)GetModuleHandleA(0);
  const unsigned long peHeader = *(const unsigned long*)(base + 0x3C);
  const unsigned long imageBase = *(const unsigned long*)(base + peHeader + 4 + 20 + 28);
  Begin("module", value);
  Put((unsigned long)base == imageBase ? "at its image base" : "away from its image base");
  PutYesNo(", found by its name", GetModuleHandleA(FileNameOf(arguments[0])) == (Handle)base);
  Put(", a pointer reads ");
  PutText(relocatedText, Length(relocatedText));
  EndLine();
}

static void StepExit(const char* value) { ExitProcess((unsigned int)ParseDecimal(value)); }

#if defined(FIXTURE_IMPORTS_GET_FILE_SIZE_EX)
IMPORT int WINAPI GetFileSizeEx(Handle file, long long* size);
static void StepSize(const char* value) {
  long long size = 0;
  Begin("size", value);
  PutDecimal((unsigned long)GetFileSizeEx(GetStdHandle(STD_INPUT_HANDLE), &size));
  EndLine();
}
#endif

#if defined(FIXTURE_WITH_TLS)
/* The linker makes a thread-local storage directory of this symbol. */
static unsigned long tlsIndex;
const struct {
  unsigned long start, end, index, callbacks, zeroFill, characteristics;
} _tls_used = {0, 0, (unsigned long)&tlsIndex, 0, 0, 0};
#endif

/* step   takes a value (after ':')   what it does */
static const struct {
  const char* name;
  int takesValue;
  void (*run)(const char* value);
} steps[] = {
    {"version",    0, StepVersion},
    {"stdio",      0, StepStdio},
    {"stdin",      0, StepStdin},
    {"probe-stdout", 0, StepProbeStdout},
    {"read",       1, StepRead},
    {"create",     1, StepCreate},
    {"identity",   1, StepIdentity},
    {"attributes", 1, StepAttributes},
    {"list",       1, StepList},
    {"heap",       0, StepHeap},
    {"overrun",    0, StepOverrun},
    {"bad-free",   0, StepBadFree},
    {"load",       1, StepLoad},
    {"lookup",     1, StepLookup},
    {"registry",   0, StepRegistry},
    {"counter",    0, StepCounter},
    {"priority",   0, StepPriority},
    {"module",     0, StepModule},
    {"exit",       1, StepExit},
#if defined(FIXTURE_IMPORTS_GET_FILE_SIZE_EX)
    {"size",       0, StepSize},
#endif
};

/* The step an argument names, and in *value what follows its ':'. */
static int FindStep(const char* argument, const char** value) {
  unsigned long i;
  for (i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const char* name = steps[i].name;
    const char* a = argument;
    for (; *name != '\0' && *name == *a; ++name, ++a) {
    }
    if (*name != '\0') continue;
    if (steps[i].takesValue && *a == ':') {
      *value = a + 1;
      return (int)i;
    }
    if (!steps[i].takesValue && *a == '\0') {
      *value = 0;
      return (int)i;
    }
  }
  return -1;
}

/* What follows `prefix` in `text`, or 0 when `text` does not start with it. */
static const char* After(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++prefix, ++text) {
    if (*text != *prefix) return 0;
  }
  return text;
}

/* Set by "dirty-return:N": the entry point returns with the direction flag
 * set, which the calling convention forbids. */
int leaveDirectionFlagSet;

/* Runs the steps; the status "return:N" or "dirty-return:N" gives, 0 at
 * the end of the arguments. */
unsigned int RunFixture(void) {
  const char* commandLine = GetCommandLineA();
  int i;
  Put("command line: ");
  PutText(commandLine, Length(commandLine));
  EndLine();
  SplitCommandLine(commandLine);
  for (i = 0; i < argumentCount; ++i) {
    Put("argument ");
    PutDecimal((unsigned long)i);
    Put(": ");
    PutText(arguments[i], Length(arguments[i]));
    EndLine();
  }
  for (i = 1; i < argumentCount; ++i) {
    const char* value;
    const int step = FindStep(arguments[i], &value);
    if (step >= 0) {
      steps[step].run(value);
    } else if ((value = After(arguments[i], "return:")) != 0) {
      return (unsigned int)ParseDecimal(value);
    } else if ((value = After(arguments[i], "dirty-return:")) != 0) {
      leaveDirectionFlagSet = 1;
      return (unsigned int)ParseDecimal(value);
    }
  }
  return 0;
}

/* The entry point (the linker's -e): no arguments, as Windows starts a
 * process, and the status returned. */
__asm__(
    ".text\n"
    ".globl _FixtureEntry\n"
    "_FixtureEntry:\n"
    "  call _RunFixture\n"
    "  cmpl $0, _leaveDirectionFlagSet\n"
    "  je 1f\n"
    "  std\n"
    "1:\n"
    "  ret\n");
