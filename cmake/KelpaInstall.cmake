# Installing and packaging. The program lives in a folder of its own, <libdir>/kelpa-dashboard,
# marked by .kelpa-install: the updater swaps only such a folder, whole. <bindir> gets the
# commands, <datadir> the desktop entry, the icons and the AppStream metainfo; `cpack -G DEB`
# in the build folder makes a Debian package of the same tree (scripts/package.sh builds one).
# `cmake --install` also writes uninstall.sh into the program's folder, which removes what
# that install put in the prefix; the package leaves removal to the package manager.
#
# Included before the targets (it sets the updater option); the install rules run once the
# directory's targets all exist.
include(GNUInstallDirs)

# Packaged builds leave updates to the package manager: no release feed, and the settings
# page says where updates come from instead of offering a check.
option(KELPA_UPDATER "Let the program update itself from the release feed (OFF for packaged builds)" ON)
if(KELPA_UPDATER)
  add_compile_definitions(KELPA_SELF_UPDATE=1)
else()
  add_compile_definitions(KELPA_SELF_UPDATE=0)
endif()

set(KELPA_APP_ID com.vorlane.kelpa-dashboard)
set(KELPA_APP_DIR "${CMAKE_INSTALL_LIBDIR}/kelpa-dashboard")

# A program with its debug information is some twenty times the size of one without (over
# 100 MB against 4 MB): `cmake --install` strips unless told otherwise; `--strip` is implied.
option(KELPA_INSTALL_STRIP "Strip the programs that cmake --install installs" ON)
# The Maintainer field of the Debian package.
set(KELPA_PACKAGE_CONTACT "KELPA Dashboard maintainers <kelpa-dashboard@vorlane.dev>"
  CACHE STRING "Name and e-mail address the Debian package names as its maintainer")

# kelpa_install_folders(<out> <folder>...): each folder relative to the prefix with every
# folder above it, the candidates for folders that an install makes.
function(kelpa_install_folders out)
  set(folders "")
  foreach(folder ${ARGN})
    while(folder AND NOT folder STREQUAL ".")
      list(APPEND folders ${folder})
      get_filename_component(folder ${folder} DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(kelpa_install_rules)
  if(NOT TARGET kelpa-dashboard)
    return()
  endif()
  set(icon_sizes 32 64 128 256)
  set(icon_folders "")
  foreach(size ${icon_sizes})
    list(APPEND icon_folders ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  kelpa_install_folders(KELPA_INSTALL_FOLDERS ${KELPA_APP_DIR} ${CMAKE_INSTALL_BINDIR}
    ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo ${icon_folders})
  set(KELPA_UNINSTALL_TEMPLATE ${CMAKE_SOURCE_DIR}/cmake/kelpa-uninstall.sh.in)
  set(uninstall_rules ${CMAKE_BINARY_DIR}/kelpa-uninstall.cmake)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/KelpaUninstall.cmake.in ${uninstall_rules} @ONLY)
  if(KELPA_INSTALL_STRIP)
    set(strip 1)
  else()
    set(strip 0)
  endif()
  install(CODE "
    if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
      set(CMAKE_INSTALL_DO_STRIP ${strip})
    endif()
    include(\"${uninstall_rules}\")
    kelpa_uninstall_note_folders()
  ")

  install(TARGETS kelpa-dashboard kelpa-invoke RUNTIME DESTINATION ${KELPA_APP_DIR})

  # The commands in <bindir> are relative links into the program's folder, so the tree can be
  # moved as a whole (DESTDIR, dpkg -x).
  file(RELATIVE_PATH to_app "/${CMAKE_INSTALL_BINDIR}" "/${KELPA_APP_DIR}")
  # The marker and the desktop entry name the launcher at the prefix the install runs with
  # (`cmake --install --prefix` may differ from the configured one).
  set(template ${CMAKE_SOURCE_DIR}/data/${KELPA_APP_ID}.desktop.in)
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(appdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELPA_APP_DIR}\")
    set(launcher \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kelpa-dashboard\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"${to_app}/kelpa-dashboard\" \"\${bindir}/kelpa-dashboard\" SYMBOLIC)
    file(CREATE_LINK \"${to_app}/kelpa-invoke\" \"\${bindir}/kelpa\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/kelpa-dashboard -> ${to_app}/kelpa-dashboard\")
    message(STATUS \"Installing: \${bindir}/kelpa -> ${to_app}/kelpa-invoke\")
    file(WRITE \"\${appdir}/.kelpa-install\"
      \"identifier=${KELPA_APP_ID}\\nversion=${PROJECT_VERSION}\\nlauncher=\${launcher}\\n\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bindir}/kelpa-dashboard\" \"\${bindir}/kelpa\"
      \"\${appdir}/.kelpa-install\")
    string(FIND \"\${launcher}\" \" \" space)
    if(space GREATER -1)
      set(KELPA_LAUNCHER_EXEC \"\\\"\${launcher}\\\"\")
    else()
      set(KELPA_LAUNCHER_EXEC \"\${launcher}\")
    endif()
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${KELPA_APP_ID}.desktop\")
    configure_file(\"${template}\" \"\${entry}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
    message(STATUS \"Installing: \${entry}\")
  ")

  # The icon theme's sizes, drawn by the same code as the window's own icon.
  add_executable(kelpa-write-icons ${CMAKE_SOURCE_DIR}/tools/write_icons.cc)
  target_link_libraries(kelpa-write-icons PRIVATE kelpa_app PkgConfig::cairo)
  set(icon_dir ${CMAKE_BINARY_DIR}/icons)
  set(icon_files)
  foreach(size ${icon_sizes})
    list(APPEND icon_files ${icon_dir}/icon-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND kelpa-write-icons ${icon_dir}
    DEPENDS kelpa-write-icons
    COMMENT "Drawing the application icons")
  add_custom_target(kelpa-icons ALL DEPENDS ${icon_files})
  foreach(size ${icon_sizes})
    install(FILES ${icon_dir}/icon-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${KELPA_APP_ID}.png)
  endforeach()

  configure_file(${CMAKE_SOURCE_DIR}/data/${KELPA_APP_ID}.metainfo.xml
    ${CMAKE_BINARY_DIR}/${KELPA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${KELPA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Last, and in a component of its own that the package leaves out.
  install(CODE "
    include(\"${uninstall_rules}\")
    kelpa_uninstall_write_script()
  " COMPONENT uninstall)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kelpa-dashboard)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR vorlane)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Projects with a planning folder and the AI coding sessions spent on them")
  set(CPACK_PACKAGE_CONTACT "${KELPA_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELPA_PACKAGE_CONTACT}")
  # Only the program's own files: not the uninstall component.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The updater opens these two when it first needs them, so dpkg-shlibdeps cannot see them; the
  # emoji font draws the ✅ and 🚧 that planning files use in milestone and phase names.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libarchive13, fonts-noto-color-emoji")
  # Without a session bus GLib starts one through dbus-launch, which dbus-x11 provides; the
  # tray item needs the bus.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-x11")
  set(CPACK_STRIP_FILES ON)
  include(CPack)

  if(KELPA_BUILD_TESTS)
    add_test(NAME install_tree
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/install_tree_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install_tree PROPERTIES TIMEOUT 600 LABELS package)
  endif()
endfunction()

cmake_language(DEFER CALL kelpa_install_rules)
