# `cmake --install BUILD --prefix P` is the installer on Linux: the program, the licence
# agreement, the icon set and a desktop entry named after the application's identifier, which
# is also its window class, so that docks show the entry's name and icon for its windows.
include(GNUInstallDirs)

install(TARGETS ${TALVERIN_PACKAGE_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The configuration's bundle licence file, beside the package's other documents.
install(FILES ${PROJECT_SOURCE_DIR}/EULA.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TALVERIN_PACKAGE_NAME})

# The configuration's bundle icons that a freedesktop icon theme takes, each under its size.
foreach(pair "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:128x128@2")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${TALVERIN_IDENTIFIER}.png)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/packaging/desktop-entry.in
               ${PROJECT_BINARY_DIR}/${TALVERIN_IDENTIFIER}.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${TALVERIN_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
