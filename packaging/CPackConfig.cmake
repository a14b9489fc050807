# `make package` turns the release build into a .deb. The dependencies name the runtime packages of the
# libraries the build links, the QML modules the interface imports, and ffmpeg, which Camloom runs.
set(CPACK_PACKAGE_NAME camloom)
set(CPACK_PACKAGE_VENDOR "Camloom")
set(CPACK_PACKAGE_CONTACT "Camloom maintainers <maintainers@camloom.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Multi-camera desktop viewer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6network6 (>= 6.4), libqt6qml6 (>= 6.4), \
libqt6quick6 (>= 6.4), libqt6quickcontrols2-6 (>= 6.4), libqt6svg6 (>= 6.4), qt6-qpa-plugins, \
qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-layouts, \
qml6-module-qtquick-dialogs, libqcoro6core0 (>= 0.8), libqcoro6network0 (>= 0.8), libcpp-httplib0.11, \
libqrcodegencpp1, ffmpeg")
include(CPack)
