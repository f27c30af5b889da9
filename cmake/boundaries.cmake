# The module graph as the sky_module lines above declare it, written for the include check,
# which `make test` runs: a file that includes a header of a module its target does not
# declare fails it, naming the file, the include and the rule.
# app/ (the executable and the registry of everything) uses the whole game and its tools.
set_property(GLOBAL APPEND PROPERTY SKY_MODULE_GRAPH "module skylane app game platform game_tools")
# Written once the whole tree is read, so the test binaries' lines (tests/CMakeLists.txt) are in.
function(sky_write_module_graph)
  get_property(graph GLOBAL PROPERTY SKY_MODULE_GRAPH)
  list(JOIN graph "\n" graph)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/module_graph.txt" CONTENT "${graph}\n")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL sky_write_module_graph)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ModuleBoundaries.IncludesKeepTheDeclaredGraph
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/check_includes.py"
                 "${CMAKE_BINARY_DIR}/module_graph.txt" "${CMAKE_SOURCE_DIR}")
# the check itself, on a small tree with one include across a boundary
add_test(NAME ModuleBoundaries.CheckNamesTheFileTheIncludeAndTheRule
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/check_includes_test.py")
