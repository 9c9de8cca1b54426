# The layers of the program, lowest first. A layer's files may include their own layer's
# headers and those of the layers below it, nothing above; common/ and data/ see QtCore only.
#
# Two things make a wrong-way include fail the build:
# - each layer's headers are reachable only through an include root of its own
#   (build/layers/<layer>/<layer> -> the source folder), given to the layer's library and,
#   through linking, to the layers above it; a lower layer simply cannot find them;
# - a check run before each layer is compiled refuses the includes that a path would still
#   find: "../" paths, and <QtWidgets/...>, <QtGui/...> or <QtPrintSupport/...> in common/ or data/.
set(QX_LAYERS common data toolkit windows app)

function(qx_layer_root target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# qx_layer(<target> <folder> SOURCES <files...> LINK <libraries...>)
function(qx_layer target folder)
  cmake_parse_arguments(L "" "" "SOURCES;LINK" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  qx_layer_root(${target} ${folder})
  target_link_libraries(${target} PUBLIC ${L_LINK})

  list(FIND QX_LAYERS ${folder} index)
  list(SUBLIST QX_LAYERS 0 ${index} below)
  list(APPEND below ${folder})
  string(REPLACE ";" "," allowed "${below}")
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  string(REPLACE ";" "," files_arg "${files}")
  set(stamp ${CMAKE_BINARY_DIR}/layers/${folder}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${folder} -DALLOWED=${allowed} -DFILES=${files_arg} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    COMMENT "Checking the includes of ${folder}/" VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()
