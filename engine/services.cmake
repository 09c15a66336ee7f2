# Service implementations of the engine that are neither graphics nor physics: preferences,
# HTTP, device, settings, log and the offline game and ads services. Included by the engine's
# CMakeLists into twang_engine, which links SQLite3, libcurl, libpng, CLI11 and nlohmann_json.
set(TWANG_SERVICES_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/device_desktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/env_lookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_curl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_exchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_fake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services_enet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prefs_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prefs_sqlite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_load.cpp
)
