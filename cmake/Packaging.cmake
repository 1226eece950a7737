# What the project installs, by component, and the Debian packages of them.
#
#   cmake --install build [--prefix DIR] [--component NAME]
#   cd build && cpack -G DEB       # one .deb per component, named below
#
# Components and their packages:
#   Runtime      tolvamex          the programs, their man pages, the example,
#                                  the README and docs/
#   Library      libtolvamex0      libtolvamex.so.0, for the programs built
#                                  against libtolvamex-dev
#   Development  libtolvamex-dev   the headers, the IPAMIR archive, the
#                                  libtolvamex.so link, the CMake package, the
#                                  pkg-config files
#   Python       python3-tolvamex  the Python module and its example
# The run-time file of the shared library is a package of its own, named
# after its soname, as Debian keeps every public shared library: neither the
# programs nor the Python module link it (they have the engines compiled
# in), so it is installed only for programs built against it, and a new
# soname can be installed beside the old one.
include(GNUInstallDirs)

# Where things go, relative to the prefix. The IPAMIR folder keeps the
# layout IPAMIR builds expect (libipamirtolvamex.a beside its LIBS and
# LINK); its archive is a link to the one in the library folder.
set(TOLVAMEX_INSTALL_IPAMIRDIR ${CMAKE_INSTALL_LIBDIR}/tolvamex)
set(TOLVAMEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tolvamex)
set(TOLVAMEX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# ubcsat is the solver's own helper, not a command of its own (and the
# name of another, well-known program): it goes to the solver's private
# folder.
set(TOLVAMEX_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/tolvamex)
# Debian's python3 looks here under the prefix /usr, which the packages use.
set(TOLVAMEX_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Where the Python module is installed, relative to the prefix")
set(TOLVAMEX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TOLVAMEX_DEB_DIR ${CMAKE_CURRENT_LIST_DIR}/deb)
set(TOLVAMEX_STAGE ${CMAKE_BINARY_DIR}/install-stage)

# The package names, by component; Python only with the module built.
set(TOLVAMEX_PACKAGE_Runtime tolvamex)
set(TOLVAMEX_PACKAGE_Library libtolvamex${PROJECT_VERSION_MAJOR})
set(TOLVAMEX_PACKAGE_Development libtolvamex-dev)
set(TOLVAMEX_PACKAGE_Python python3-tolvamex)
set(TOLVAMEX_COMPONENTS Runtime Library Development)
if(TOLVAMEX_PYTHON_BUILT)
  list(APPEND TOLVAMEX_COMPONENTS Python)
endif()

# Every package carries the copyright file and the changelog in its
# documentation folder. The changelog is the Debian one of the packages'
# versions: its newest entry must be this version.
file(STRINGS ${TOLVAMEX_DEB_DIR}/changelog TOLVAMEX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TOLVAMEX_CHANGELOG_TOP MATCHES "^tolvamex \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/deb/changelog begins '${TOLVAMEX_CHANGELOG_TOP}': "
                      "its first entry must be version ${PROJECT_VERSION}, the project's")
endif()
# Compressed in the build, as Debian installs them (gzip -9n): the man pages
# made from the programs' --help, the changelog, the README and the pages of
# docs/.
set(TOLVAMEX_GZIP_FILES)
function(tolvamex_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -P ${TOLVAMEX_CMAKE_DIR}/gzip_file.cmake
    DEPENDS ${input} ${TOLVAMEX_CMAKE_DIR}/gzip_file.cmake VERBATIM)
  set(TOLVAMEX_GZIP_FILES ${TOLVAMEX_GZIP_FILES} ${output} PARENT_SCOPE)
endfunction()
tolvamex_gzip(${TOLVAMEX_DEB_DIR}/changelog ${TOLVAMEX_STAGE}/changelog.gz)
tolvamex_gzip(${PROJECT_SOURCE_DIR}/README.md ${TOLVAMEX_STAGE}/README.md.gz)
file(GLOB TOLVAMEX_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(TOLVAMEX_DOC_PAGES_GZ)
file(MAKE_DIRECTORY ${TOLVAMEX_STAGE}/docs)
foreach(page IN LISTS TOLVAMEX_DOC_PAGES)
  get_filename_component(name ${page} NAME)
  tolvamex_gzip(${page} ${TOLVAMEX_STAGE}/docs/${name}.gz)
  list(APPEND TOLVAMEX_DOC_PAGES_GZ ${TOLVAMEX_STAGE}/docs/${name}.gz)
endforeach()
foreach(component IN LISTS TOLVAMEX_COMPONENTS)
  install(FILES ${TOLVAMEX_DEB_DIR}/copyright ${TOLVAMEX_STAGE}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOLVAMEX_PACKAGE_${component}}
          COMPONENT ${component})
endforeach()

# help2man (scripts/setup.sh package) makes the man pages; without it the
# build has none, and cpack refuses to make packages (CPackChecks.cmake).
# A sanitizer build, which makes no package to ship, makes none either.
find_program(TOLVAMEX_HELP2MAN help2man)
set(TOLVAMEX_MAN_PAGES)
if(TOLVAMEX_SANITIZE OR TOLVAMEX_TSAN)
  message(STATUS "a sanitizer build: no man pages, and no packages")
elseif(TOLVAMEX_HELP2MAN)
  foreach(program IN ITEMS tolvamex tolvamex-check tolvamex-opb)
    if(program STREQUAL "tolvamex")
      set(summary "exact solver for weighted partial MaxSAT")
    elseif(program STREQUAL "tolvamex-check")
      set(summary "check a MaxSAT solver's answer against its formula")
    else()
      set(summary "write the pseudo-Boolean translation of a MaxSAT formula that proofs refer to")
    endif()
    set(page ${TOLVAMEX_STAGE}/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${TOLVAMEX_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DNAME=${summary} -DVERSION=${PROJECT_VERSION}
              -DINCLUDE=${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m -DOUTPUT=${page}
              -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
      VERBATIM)
    list(APPEND TOLVAMEX_MAN_PAGES ${page})
  endforeach()
  install(FILES ${TOLVAMEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
else()
  message(STATUS "help2man not found: no man pages, and no packages (scripts/setup.sh package installs it)")
endif()
add_custom_target(tolvamex_install_files ALL DEPENDS ${TOLVAMEX_GZIP_FILES} ${TOLVAMEX_MAN_PAGES})

# ---- Runtime: package tolvamex ----
install(TARGETS tolvamex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# The checker of the solver's answers is as useful beside an installed solver
# as beside a built one.
install(TARGETS tolvamex-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# The formula that proofs of the solver's answers refer to, made apart from
# a run.
install(TARGETS tolvamex-opb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(TARGET ubcsat)
  install(TARGETS ubcsat RUNTIME DESTINATION ${TOLVAMEX_INSTALL_HELPERDIR} COMPONENT Runtime)
endif()
install(FILES ${TOLVAMEX_STAGE}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvamex
        COMPONENT Runtime)
# docs/ beside the README, as in the clone (its pages compressed, as Debian
# keeps documentation).
install(FILES ${TOLVAMEX_DOC_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvamex/docs
        COMPONENT Runtime)
# The pictures the pages show, as they are.
file(GLOB TOLVAMEX_DOC_IMAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${TOLVAMEX_DOC_IMAGES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvamex/docs
        COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/examples/small.wcnf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvamex/examples COMPONENT Runtime)

# ---- Library: package libtolvamex0 ----
# libtolvamex.so.0 and the file it links to; the libtolvamex.so link that
# the linker finds is Development's.
set_target_properties(tolvamex_shared PROPERTIES EXPORT_NAME tolvamex)
install(TARGETS tolvamex_shared EXPORT tolvamexTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library
        NAMELINK_COMPONENT Development)

# ---- Development: package libtolvamex-dev ----
install(FILES ${PROJECT_SOURCE_DIR}/include/tolvamex/solver.hpp ${PROJECT_SOURCE_DIR}/include/tolvamex/ipamir.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvamex COMPONENT Development)
set_target_properties(ipamirtolvamex PROPERTIES EXPORT_NAME ipamir)
install(TARGETS ipamirtolvamex EXPORT tolvamexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# The IPAMIR folder: LIBS names the libraries CaDiCaL, zlib and liblzma by
# the paths this build found, which are Debian's.
file(MAKE_DIRECTORY ${TOLVAMEX_STAGE}/ipamir)
file(CREATE_LINK ../libipamirtolvamex.a ${TOLVAMEX_STAGE}/ipamir/libipamirtolvamex.a SYMBOLIC)
install(FILES ${TOLVAMEX_STAGE}/ipamir/libipamirtolvamex.a
        ${CMAKE_BINARY_DIR}/ipamir/tolvamex/LIBS ${CMAKE_BINARY_DIR}/ipamir/tolvamex/LINK
        DESTINATION ${TOLVAMEX_INSTALL_IPAMIRDIR} COMPONENT Development)
install(EXPORT tolvamexTargets NAMESPACE tolvamex:: DESTINATION ${TOLVAMEX_INSTALL_CMAKEDIR}
        COMPONENT Development)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tolvamexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tolvamexConfig.cmake INSTALL_DESTINATION ${TOLVAMEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tolvamexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tolvamexConfig.cmake ${CMAKE_BINARY_DIR}/tolvamexConfigVersion.cmake
        DESTINATION ${TOLVAMEX_INSTALL_CMAKEDIR} COMPONENT Development)
# pkg-config: tolvamex (the shared library) and tolvamex-ipamir (the
# archive, with what it links). The prefix is the one of the install
# (cmake --install --prefix, cpack's /usr), known only then: the files are
# made at install time from templates that hold everything else.
get_filename_component(TOLVAMEX_CADICAL_DIR ${CADICAL_LIBRARY} DIRECTORY)
get_filename_component(TOLVAMEX_CADICAL_NAME ${CADICAL_LIBRARY} NAME_WE)
string(REGEX REPLACE "^lib" "" TOLVAMEX_CADICAL_NAME ${TOLVAMEX_CADICAL_NAME})
set(TOLVAMEX_PC_CADICAL "-L${TOLVAMEX_CADICAL_DIR} -l${TOLVAMEX_CADICAL_NAME}")
set(TOLVAMEX_PC_PREFIX "@TOLVAMEX_PC_PREFIX@")  # left for the install
foreach(pc IN ITEMS tolvamex tolvamex-ipamir)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${TOLVAMEX_STAGE}/pkgconfig-templates/${pc}.pc @ONLY)
  install(CODE "set(TOLVAMEX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${TOLVAMEX_STAGE}/pkgconfig-templates/${pc}.pc\" \"${TOLVAMEX_STAGE}/pkgconfig/${pc}.pc\" @ONLY)"
    COMPONENT Development)
  install(FILES ${TOLVAMEX_STAGE}/pkgconfig/${pc}.pc DESTINATION ${TOLVAMEX_INSTALL_PKGCONFIGDIR}
          COMPONENT Development)
endforeach()

# ---- Python: package python3-tolvamex ----
# An extension module is built for one Python version: the package depends
# on that one.
if(TOLVAMEX_PYTHON_BUILT)
  install(TARGETS tolvamex_python LIBRARY DESTINATION ${TOLVAMEX_INSTALL_PYTHONDIR}/tolvamex
          COMPONENT Python)
  list(TRANSFORM TOLVAMEX_PYTHON_FILES PREPEND ${PROJECT_SOURCE_DIR}/python/tolvamex/
       OUTPUT_VARIABLE TOLVAMEX_PYTHON_SOURCES)
  install(FILES ${TOLVAMEX_PYTHON_SOURCES}
          DESTINATION ${TOLVAMEX_INSTALL_PYTHONDIR}/tolvamex COMPONENT Python)
  # Not executable: an example to read and copy, run with python3.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/vertex_cover.py
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-tolvamex/examples COMPONENT Python)
  math(EXPR TOLVAMEX_PYTHON_NEXT_MINOR "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${TOLVAMEX_PYTHON_NEXT_MINOR})")
endif()

# ---- The Debian packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvamex)
set(CPACK_PACKAGE_VENDOR "TOLVAMEX developers")
set(CPACK_PACKAGE_CONTACT "TOLVAMEX developers <dev@tolvamex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SOURCE tolvamex)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with the prefix /usr (into cpack's folder through
# DESTDIR), so that the pkg-config files made then name /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TOLVAMEX_COMPONENTS})
# dpkg-shlibdeps (dpkg-dev) names the shared libraries' packages with the
# versions the files need; CaDiCaL is linked in (Debian ships only
# libcadical.a), so it is not among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtolvamex0 declares its library (the shlibs file), so that
# dpkg-shlibdeps finds the package of a program built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(TOLVAMEX_DESCRIPTION_COMMON "TOLVAMEX finds a truth assignment of a weighted partial MaxSAT formula that
minimises the total weight of the falsified clauses and proves that no
cheaper one exists: depth-first branch and bound with MaxSAT-inference
lower bounds, a core-guided engine on the SAT solver CaDiCaL, a learning
branch and bound, and a portfolio of them in threads.")
foreach(component IN LISTS TOLVAMEX_COMPONENTS)
  string(TOUPPER ${component} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${TOLVAMEX_PACKAGE_${component}})
  set(CPACK_DEBIAN_${C}_FILE_NAME DEB-DEFAULT)
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "exact solver for weighted partial MaxSAT
${TOLVAMEX_DESCRIPTION_COMMON}

This package holds the solver tolvamex, which reads DIMACS cnf and wcnf
files (classic or 2022 format, plain, gzip or xz) and prints the MaxSAT
Evaluation's answer lines, the checker tolvamex-check of such answers, and
tolvamex-opb, which writes the pseudo-Boolean translation of a formula (in
the OPB format the proof checker VeriPB reads) that proofs of its answers
refer to.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# ldconfig runs through dpkg's trigger, as Debian wants. (CPack also writes
# a postinst and a postrm that call it, which lintian only warns about.)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${TOLVAMEX_DEB_DIR}/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "exact solver for weighted partial MaxSAT - shared library
${TOLVAMEX_DESCRIPTION_COMMON}

This package holds the shared library libtolvamex.so.0: the C++ class
tolvamex::Solver and the IPAMIR functions, for programs built with
libtolvamex-dev.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# A program that links the archive links CaDiCaL, zlib and liblzma too, and
# the C++ run-time library (-lstdc++ of the CMake target and of
# tolvamex-ipamir.pc): its libstdc++.so is in the libstdc++ -dev package of
# the compiler's version, which g++ brings and gcc alone does not, so a
# program of C alone would not link without it. One that links
# libtolvamex.so needs the library of this very version.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" TOLVAMEX_GCC_MAJOR ${CMAKE_CXX_COMPILER_VERSION})
  set(TOLVAMEX_DEB_LIBSTDCXX_DEV "libstdc++-${TOLVAMEX_GCC_MAJOR}-dev")
else()
  # Another compiler on Debian links GCC's libstdc++ too; every version's
  # -dev package provides this name.
  set(TOLVAMEX_DEB_LIBSTDCXX_DEV "libstdc++-dev")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${TOLVAMEX_PACKAGE_Library} (= ${PROJECT_VERSION}), libcadical-dev, zlib1g-dev, liblzma-dev, ${TOLVAMEX_DEB_LIBSTDCXX_DEV}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "exact solver for weighted partial MaxSAT - development files
${TOLVAMEX_DESCRIPTION_COMMON}

This package holds what a C or C++ program needs to use the solver: the
headers tolvamex/solver.hpp (C++) and tolvamex/ipamir.h (IPAMIR, the
MaxSAT Evaluation's incremental interface), the link to the shared library,
the static IPAMIR archive, the CMake package (find_package(tolvamex)) and
the pkg-config files tolvamex and tolvamex-ipamir.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "exact solver for weighted partial MaxSAT - Python 3 module
${TOLVAMEX_DESCRIPTION_COMMON}

This package holds the Python 3 module tolvamex, with every engine compiled
in.")

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake)
# Read back by CPackChecks.cmake.
set(CPACK_TOLVAMEX_MAN_PAGES "${TOLVAMEX_MAN_PAGES}")
include(CPack)
