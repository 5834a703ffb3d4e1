# hestavar_share_pch()
# With HESTAVAR_PCH on, every target that compiles with hestavar_options and Qt
# reads the Qt headers it uses most from a precompiled header instead of parsing
# them again in each of its sources. There are two: Qt Core, Network and Xml
# classes for all, and with the Widgets the screen uses for the targets that link
# Qt Widgets (the Gui headers redefine qApp, so a core program must not see
# them). Only the modules' own headers go in: their contents do not depend on a
# target's QT_*_LIB definitions, so one header serves libraries, programs and
# tests alike; Qt Test's headers do depend on them and stay out. Loading the
# header costs a compile about 0.2 s, more than an empty source takes, so the
# mostly empty mocs_compilation.cpp go without it. CMake adds -Winvalid-pch, so
# a header the compiler cannot use is a warning, and with HESTAVAR_WERROR an
# error, rather than a silently slow build.
#
# Call it last, once every target is defined.
set(HESTAVAR_PCH_CORE <QAbstractItemModel> <QBitArray> <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QDomDocument> <QDomElement>
  <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QJsonDocument> <QJsonObject> <QList> <QLocale> <QMap> <QMetaEnum> <QMutex>
  <QObject> <QPoint> <QProcess> <QRect> <QRegularExpression> <QSet> <QString> <QStringList> <QTcpServer> <QTcpSocket>
  <QTemporaryDir> <QThread> <QTimer> <QUrl> <QUuid> <QVariant> <QVector>)
set(HESTAVAR_PCH_WIDGETS <QColor> <QGridLayout> <QHBoxLayout> <QIcon> <QImage> <QLabel> <QMessageBox> <QPainter> <QPixmap>
  <QPushButton> <QRegion> <QSizePolicy> <QStackedWidget> <QTabWidget> <QVBoxLayout> <QVector4D> <QWidget>)

function(hestavar_share_pch)
  if(CMAKE_VERSION VERSION_LESS 3.18)
    message(FATAL_ERROR "HESTAVAR_PCH needs CMake 3.18 or later")
  endif()
  hestavar_pch_owner(hestavar_pch_core MODULES Core Network Xml HEADERS ${HESTAVAR_PCH_CORE})
  hestavar_pch_owner(hestavar_pch_widgets MODULES Core Network Xml Gui Widgets
    HEADERS ${HESTAVAR_PCH_CORE} ${HESTAVAR_PCH_WIDGETS})
  hestavar_pch_users(users ${PROJECT_SOURCE_DIR})
  foreach(target ${users})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    hestavar_passes_on(widgets "^Qt5::Widgets$" "${libraries}")
    if(widgets)
      target_precompile_headers(${target} REUSE_FROM hestavar_pch_widgets)
    else()
      target_precompile_headers(${target} REUSE_FROM hestavar_pch_core)
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

# An object library that only makes the precompiled header of HEADERS, from
# the Qt MODULES.
function(hestavar_pch_owner name)
  cmake_parse_arguments(ARG "" "" "MODULES;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "// Holds a shared precompiled header (cmake/HestavarPch.cmake).\n")
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  # Qt's include folders and -fPIC, but not its QT_*_LIB definitions: a target
  # must define every macro the header was made with.
  target_link_libraries(${name} PRIVATE hestavar_options)
  target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:Qt5::Core,INTERFACE_COMPILE_OPTIONS>)
  foreach(module ${ARG_MODULES})
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt5::${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# The targets below `dir` that compile with hestavar_options and Qt (whose
# usage requirements bring -fPIC, which the headers are made with).
function(hestavar_pch_users out dir)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^hestavar_pch_")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if("hestavar_options" IN_LIST libraries)
      hestavar_passes_on(qt "^Qt5::" "${libraries}")
      if(qt)
        list(APPEND found ${target})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    hestavar_pch_users(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether `libraries`, or what our own libraries among them pass on to their
# users, hold a library whose name matches `pattern`.
function(hestavar_passes_on out pattern libraries)
  foreach(library ${libraries})
    if(library MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      get_target_property(passed ${library} INTERFACE_LINK_LIBRARIES)
      if(NOT imported AND passed)
        hestavar_passes_on(found "${pattern}" "${passed}")
        if(found)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
