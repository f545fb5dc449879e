# Run at install time (install(CODE)): writes the desktop menu entry of the installed tessaly into
# <prefix>/share/applications, its Exec naming the program by its full path, quoted as the
# desktop entry format asks (inside the quotes '"', '`', '$' and '\' take a backslash; then the
# value's own escaping doubles every backslash). SOURCE is the entry's template, BINARY_DIR where
# the filled-in copy is written first.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(quoted "${prefix}/bin/tessaly")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(TESSALY_EXEC "\"${quoted}\"")
configure_file("${SOURCE}" "${BINARY_DIR}/tessaly.desktop" @ONLY)
file(INSTALL "${BINARY_DIR}/tessaly.desktop" DESTINATION "${prefix}/share/applications")
