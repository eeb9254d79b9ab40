# cmake --install BUILD --prefix P: the package's and the platform's
# libraries in P/lib (GNUInstallDirs' LIBDIR), where each finds the others
# by its "$ORIGIN" run path; the tools in P/bin, finding them by a run path
# relative to their own folder; the resource module beside the libraries;
# the machine's default Windows folder in P/lib/vor/windows with the
# print-interface module; the main job's printer folder in P/lib/vor/printer,
# its libraries links to those of P/lib; the built-in document's photo in P/share/vor/document;
# the published headers of libvordm and libvornet in P/include/vor, with a
# pkg-config file each.  Every path inside the tree is relative, so the
# tree can be moved as a whole.
# The library folder and the data folder seen from the tools' folder, for
# the tools that find what they load relative to their own file.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_BINDIR}
           OUTPUT_VARIABLE VOR_BIN_TO_LIB)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_DATADIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_BINDIR}
           OUTPUT_VARIABLE VOR_BIN_TO_DATA)

function(vor_install_package)
  set(lib ${CMAKE_INSTALL_LIBDIR})
  # The platform's libraries that no platform family holds: loaded by
  # their file names from the folder of the library that asks for them.
  foreach(t advapi32 ws2_32 wsock32 iphlpapi inetmib1 vorstat vorengres vorspoolwriter vordevcom)
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${t} LIBRARY DESTINATION ${lib})
  endforeach()
  foreach(t vor-gfxplay vor-addprinter vor-uihost vor-jobview vor-lmprint vor-printdemo vor-demo vor-photogen dddgen
            krsbuild)
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${VOR_BIN_TO_LIB}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/vorres.krs DESTINATION ${lib})
  # The machine's default Windows folder beside the libraries (platform/
  # sysinfo), with the system's print-interface module in its system folder
  # and its Japanese language resources under MUI/Fallback/0411.
  get_property(printui_windows GLOBAL PROPERTY VOR_PRINTUI_WINDOWS)
  install(FILES ${printui_windows}/system32/printui.dll DESTINATION ${lib}/vor/windows/system32)
  install(FILES ${printui_windows}/MUI/Fallback/0411/printui.dll.mui DESTINATION ${lib}/vor/windows/MUI/Fallback/0411)
  install(FILES ${VOR_DOCUMENT_DIR}/photo.jpg DESTINATION ${CMAKE_INSTALL_DATADIR}/vor/document)

  # The printer folder: the model's data files and string module, and
  # links named as the model names the libraries.
  set(printer ${CMAKE_BINARY_DIR}/tools/gfxplay/printer)
  install(FILES ${printer}/VC5200.DDD ${printer}/VC5200L.DDD ${printer}/vc5200.krs DESTINATION ${lib}/vor/printer)
  set(links "libvorgfx.so=$<TARGET_FILE_NAME:vorgfx>" "libvordm.so=$<TARGET_FILE_NAME:vordm>"
      "libvorui.so=$<TARGET_FILE_NAME:vorui>" "vorrastzd.so=$<TARGET_FILE_NAME:vorrast>"
      "vorrastIS.so=$<TARGET_FILE_NAME:vorspoolwriter>" "vorengres.so=$<TARGET_FILE_NAME:vorengres>"
      "vortincol.so=$<TARGET_FILE_NAME:tincol>" "vordevcom.so=$<TARGET_FILE_NAME:vordevcom>"
      "libvornet.so=$<TARGET_FILE_NAME:vornet>" "vorres.krs=vorres.krs")
  get_property(platform GLOBAL PROPERTY VOR_PLATFORM_LIBRARIES)
  foreach(t IN LISTS platform)
    list(APPEND links "$<TARGET_FILE_NAME:${t}>=$<TARGET_FILE_NAME:${t}>")
  endforeach()
  install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${lib}/vor/printer\")
    foreach(pair ${links})
      string(REPLACE \"=\" \";\" pair \"\${pair}\")
      list(GET pair 0 name)
      list(GET pair 1 target)
      file(REMOVE \"\${folder}/\${name}\")
      file(CREATE_LINK \"../../\${target}\" \"\${folder}/\${name}\" SYMBOLIC)
    endforeach()")

  install(FILES ${CMAKE_SOURCE_DIR}/dm/DMA_Access.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vor/dm)
  install(FILES ${CMAKE_SOURCE_DIR}/net/psw/PSWApi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vor/net/psw)
  # ${pcfiledir} is the folder the file is read from, so the file holds in
  # a moved tree.
  set(pc_up ..)
  string(REPLACE "/" ";" parts ${lib})
  foreach(p IN LISTS parts)
    string(APPEND pc_up /..)
  endforeach()
  foreach(entry "vordm;value access to the driver settings of device modes"
                "vornet;network discovery and status of printers over SNMP")
    list(GET entry 0 pc_lib)
    list(GET entry 1 pc_description)
    set(pc_name lib${pc_lib})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/install/vor.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc_lib}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc_lib}.pc DESTINATION ${lib}/pkgconfig)
  endforeach()

  # Installs into a temporary prefix, moves it, builds and runs a C program
  # against each pkg-config file, and prints the main job's document from
  # the moved tree.  The sanitized libraries need the sanitizer's run time
  # in the program, which an outside program lacks.
  if(NOT VOR_SANITIZE)
    add_test(NAME install_test COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/install/install_test.sh
             ${CMAKE_BINARY_DIR} ${CMAKE_C_COMPILER} ${CMAKE_SOURCE_DIR}/cmake/install)
    set_tests_properties(install_test PROPERTIES TIMEOUT 600)
    vor_test_environment(install_test)
  endif()
endfunction()
