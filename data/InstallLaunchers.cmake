# Run by `cmake --install`: the menu entry and the check service name the installed program, whose
# place only the install step knows (--prefix may differ from the configured prefix).
# Set by the caller: KOUSHIN_DATA_DIR (the templates), KOUSHIN_STAGING_DIR, KOUSHIN_BINDIR,
# KOUSHIN_DATADIR, KOUSHIN_UNITDIR (relative to the prefix; empty to follow the prefix),
# KOUSHIN_DESKTOP_ID (the menu entry's name, the AppStream id).

set(program "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_BINDIR}/koushin")
cmake_path(NORMAL_PATH program)
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")

# Desktop entries: the path inside double quotes, where " ` $ and \ take a backslash, which the
# string escape then doubles; % is written %%. TryExec takes the path as it is.
if(program STREQUAL "/usr/bin/koushin")
    set(KOUSHIN_DESKTOP_EXEC koushin)
    set(KOUSHIN_DESKTOP_TRYEXEC koushin)
else()
    string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
    string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(KOUSHIN_DESKTOP_EXEC "\"${quoted}\"")
    string(REPLACE "\\" "\\\\" KOUSHIN_DESKTOP_TRYEXEC "${program}")
endif()

# systemd: a quoted word, where \ and " take a backslash and % is %%. The program's own path takes
# no variables, so a $ in it stays as it is ($$ would be two).
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(quoted "\"${quoted}\"")
endif()
set(KOUSHIN_UNIT_EXEC "${quoted}")

# The settings file the program reads: in the user's configuration folder (%E) when it lies in a
# folder named bin, else beside it. A condition takes the path as it is but for specifiers.
cmake_path(GET program PARENT_PATH folder)
cmake_path(GET folder FILENAME folder_name)
if(folder_name STREQUAL "bin")
    set(KOUSHIN_UNIT_SETTINGS "%E/koushin/koushin.ini")
else()
    string(REPLACE "%" "%%" KOUSHIN_UNIT_SETTINGS "${folder}/koushin.ini")
endif()

# Where the user manager looks: /usr/lib/systemd/user for the system's packages, and
# $XDG_DATA_HOME/systemd/user or $XDG_DATA_DIRS/systemd/user (~/.local/share, /usr/local/share)
# for the rest.
if(NOT KOUSHIN_UNITDIR)
    if(prefix STREQUAL "/usr")
        set(KOUSHIN_UNITDIR lib/systemd/user)
    else()
        set(KOUSHIN_UNITDIR "${KOUSHIN_DATADIR}/systemd/user")
    endif()
endif()

configure_file("${KOUSHIN_DATA_DIR}/koushin.desktop.in" "${KOUSHIN_STAGING_DIR}/${KOUSHIN_DESKTOP_ID}.desktop" @ONLY)
configure_file("${KOUSHIN_DATA_DIR}/koushin-check.service.in" "${KOUSHIN_STAGING_DIR}/koushin-check.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_DATADIR}/applications" TYPE FILE
     FILES "${KOUSHIN_STAGING_DIR}/${KOUSHIN_DESKTOP_ID}.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOUSHIN_UNITDIR}" TYPE FILE
     FILES "${KOUSHIN_STAGING_DIR}/koushin-check.service" "${KOUSHIN_DATA_DIR}/koushin-check.timer")
