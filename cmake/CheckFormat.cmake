# Run by the format_check test: every C++ source of the project must already be formatted.
file(GLOB_RECURSE sources
    ${SOURCE_DIR}/common/*.[ch]* ${SOURCE_DIR}/engine/*.[ch]* ${SOURCE_DIR}/filelist/*.[ch]*
    ${SOURCE_DIR}/batch/*.[ch]* ${SOURCE_DIR}/settings/*.[ch]* ${SOURCE_DIR}/cli/*.[ch]*
    ${SOURCE_DIR}/app/*.[ch]* ${SOURCE_DIR}/tests/*.[ch]* ${SOURCE_DIR}/bench/*.[ch]*
    ${SOURCE_DIR}/fuzz/*.[ch]*)
list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Some sources are not formatted: run clang-format -i on the files above.")
endif()
