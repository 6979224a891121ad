# Checks the two build settings and writes them into a header of the build
# tree. Also runs on its own (cmake -D... -P), which the tests use to show that
# values out of range stop the configure step.
#   in:  QVL_SCRAMBLE_CONSTANT, QVL_BOOTSTRAP_PASSWORD, QVL_SETTINGS_HEADER
if(NOT QVL_SCRAMBLE_CONSTANT MATCHES "^[0-9]+$" OR QVL_SCRAMBLE_CONSTANT GREATER 65535)
  message(FATAL_ERROR "QVL_SCRAMBLE_CONSTANT must be a whole number from 0 to 65535.")
endif()
string(LENGTH "${QVL_BOOTSTRAP_PASSWORD}" _qvl_pw_len)
if(_qvl_pw_len LESS 1 OR _qvl_pw_len GREATER 10)
  message(FATAL_ERROR "QVL_BOOTSTRAP_PASSWORD must have 1 to 10 characters.")
endif()
if(NOT QVL_BOOTSTRAP_PASSWORD MATCHES "^[ -~]+$")
  message(FATAL_ERROR "QVL_BOOTSTRAP_PASSWORD may hold printable ASCII characters only.")
endif()
# The password goes in as a byte list, so no character can break the header.
string(HEX "${QVL_BOOTSTRAP_PASSWORD}" _qvl_pw_hex)
string(REGEX REPLACE "(..)" "0x\\1, " QVL_BOOTSTRAP_PASSWORD_BYTES "${_qvl_pw_hex}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${QVL_SETTINGS_HEADER} @ONLY)
unset(QVL_BOOTSTRAP_PASSWORD_BYTES)
