# The program's modules (engine/programmodule.h): shared objects loaded from the modules folder
# beside the program, which hold what only some runs need.

# The modules folder's path from the program's folder, with its slash: the same in the build
# tree and installed.
file(RELATIVE_PATH CORVANE_MODULE_DIR_FROM_PROGRAM /root/${CMAKE_INSTALL_BINDIR} /root/${CORVANE_MODULE_DIR})
string(APPEND CORVANE_MODULE_DIR_FROM_PROGRAM /)

# corvane_add_module(NAME [OUTPUT_NAME FILE] SOURCES source... [LIBS library...]): the module
# FILE.so (NAME.so by default), exporting only what its code marks visible; the static
# libraries it links keep their symbols to themselves.
function(corvane_add_module name)
    cmake_parse_arguments(PARSE_ARGV 1 module "" "OUTPUT_NAME" "SOURCES;LIBS")
    add_library(${name} MODULE ${module_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${name} PRIVATE Qt6::Core ${module_LIBS})
    target_link_options(${name} PRIVATE -Wl,-O1 -Wl,--exclude-libs,ALL)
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
