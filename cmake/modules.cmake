# Each library sees the headers of its own folder and of the libraries it
# links, and no others: an include of a folder that the library does not link
# fails to compile. Sources name headers by folder ("userstore/store.h"), so
# each folder gets a root of its own in the build tree that holds only a link
# to it; the library of that folder puts the root in its include path, and
# everything that links the library gets it from there.
#
#   qvl_module_headers(<target> PUBLIC|INTERFACE|PRIVATE)
#
# called from the folder's CMakeLists.txt.
function(qvl_module_headers target scope)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(_root ${CMAKE_BINARY_DIR}/modules/${_folder})
  file(MAKE_DIRECTORY ${_root})
  file(REMOVE ${_root}/${_folder}) # a link left by a tree that has since moved
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_root}/${_folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${_root})
endfunction()
