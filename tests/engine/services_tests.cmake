# Tests of the engine's service implementations (preferences, settings, device, HTTP, log and
# the offline services); added to the engine's test binary.
set(TWANG_SERVICES_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/prefs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_services_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services_contract_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_log_test.cpp
)

# These tests also use libraries directly: SQLite (foreign files), libpng (decoding) and the
# cpp-httplib loopback server, whose Debian header needs its library.
pkg_check_modules(TWANG_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
set(TWANG_SERVICES_TEST_LIBS PkgConfig::TWANG_TEST_HTTPLIB SQLite::SQLite3 PNG::PNG)
if(NOT DEFINED TWANG_SERVICES_TEST_TARGET)
  set(TWANG_SERVICES_TEST_TARGET engine_tests)
endif()
# The test binary is made after this file is read: link once the folder is done.
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL target_link_libraries ${TWANG_SERVICES_TEST_TARGET} PRIVATE ${TWANG_SERVICES_TEST_LIBS})")
