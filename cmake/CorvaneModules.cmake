# The program's modules (engine/programmodule.h): shared objects loaded from the modules folder
# beside the program, which hold what only some runs need.

# The modules folder's path from the program's folder, with its slash: the same in the build
# tree and installed.
file(RELATIVE_PATH CORVANE_MODULE_DIR_FROM_PROGRAM /root/${CMAKE_INSTALL_BINDIR} /root/${CORVANE_MODULE_DIR})
string(APPEND CORVANE_MODULE_DIR_FROM_PROGRAM /)

# corvane_add_module(NAME [OUTPUT_NAME FILE] SOURCES source... [LIBS library...]
#                    [EXPORTS symbol...]): the module FILE.so (NAME.so by default), exporting its
# entry points (the C functions named corvane_*) and the EXPORTS, nothing else of its code or of
# the static libraries it links.
function(corvane_add_module name)
    cmake_parse_arguments(PARSE_ARGV 1 module "" "OUTPUT_NAME" "SOURCES;LIBS;EXPORTS")
    add_library(${name} MODULE ${module_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${name} PRIVATE Qt6::Core ${module_LIBS})
    set(exported "corvane_*;")
    foreach(symbol IN LISTS module_EXPORTS)
        string(APPEND exported " ${symbol};")
    endforeach()
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(WRITE ${version_script} "{\n  global: ${exported}\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,-O1 -Wl,--version-script=${version_script})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${version_script})
    if(NOT CORVANE_FUZZ) # there the sanitizers' runtime is the fuzzer's, resolved when loaded
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    if(NOT module_OUTPUT_NAME)
        set(module_OUTPUT_NAME ${name})
    endif()
    set_target_properties(${name} PROPERTIES
        OUTPUT_NAME ${module_OUTPUT_NAME}
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CORVANE_MODULE_DIR})
    install(TARGETS ${name} LIBRARY DESTINATION ${CORVANE_MODULE_DIR})
endfunction()
