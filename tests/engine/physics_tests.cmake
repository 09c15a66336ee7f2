# Tests of the 2D physics, built into the engine's test binary.
set(TWANG_PHYSICS_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/physics_test.cpp)
