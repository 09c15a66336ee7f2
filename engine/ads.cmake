# The house-ads service (interstitials fetched over HTTP, shown as a kept overlay). Included by
# the engine's CMakeLists into twang_engine, which links SDL2 and SDL2_image for the creatives.
set(TWANG_ADS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ads_house.cpp
)
