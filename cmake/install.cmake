# What `cmake --install` puts where: the game in the games folder with its resources in the
# data folder, the two servers with their system service units and config files, the desktop
# entry, icons, AppStream metadata, man pages and copyright files. Included from the top
# CMakeLists.txt after every folder, so the targets exist; each rule names the component (the
# Debian package) it belongs to: game, web or services.
include(GNUInstallDirs)

set(TWANG_APP_ID org.example.Twang)
set(TWANG_RELEASE_DATE 2026-12-23)
set(TWANG_INSTALL_GAMESDIR games CACHE STRING "Folder of the game's program, below the prefix")
set(TWANG_INSTALL_GAMEDATADIR ${CMAKE_INSTALL_DATAROOTDIR}/games/twang
    CACHE STRING "Folder of the game's resources, below the prefix")
set(TWANG_INSTALL_UNITDIR lib/systemd/system
    CACHE STRING "Folder of the servers' systemd units, below the prefix")
set(TWANG_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(TWANG_DIST_OUT ${CMAKE_BINARY_DIR}/dist)

# The one version: what --version prints, the metadata's release and the packages'.
target_compile_definitions(twang_engine PRIVATE TWANG_VERSION_TEXT="${PROJECT_VERSION}")

# An install finds its resources relative to its program, wherever it was unpacked.
file(RELATIVE_PATH TWANG_INSTALLED_RESOURCES /p/${TWANG_INSTALL_GAMESDIR}
     /p/${TWANG_INSTALL_GAMEDATADIR})
target_compile_definitions(twang PRIVATE TWANG_INSTALLED_RESOURCES="${TWANG_INSTALLED_RESOURCES}")

# What ./play builds: every program the README's commands run.
add_custom_target(twang_programs)
foreach(program twang twang-web twang-services)
  if(TARGET ${program})
    add_dependencies(twang_programs ${program})
  endif()
endforeach()

# Man pages from each program's --help. The date inside is the release's, so the pages are
# the same bytes on every build.
find_program(TWANG_HELP2MAN help2man)
find_program(TWANG_GZIP gzip)
execute_process(COMMAND date -u -d "${TWANG_RELEASE_DATE}" +%s OUTPUT_VARIABLE TWANG_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TWANG_MAN_PAGES)
function(twang_man_page program section summary component)
  if(NOT TWANG_HELP2MAN OR NOT TWANG_GZIP)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.${section})
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TWANG_RELEASE_EPOCH} XDG_CONFIG_HOME=/nonexistent
            ${TWANG_HELP2MAN} --no-info --no-discard-stderr --section=${section}
            --version-string=${PROJECT_VERSION} --name=${summary}
            --include=${TWANG_DIST_DIR}/man/${program}.h2m --output=${page}
            $<TARGET_FILE:${program}>
    COMMAND ${TWANG_GZIP} -9nf ${page}
    DEPENDS ${program} ${TWANG_DIST_DIR}/man/${program}.h2m
    COMMENT "Man page ${program}(${section})"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TWANG_MAN_PAGES ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# The copyright file every package carries.
function(twang_copyright package component)
  install(FILES ${TWANG_DIST_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()

# ---- the game
install(TARGETS twang RUNTIME DESTINATION ${TWANG_INSTALL_GAMESDIR} COMPONENT game)
# The fonts come from the system's fonts-dejavu-core, which the game falls back to.
install(DIRECTORY ${TWANG_RESOURCE_DIR}/ DESTINATION ${TWANG_INSTALL_GAMEDATADIR}
        COMPONENT game PATTERN fonts EXCLUDE)
install(FILES ${TWANG_DIST_DIR}/linux/${TWANG_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT game)
configure_file(${TWANG_DIST_DIR}/linux/${TWANG_APP_ID}.metainfo.xml.in
               ${TWANG_DIST_OUT}/${TWANG_APP_ID}.metainfo.xml @ONLY)
install(FILES ${TWANG_DIST_OUT}/${TWANG_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT game)

# The icon in every hicolor size, drawn by the art generator.
set(TWANG_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_custom_command(
  OUTPUT ${TWANG_ICON_DIR}/hicolor/256x256/apps/${TWANG_APP_ID}.png
  COMMAND twang_gen_art --icons ${TWANG_ICON_DIR} ${TWANG_APP_ID}
  DEPENDS twang_gen_art
  COMMENT "Drawing the desktop icon"
  VERBATIM)
add_custom_target(twang_icons ALL DEPENDS ${TWANG_ICON_DIR}/hicolor/256x256/apps/${TWANG_APP_ID}.png)
install(DIRECTORY ${TWANG_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons
        COMPONENT game)

twang_man_page(twang 6 "a two-dimensional archery duel" game)
twang_copyright(twang game)

# ---- the servers: program, unit, config file, man page. The unit and the config file name
# absolute folders, so they are written at install time for the prefix being installed to
# (cmake/service_files.cmake); a /usr install puts the config file in /etc/twang.
function(twang_server program component summary)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "set(TWANG_PROGRAM ${program})
set(TWANG_DIST_DIR \"${TWANG_DIST_DIR}\")
set(TWANG_DIST_OUT \"${TWANG_DIST_OUT}\")
set(TWANG_REL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(TWANG_REL_DATADIR \"${CMAKE_INSTALL_DATAROOTDIR}\")
set(TWANG_REL_UNITDIR \"${TWANG_INSTALL_UNITDIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/service_files.cmake\")"
          COMPONENT ${component})
  twang_man_page(${program} 8 "${summary}" ${component})
  twang_copyright(${program} ${component})
endfunction()

if(TARGET twang-web)
  twang_server(twang-web web "the web server of Twang: leaderboard, chat, version file")
  # The house adverts it serves as /ads/N.png.
  install(DIRECTORY ${TWANG_RESOURCE_DIR}/ui/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/twang-web/ads
          COMPONENT web FILES_MATCHING PATTERN "ad_*.png")
  # The avatar heads of the public ladder pages, as /heads/N.png.
  install(DIRECTORY ${TWANG_RESOURCE_DIR}/web/heads/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/twang-web/heads
          COMPONENT web FILES_MATCHING PATTERN "*.png")
endif()
if(TARGET twang-services)
  twang_server(twang-services services
               "the game services of Twang: sign-in, rooms and relay, saved games")
endif()

get_property(TWANG_MAN_PAGES GLOBAL PROPERTY TWANG_MAN_PAGES)
if(TWANG_MAN_PAGES)
  add_custom_target(twang_man_pages ALL DEPENDS ${TWANG_MAN_PAGES})
endif()

# Checks of the install (tools/install-checks), under the label "install". The relocated match
# needs the icons and man pages built, so it runs after the build as every test does.
if(TWANG_BUILD_TESTS)
  foreach(check relocated-match server-files desktop-entry metainfo units syscalls config-files)
    add_test(NAME install.${check}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/install-checks ${check} ${CMAKE_BINARY_DIR})
    set_tests_properties(install.${check} PROPERTIES LABELS install SKIP_RETURN_CODE 77)
  endforeach()
endif()
