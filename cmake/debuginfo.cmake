# Ships a linked program or DLL stripped, with its debug information in a file
# of its own beside it (NAME.debug), which the stripped file names and checks
# by debuglink, so a debugger given the pair finds its symbols. objcopy stamps
# the PE headers with the time it runs unless told the build's (QVL_WITH_EPOCH,
# from the top-level CMakeLists.txt).
function(qvl_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QVL_WITH_EPOCH} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${QVL_WITH_EPOCH} ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
