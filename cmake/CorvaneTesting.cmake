find_package(GTest REQUIRED)

# corvane_add_test(NAME SOURCES... LIBS...): one test executable, registered with CTest,
# run with the offscreen platform so that widget and font code needs no display.
# GUI tests pass their own main() (a QGuiApplication or QApplication must exist before
# QPainter draws text); the others link gtest_main.
function(corvane_add_test name)
    cmake_parse_arguments(ARG "OWN_MAIN;QTEST" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(ARG_QTEST)
        target_link_libraries(${name} PRIVATE Qt6::Test)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest)
        if(NOT ARG_OWN_MAIN)
            target_link_libraries(${name} PRIVATE GTest::gtest_main)
        endif()
    endif()
    target_compile_definitions(${name} PRIVATE CORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
        TIMEOUT 600)
endfunction()

find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(CLANG_FORMAT)
    add_test(NAME format_check COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DCLANG_FORMAT=${CLANG_FORMAT} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)
endif()

# clang-tidy on the product sources changed against main; CI's ./test.sh --tidy checks them all.
add_test(NAME tidy_check COMMAND ${PROJECT_SOURCE_DIR}/scripts/tidy-changed.sh ${CMAKE_BINARY_DIR})
set_tests_properties(tidy_check PROPERTIES TIMEOUT 900)

# corvane_add_user_test(NAME): the test NAME again, as the user nobody when the suite runs as root
# (tests/asuser.sh), for the cases that permission bits decide; skipped otherwise.
function(corvane_add_user_test name)
    add_test(NAME ${name}_asuser COMMAND ${PROJECT_SOURCE_DIR}/tests/asuser.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_asuser PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
        SKIP_RETURN_CODE 77
        TIMEOUT 600)
endfunction()
