# Debian packages with CPack, one per install component: twang (the game and its resources),
# twang-web and twang-services (each server with its unit and config file). The dependencies
# come from the programs' shared libraries (dpkg-shlibdeps). Build them with
#   cmake --build --preset release --target package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twang)
set(CPACK_PACKAGE_VENDOR "The Twang developers")
set(CPACK_PACKAGE_CONTACT "The Twang developers <twang@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL https://twang.example.org/)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with DESTDIR, so the install-time rules see the real prefix (/usr) and put
# the config files in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENTS_ALL game)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME twang)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The text is drawn with the system's DejaVu Sans.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS fonts-dejavu-core)
# The libraries the game opens on first use (cmake/lazy_link.cmake) are no NEEDED entries, so
# the shared-library scan misses them.
get_property(lazy_packages GLOBAL PROPERTY TWANG_LAZY_PACKAGES)
if(lazy_packages)
  list(REMOVE_DUPLICATES lazy_packages)
  list(JOIN lazy_packages ", " lazy_depends)
  string(APPEND CPACK_DEBIAN_GAME_PACKAGE_DEPENDS ", ${lazy_depends}")
endif()
set(CPACK_COMPONENT_GAME_DISPLAY_NAME "Twang")
set(CPACK_COMPONENT_GAME_DESCRIPTION
    "two-dimensional archery duel\nTwo archers stand on platforms on either side of the screen; drag away from\nyour opponent to draw the bow and let go to shoot. Play the ladder bot or\nonline opponents, with a leaderboard, a global chat and a shop of avatars\nand bows. English and Russian.")

# Maintainer scripts and conffiles of a server package, written into the build folder.
function(twang_server_package program component section description)
  if(NOT TARGET ${program})
    return()
  endif()
  string(TOUPPER ${component} c)
  set(TWANG_PROGRAM ${program})
  set(dir ${CMAKE_BINARY_DIR}/dist/debian/${program})
  foreach(script postinst prerm postrm)
    configure_file(${TWANG_DIST_DIR}/debian/${script}.in ${dir}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${dir}/conffiles "/etc/twang/${program}.conf\n")
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${program} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA
      ${dir}/conffiles ${dir}/postinst ${dir}/prerm ${dir}/postrm PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DISPLAY_NAME ${program} PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${description}" PARENT_SCOPE)
endfunction()

twang_server_package(twang-web web net
    "web server of the Twang archery duel\nServes the game's leaderboard, global chat, version file and house adverts\nover HTTP, keeping players and chat in SQLite. Runs as the systemd service\ntwang-web; its settings are in /etc/twang/twang-web.conf.")
twang_server_package(twang-services services net
    "game services of the Twang archery duel\nSign-in, real-time rooms and relay, quick match and invitations, saved\ngames and event counters over ENet/UDP, kept in SQLite. Runs as the systemd\nservice twang-services; its settings are in /etc/twang/twang-services.conf.")

include(CPack)
