# Tests of the engine's service implementations (preferences, settings, device, HTTP, log and
# the offline services); added to the engine's test binary.
set(TWANG_SERVICES_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/prefs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
)
