# Window, drawing, interface, resources and audio (SDL2, SDL2_image, SDL2_ttf, SDL2_mixer).
# Included by the engine's CMakeLists into twang_engine, which links PkgConfig::SDL2.
set(TWANG_GRAPHICS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_mixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offscreen_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_prep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resource_data.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resource_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services_screens_ui.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_system.cpp
)
