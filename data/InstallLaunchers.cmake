# Run by `cmake --install`: the menu entry and the check service name the installed program, whose
# place only the install step knows (--prefix may differ from the configured prefix).
# Set by the caller: KOUSHIN_DATA_DIR (the templates), KOUSHIN_STAGING_DIR, KOUSHIN_BINDIR,
# KOUSHIN_DATADIR, KOUSHIN_UNITDIR (relative to the prefix).

set(program "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_BINDIR}/koushin")
cmake_path(NORMAL_PATH program)

# Desktop entries: the path inside double quotes, where " ` $ and \ take a backslash, which the
# string escape then doubles; % is written %%.
if(program STREQUAL "/usr/bin/koushin")
    set(KOUSHIN_DESKTOP_EXEC koushin)
else()
    string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
    string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(KOUSHIN_DESKTOP_EXEC "\"${quoted}\"")
endif()

# systemd: a quoted word, where \ and " take a backslash, % is %% and $ is $$.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "$" "$$" quoted "${quoted}")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(quoted "\"${quoted}\"")
endif()
set(KOUSHIN_UNIT_EXEC "${quoted}")

configure_file("${KOUSHIN_DATA_DIR}/koushin.desktop.in" "${KOUSHIN_STAGING_DIR}/koushin.desktop" @ONLY)
configure_file("${KOUSHIN_DATA_DIR}/koushin-check.service.in" "${KOUSHIN_STAGING_DIR}/koushin-check.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_DATADIR}/applications" TYPE FILE
     FILES "${KOUSHIN_STAGING_DIR}/koushin.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_UNITDIR}" TYPE FILE
     FILES "${KOUSHIN_STAGING_DIR}/koushin-check.service" "${KOUSHIN_DATA_DIR}/koushin-check.timer")
