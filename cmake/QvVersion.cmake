# The version resource of every deliverable, from the one version number of the
# build (project(... VERSION a.b.c.d) in the top CMakeLists.txt):
#
#   qv_version_resource(TARGET FILENAME DESCRIPTION)
#       Adds a VERSIONINFO resource to TARGET naming it FILENAME (its
#       OriginalFilename) with DESCRIPTION; an executable gets VFT_APP, a
#       library VFT_DLL. The program's identity reads its product name from
#       it; the log's header shows the numbers of the program, the engine and
#       the service.
#
# QV_VERSION_TEXT is the same number as the log writes it ("a.b.c.d").

set(QV_VERSION_TEXT "${PROJECT_VERSION}")

function(qv_version_resource target filename description)
  if(QV_NATIVE)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QV_RC_FILETYPE VFT_APP)
  else()
    set(QV_RC_FILETYPE VFT_DLL)
  endif()
  set(QV_RC_FILENAME "${filename}")
  set(QV_RC_DESCRIPTION "${description}")
  get_filename_component(QV_RC_INTERNAL "${filename}" NAME_WLE)
  string(REPLACE "." ", " QV_RC_VERSION_COMMAS "${PROJECT_VERSION}")
  set(out "${CMAKE_BINARY_DIR}/version/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Version.rc.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
