# The module graph as the sky_module lines above declare it, written for the include check,
# which `make test` runs: a file that includes a header of a module its target does not
# declare fails it, naming the file, the include and the rule.
get_property(graph GLOBAL PROPERTY SKY_MODULE_GRAPH)
list(JOIN graph "\n" graph)
file(WRITE "${CMAKE_BINARY_DIR}/module_graph.txt" "${graph}\n")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ModuleBoundaries.IncludesKeepTheDeclaredGraph
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/check_includes.py"
                 "${CMAKE_BINARY_DIR}/module_graph.txt" "${CMAKE_SOURCE_DIR}")
# the check itself, on a small tree with one include across a boundary
add_test(NAME ModuleBoundaries.CheckNamesTheFileTheIncludeAndTheRule
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/check_includes_test.py")
