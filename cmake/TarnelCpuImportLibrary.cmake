# Part of the Windows package: which import library of TarnelCpu.dll the
# program that finds the package links with. Microsoft-style toolchains (MSVC;
# clang-cl; clang for *-windows-msvc) take TarnelCpu.lib: their linkers,
# link.exe and lld-link, refuse libTarnelCpu.dll.a under their default
# /SAFESEH. mingw-w64 keeps libTarnelCpu.dll.a, the import library of the link.
set(_tarnelcpu_msvc_style OFF)
if(MSVC)
  set(_tarnelcpu_msvc_style ON)
endif()
foreach(_tarnelcpu_language C CXX)
  if(CMAKE_${_tarnelcpu_language}_SIMULATE_ID STREQUAL "MSVC"
     OR CMAKE_${_tarnelcpu_language}_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    set(_tarnelcpu_msvc_style ON)
  endif()
endforeach()

if(_tarnelcpu_msvc_style)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_tarnelcpu_machine x64)
  else()
    set(_tarnelcpu_machine x86)
  endif()
  get_target_property(_tarnelcpu_configurations TarnelCpu::tarnelcpu IMPORTED_CONFIGURATIONS)
  foreach(_tarnelcpu_configuration IN LISTS _tarnelcpu_configurations)
    get_target_property(_tarnelcpu_mingw_library TarnelCpu::tarnelcpu IMPORTED_IMPLIB_${_tarnelcpu_configuration})
    get_filename_component(_tarnelcpu_library_dir "${_tarnelcpu_mingw_library}" DIRECTORY)
    set(_tarnelcpu_msvc_library "${_tarnelcpu_library_dir}/TarnelCpu.lib")
    if(NOT EXISTS "${_tarnelcpu_msvc_library}")
      set(TarnelCpu_FOUND FALSE)
      string(CONCAT TarnelCpu_NOT_FOUND_MESSAGE  # one string, not a list of them
          "${_tarnelcpu_msvc_library} is missing: a Microsoft-style linker needs it (libTarnelCpu.dll.a is for "
          "mingw-w64). Make it from the .def: lib /def:TarnelCpu.def /machine:${_tarnelcpu_machine} /out:TarnelCpu.lib")
    endif()
    set_property(TARGET TarnelCpu::tarnelcpu PROPERTY IMPORTED_IMPLIB_${_tarnelcpu_configuration}
                 "${_tarnelcpu_msvc_library}")
  endforeach()
endif()
unset(_tarnelcpu_msvc_style)
unset(_tarnelcpu_language)
unset(_tarnelcpu_configurations)
unset(_tarnelcpu_configuration)
unset(_tarnelcpu_mingw_library)
unset(_tarnelcpu_library_dir)
unset(_tarnelcpu_msvc_library)
unset(_tarnelcpu_machine)
