# Tests of the window side: interface layout and taps, drawing, resources and audio, built
# into the engine's test binary.
set(TWANG_GRAPHICS_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ui_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services_screens_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resource_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_test.cpp)
