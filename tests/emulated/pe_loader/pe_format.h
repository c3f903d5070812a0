// What this loader reads of the Portable Executable format: field
// offsets within each structure, the flags it tests and the numbers it
// compares. Values from Microsoft's description of the PE format
// (learn.microsoft.com/windows/win32/debug/pe-format) and winnt.h's names
// for them; only the facts are taken.
#pragma once

#include <cstdint>

namespace tarnel::pe {

// --- MS-DOS stub header ---
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kDosHeaderSize = 0x40;
constexpr uint32_t kDosNewHeaderOffset = 0x3C;  // e_lfanew: where the PE signature lies

// --- PE signature and COFF file header ---
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kFileHeaderOffset = 4;      // after the signature
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kFileMachine = 0;                // u16
constexpr uint32_t kFileNumberOfSections = 2;       // u16
constexpr uint32_t kFileSizeOfOptionalHeader = 16;  // u16
constexpr uint32_t kFileCharacteristics = 18;       // u16

constexpr uint16_t kMachineI386 = 0x014C;  // IMAGE_FILE_MACHINE_I386
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;

// --- optional header, PE32 layout ---
constexpr uint16_t kPe32Magic = 0x010B;  // PE32; 0x020B is PE32+, the 64-bit layout
constexpr uint32_t kOptMagic = 0;        // u16
constexpr uint32_t kOptAddressOfEntryPoint = 16;
constexpr uint32_t kOptImageBase = 28;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptNumberOfRvaAndSizes = 92;
constexpr uint32_t kOptDataDirectories = 96;  // 8 bytes each: RVA, size
constexpr uint32_t kDataDirectorySize = 8;

// Data directory indexes.
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryBaseRelocation = 5;
constexpr uint32_t kDirectoryTls = 9;
constexpr uint32_t kDirectoryDelayImport = 13;
constexpr uint32_t kDirectoryCount = 16;

// --- section header ---
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionName = 0;  // 8 bytes, NUL-padded, not always NUL-terminated
constexpr uint32_t kSectionNameSize = 8;
constexpr uint32_t kSectionVirtualSize = 8;
constexpr uint32_t kSectionVirtualAddress = 12;
constexpr uint32_t kSectionSizeOfRawData = 16;
constexpr uint32_t kSectionPointerToRawData = 20;
constexpr uint32_t kSectionCharacteristics = 36;

constexpr uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kSectionRead = 0x40000000;     // IMAGE_SCN_MEM_READ
constexpr uint32_t kSectionWrite = 0x80000000;    // IMAGE_SCN_MEM_WRITE

// --- base relocation block: page RVA, block size, then 16-bit entries ---
constexpr uint32_t kRelocationBlockHeaderSize = 8;
constexpr uint32_t kRelocationEntrySize = 2;
constexpr uint32_t kRelocationTypeShift = 12;       // the type in the top 4 bits
constexpr uint32_t kRelocationOffsetMask = 0x0FFF;  // the offset within the page below
constexpr uint32_t kRelocationAbsolute = 0;         // IMAGE_REL_BASED_ABSOLUTE: padding, nothing to do
constexpr uint32_t kRelocationHighLow = 3;          // IMAGE_REL_BASED_HIGHLOW: add the delta to 32 bits

// --- import descriptor, one per DLL, ended by an all-zero one ---
constexpr uint32_t kImportDescriptorSize = 20;
constexpr uint32_t kImportLookupTable = 0;         // OriginalFirstThunk: what to import
constexpr uint32_t kImportName = 12;               // the DLL's name
constexpr uint32_t kImportAddressTable = 16;       // FirstThunk: where the addresses go
constexpr uint32_t kImportByOrdinal = 0x80000000;  // lookup entry: an ordinal in the low 16 bits
constexpr uint32_t kImportOrdinalMask = 0xFFFF;
constexpr uint32_t kHintSize = 2;  // a name entry: a 16-bit hint, then the name

// --- export directory ---
constexpr uint32_t kExportOrdinalBase = 16;
constexpr uint32_t kExportNumberOfFunctions = 20;
constexpr uint32_t kExportNumberOfNames = 24;
constexpr uint32_t kExportAddressTable = 28;
constexpr uint32_t kExportNameTable = 32;
constexpr uint32_t kExportNameOrdinalTable = 36;

// --- the entry point's reasons (DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH) ---
constexpr uint32_t kProcessAttach = 1;
constexpr uint32_t kProcessDetach = 0;

}  // namespace tarnel::pe
