# Sources of the 2D physics (Box2D); the engine library links box2d::box2d.
set(TWANG_PHYSICS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/physics_body.cpp
    ${CMAKE_CURRENT_LIST_DIR}/physics_world.cpp)
