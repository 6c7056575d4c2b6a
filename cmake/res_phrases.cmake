# The phrase database "pwk.lng" beside the program, built from every data/phrases/*.tsv.
add_executable(pw_mklng tools/pw_mklng.cpp)
target_link_libraries(pw_mklng PRIVATE pellwick_lib)
target_compile_options(pw_mklng PRIVATE ${PW_WARNINGS})

file(GLOB PW_PHRASE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/phrases/*.tsv)
list(SORT PW_PHRASE_SOURCES)
set(PW_PHRASE_DATABASE ${CMAKE_BINARY_DIR}/pwk.lng)
add_custom_command(OUTPUT ${PW_PHRASE_DATABASE}
    COMMAND pw_mklng ${PW_PHRASE_DATABASE} ${PW_PHRASE_SOURCES}
    DEPENDS pw_mklng ${PW_PHRASE_SOURCES}
    COMMENT "Building the phrase database pwk.lng"
    VERBATIM)
add_custom_target(pw_phrases ALL DEPENDS ${PW_PHRASE_DATABASE})
# Tests depend on the program; with this they also find a current phrase database.
add_dependencies(pellwick pw_phrases)
