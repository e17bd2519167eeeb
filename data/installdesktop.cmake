# Install step: writes the menu entry with Exec naming the installed bin/horvik.
# Set by the install code before it: HORVIK_DESKTOP_ENTRY, HORVIK_BINDIR, HORVIK_DATADIR.
set(exec "${CMAKE_INSTALL_PREFIX}/${HORVIK_BINDIR}/horvik")
# Quoted as desktop entries ask: \ " ` $ take a backslash inside the quotes, then every
# backslash is doubled as in any string value, and % is written %%.
string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
file(READ "${HORVIK_DESKTOP_ENTRY}" entry)
string(REPLACE "\nExec=horvik\n" "\nExec=\"${exec}\"\n" entry "${entry}")
# The menu action that speaks the time hands --tell-time to the running clock.
string(REPLACE "\nExec=horvik --tell-time\n" "\nExec=\"${exec}\" --tell-time\n" entry "${entry}")
set(apps "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${HORVIK_DATADIR}/applications")
message(STATUS "Installing: ${apps}/horvik.desktop")
file(MAKE_DIRECTORY "${apps}")
file(WRITE "${apps}/horvik.desktop" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${apps}/horvik.desktop")
