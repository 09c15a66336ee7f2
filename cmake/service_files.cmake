# Runs at install time, for one server (TWANG_PROGRAM): writes its systemd unit and its config
# file for the prefix being installed to, then installs them. The config file goes to
# /etc/twang when the prefix is /usr (as a Debian package has it), else to PREFIX/etc/twang.
set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
if(prefix STREQUAL "/usr")
  set(etc "/etc/twang")
else()
  set(etc "${prefix}/etc/twang")
endif()
set(TWANG_BINDIR "${prefix}/${TWANG_REL_BINDIR}")
set(TWANG_ADS_DIR "${prefix}/${TWANG_REL_DATADIR}/twang-web/ads")
set(TWANG_HEADS_DIR "${prefix}/${TWANG_REL_DATADIR}/twang-web/heads")

# One folder per destination, so installs to two places at once do not share files.
string(MD5 key "$ENV{DESTDIR}|${prefix}")
set(out "${TWANG_DIST_OUT}/${TWANG_PROGRAM}-${key}")
configure_file("${TWANG_DIST_DIR}/systemd/${TWANG_PROGRAM}.service.in"
               "${out}/${TWANG_PROGRAM}.service" @ONLY)
configure_file("${TWANG_DIST_DIR}/etc/${TWANG_PROGRAM}.conf.in" "${out}/${TWANG_PROGRAM}.conf"
               @ONLY)
file(INSTALL DESTINATION "${prefix}/${TWANG_REL_UNITDIR}" TYPE FILE
     FILES "${out}/${TWANG_PROGRAM}.service")
# An operator's edited config file stays as it is; the new defaults are beside it.
if(EXISTS "$ENV{DESTDIR}${etc}/${TWANG_PROGRAM}.conf")
  message(STATUS "Keeping: $ENV{DESTDIR}${etc}/${TWANG_PROGRAM}.conf")
  file(INSTALL "${out}/${TWANG_PROGRAM}.conf" DESTINATION "${etc}" RENAME "${TWANG_PROGRAM}.conf.new")
else()
  file(INSTALL DESTINATION "${etc}" TYPE FILE FILES "${out}/${TWANG_PROGRAM}.conf")
endif()
