# Writes the desktop entry at install time, naming the installed program by its
# absolute path: the menu then starts it also where the install folder is not on
# PATH. It runs at install time because `cmake --install --prefix` can choose
# another prefix than the one configured.
#
# Expects: QUORVEL_DESKTOP_TEMPLATE (the .desktop.in file), QUORVEL_DESKTOP_BINDIR
# and QUORVEL_DESKTOP_DATADIR (relative to the prefix, or absolute) and
# QUORVEL_DESKTOP_WORK (a build folder for the written entry).

if(IS_ABSOLUTE "${QUORVEL_DESKTOP_BINDIR}")
  set(program "${QUORVEL_DESKTOP_BINDIR}/quorvel")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${QUORVEL_DESKTOP_BINDIR}/quorvel")
endif()
if(IS_ABSOLUTE "${QUORVEL_DESKTOP_DATADIR}")
  set(applications "${QUORVEL_DESKTOP_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${QUORVEL_DESKTOP_DATADIR}/applications")
endif()

# TryExec is a string value: only the backslash is escaped.
string(REPLACE "\\" "\\\\" QUORVEL_TRY_EXEC "${program}")

# Exec is a command line: a path holding a reserved character is double-quoted,
# with ", `, $ and \ escaped inside the quotes; "%" is doubled everywhere. The
# string escaping of the value then doubles every backslash again.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" QUORVEL_EXEC "${exec}")

# One written entry per destination, so that installs into two places at once
# from one build do not write the same file.
string(SHA1 destination "$ENV{DESTDIR}${applications}")
set(written "${QUORVEL_DESKTOP_WORK}/desktop-entry-${destination}/com.tavistrand.Quorvel.desktop")
configure_file("${QUORVEL_DESKTOP_TEMPLATE}" "${written}" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${written}")
