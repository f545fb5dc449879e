# Run by `cmake --install`: writes the desktop menu entry of the installed tessaly,
# <prefix>/share/applications/velotra.desktop, whose Exec names the program where it was installed
# (a desktop finds the entry in ~/.local/share/applications, where the README has it copied).
set(program "${CMAKE_INSTALL_PREFIX}/bin/tessaly")
# Inside Exec's double quotes '"', '`', '$' and '\' take a backslash, and the value's own escaping
# doubles every backslash; '%' would start a field code.
string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
foreach(c "\"" "`" "$")
  string(REPLACE "${c}" "\\\\${c}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/velotra.desktop")
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=Velotra
Comment=Ускоритель спутникового Интернета: настройка, подключение и баланс
Exec=\"${quoted}\"
Terminal=false
Categories=Network;
")
