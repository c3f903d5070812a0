# The one object of a static library (libtarnelcpu.a, TarnelCpuStatic.lib):
# the library's objects linked into one relocatable object, in which every
# symbol but the exports is made local, and in which no section group (ELF)
# or COMDAT section (COFF) is left. A program that links the library then
# meets none of the library's own names: not as a global symbol, which would
# clash with a definition of the program's ("multiple definition"), and not
# as the key of a group or COMDAT section, by which the program's linker
# would keep one copy of two, the program's or the library's, and drop the
# other from under the code that uses it ("defined in discarded section", or
# on Windows the program's data in place of the library's tables).
#
# The link of ELF objects into one keeps a single copy of each group
# (inline variables, vtables, inline functions and i386's
# __x86.get_pc_thunk helpers) and places it like any other section
# (--force-group-allocation). A COFF object (the Windows library's objects
# are one translation unit, which holds each COMDAT section once) has each
# COMDAT section renamed to its kind's plain section (.rdata$X to .rdata),
# its COMDAT flag dropped, and its section symbol renamed with it.
#
#   cmake -DFORMAT=elf -DCOMPILER=CXX [-DCOMPILER_FLAGS=FLAG] | -DFORMAT=coff -DLINKER=LD
#         -DNM=NM -DOBJCOPY=OBJCOPY -DOBJDUMP=OBJDUMP -DOBJECTS_FILE=FILE -DEXPORTS_FILE=FILE -DOUTPUT=OBJECT
#         -P static_library_object.cmake
# OBJECTS_FILE lists the objects, one a line; EXPORTS_FILE the symbols to
# keep global, one a line, as the object names them.
cmake_minimum_required(VERSION 3.21)

foreach(variable FORMAT NM OBJCOPY OBJDUMP OBJECTS_FILE EXPORTS_FILE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "static_library_object.cmake: ${variable} is not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\n${output}")
  endif()
endfunction()

file(STRINGS ${OBJECTS_FILE} objects)
set(linked ${OUTPUT}.all)
if(FORMAT STREQUAL "elf")
  # The compiler driver picks the linker and its emulation (-m32 for i386).
  run(${COMPILER} ${COMPILER_FLAGS} -r -nostdlib -Wl,--force-group-allocation -o ${linked} ${objects})
elseif(FORMAT STREQUAL "coff")
  # The linker itself: mingw-w64's compiler driver asks any link for its
  # unwinder's functions (-u ___register_frame_info), which the object would
  # then need from every program.
  run(${LINKER} -r -o ${linked} ${objects})
else()
  message(FATAL_ERROR "static_library_object.cmake: FORMAT ${FORMAT}, not elf or coff")
endif()

set(dissolve)
set(section_symbols)
if(FORMAT STREQUAL "coff")
  # objdump -h gives each section as a line of its index, name and sizes,
  # then a line of its flags: "CONTENTS, ALLOC, LOAD, READONLY, DATA,
  # LINK_ONCE_SAME_SIZE (COMDAT __ZN6tarnel8kVendorsE 475)".
  execute_process(COMMAND ${OBJDUMP} -h ${linked} RESULT_VARIABLE status OUTPUT_VARIABLE headers ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${linked} failed")
  endif()
  string(REPLACE "\n" ";" lines "${headers}")
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ ([^ ]+) ")
      set(section "${CMAKE_MATCH_1}")
    elseif(section AND line MATCHES "LINK_ONCE")
      # The flags objcopy is to give the section: those it has, but the COMDAT
      # ones (and RELOC, which objcopy keeps by itself).
      set(flags)
      foreach(flag CONTENTS ALLOC LOAD READONLY CODE DATA DEBUGGING)
        if(line MATCHES "(^|[ ,])${flag}(,|$| )")
          string(TOLOWER ${flag} flag)
          list(APPEND flags ${flag})
        endif()
      endforeach()
      list(TRANSFORM flags REPLACE "^debugging$" "debug")
      list(JOIN flags "," flags)
      if(section MATCHES "^([^$]+)\\$")
        list(APPEND dissolve "--rename-section" "${section}=${CMAKE_MATCH_1},${flags}")
        list(APPEND section_symbols "${section}=${CMAKE_MATCH_1}")
      else()
        # A plain section into which the link put COMDAT sections of the same
        # kind (.debug_frame$X, the unwind data of an inline function's .text$X).
        list(APPEND dissolve "--set-section-flags" "${section}=${flags}")
      endif()
      set(section "")
    endif()
  endforeach()
endif()

run(${OBJCOPY} --keep-global-symbols=${EXPORTS_FILE} ${dissolve} ${linked} ${OUTPUT})
file(REMOVE ${linked})
# The symbol of each renamed section, one at a time: objcopy takes no two
# renames to one name.
foreach(rename IN LISTS section_symbols)
  run(${OBJCOPY} --redefine-sym ${rename} ${OUTPUT})
endforeach()

# A name the object both needs and defines would be one that the link left
# unresolved, a reference that no program could satisfy once the definition
# is local.
execute_process(COMMAND ${NM} ${OUTPUT} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${OUTPUT} failed")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(needed)
set(defined)
foreach(line IN LISTS lines)
  if(line MATCHES "^ +U ([^ ]+)$")
    list(APPEND needed "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES needed)
foreach(name IN LISTS needed)
  if(name IN_LIST defined)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${OUTPUT} needs ${name}, which it defines itself: the link of its objects left it unresolved")
  endif()
endforeach()
