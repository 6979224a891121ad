# What every shipped program (Pilotex, qvladm) carries beside its code: an
# application manifest, embedded by the program's resource script as
# <target>.manifest, and the PE flag that marks it aware of terminal services,
# so that on a remote-desktop server the Windows directory it sees, where
# QVL32.INI lies, is the real one and not a per-user copy.
function(qvl_program target)
  set(QVL_PROGRAM ${target})
  if(QVL_ARCH STREQUAL x64)
    set(QVL_MANIFEST_ARCH amd64)
  else()
    set(QVL_MANIFEST_ARCH x86)
  endif()
  set(_manifest ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${_manifest} @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
  # windres reads the manifest; CMake does not see that on its own.
  get_target_property(_sources ${target} SOURCES)
  foreach(_source IN LISTS _sources)
    if(_source MATCHES "\\.rc$")
      set_property(SOURCE ${_source} APPEND PROPERTY OBJECT_DEPENDS ${_manifest})
    endif()
  endforeach()
  target_link_options(${target} PRIVATE -Wl,--tsaware)
endfunction()
