# The developer kit, tested the way an application developer uses it
# (included from tests/CMakeLists.txt).
set(_qvl_kit ${CMAKE_CURRENT_BINARY_DIR}/kit)
set(_qvl_kit_dir ${CMAKE_CURRENT_SOURCE_DIR}/kit)
set(_qvl_wine_run ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-run.sh)

# The install tree, then the tiny application built against it with CMake
# and with pkg-config.
add_test(NAME kit.install
         COMMAND sh -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1\" >/dev/null"
                 sh ${_qvl_kit}/prefix ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(kit.install PROPERTIES FIXTURES_SETUP qvl_kit_prefix)
add_test(NAME kit.an_application_builds_against_the_install
         COMMAND sh ${_qvl_kit_dir}/check_kit.sh ${_qvl_kit}/prefix ${QVL_ARCH} ${_qvl_wine_run} ${QVL_WINEPREFIX}
                 ${_qvl_kit}/app)
set_tests_properties(kit.an_application_builds_against_the_install PROPERTIES
                     FIXTURES_REQUIRED qvl_kit_prefix TIMEOUT 300)

# The README's C examples, as printed.
add_test(NAME kit.readme_examples_build_without_warnings
         COMMAND sh ${_qvl_kit_dir}/check_readme_examples.sh ${PROJECT_SOURCE_DIR}/README.md ${QVL_ARCH}
                 ${QVL_DIST_DIR} ${_qvl_kit}/readme)

# A program of the MSVC ABI, linked against Qvl32.lib by lld-link, beside a
# copy of the DLL, run by kit_tests.
set(_qvl_msvc_dir ${_qvl_kit}/msvc)
add_custom_command(OUTPUT ${_qvl_msvc_dir}/msvcapp.exe ${_qvl_msvc_dir}/Qvl32.dll
    COMMAND sh ${_qvl_kit_dir}/build_msvc_app.sh ${QVL_ARCH} ${QVL_LLVM_DLLTOOL} ${QVL_DIST_DIR}/Qvl32.lib
            ${_qvl_msvc_dir}/msvcapp.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qvl32> ${_qvl_msvc_dir}/Qvl32.dll
    DEPENDS ${_qvl_kit_dir}/msvcapp.c ${_qvl_kit_dir}/kernel32.def ${_qvl_kit_dir}/build_msvc_app.sh
            ${QVL_DIST_DIR}/Qvl32.lib Qvl32
    COMMENT "MSVC-ABI test program, linked against Qvl32.lib"
    VERBATIM)
add_custom_target(qvl_msvc_app ALL DEPENDS ${_qvl_msvc_dir}/msvcapp.exe)
add_dependencies(qvl_msvc_app qvl32_msvc_lib)
set(QVL_MSVC_APP_WINPATH "Z:${_qvl_msvc_dir}/msvcapp.exe")
string(REPLACE "/" "\\\\" QVL_MSVC_APP_WINPATH "${QVL_MSVC_APP_WINPATH}")
configure_file(${_qvl_kit_dir}/kitpaths.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/kitpaths.h @ONLY)

add_executable(kit_tests ${_qvl_kit_dir}/msvc_abi_test.cpp)
target_link_libraries(kit_tests PRIVATE qvl_testsupport qvl_warnings GTest::gtest_main)
add_dependencies(kit_tests qvl_msvc_app)
qvl_discover(kit_tests)

# The release package (scripts/package.sh), unpacked and used; the 32-bit
# tree checks both kits in it.
if(QVL_ARCH STREQUAL x86)
  set(QVL_PACKAGE_ZIP ${PROJECT_SOURCE_DIR}/dist/quorvel-${PROJECT_VERSION}-windows.zip CACHE FILEPATH
      "The release package that the package test unpacks")
  add_test(NAME kit.release_package
           COMMAND sh ${_qvl_kit_dir}/check_package.sh ${QVL_PACKAGE_ZIP} ${PROJECT_VERSION} ${_qvl_wine_run}
                   ${QVL_WINEPREFIX} ${_qvl_kit}/package $<TARGET_FILE:kit_tests> ${QVL_LLVM_DLLTOOL})
  set_tests_properties(kit.release_package PROPERTIES TIMEOUT 400 SKIP_REGULAR_EXPRESSION "^SKIP: ")
endif()

# The deliverables and the release package, built and packaged again from
# the same sources in another folder, are the same bytes. It builds on every
# core, so it runs alone.
if(QVL_ARCH STREQUAL x86)
  add_test(NAME kit.deliverables_are_the_same_bytes_when_built_elsewhere
           COMMAND sh ${_qvl_kit_dir}/check_reproducible.sh ${PROJECT_SOURCE_DIR} "${QVL_SOURCE_DATE_EPOCH}"
                   ${_qvl_kit}/reproducible)
  set_tests_properties(kit.deliverables_are_the_same_bytes_when_built_elsewhere PROPERTIES
                       TIMEOUT 600 RUN_SERIAL ON SKIP_REGULAR_EXPRESSION "^SKIP: ")
endif()

# A build tree of one's own fills its own dist/, never the repository's.
if(QVL_ARCH STREQUAL x86)
  add_test(NAME kit.a_tree_of_ones_own_keeps_its_deliverables
           COMMAND sh ${_qvl_kit_dir}/check_own_tree.sh ${PROJECT_SOURCE_DIR} ${CMAKE_TOOLCHAIN_FILE} ${_qvl_kit}/own-tree)
  set_tests_properties(kit.a_tree_of_ones_own_keeps_its_deliverables PROPERTIES TIMEOUT 120)
endif()
