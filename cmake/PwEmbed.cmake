# pw_embed_file(<input> <symbol> [ZLIB]): compiles <input>'s bytes into pellwick_lib as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
function(pw_embed_file input symbol)
    cmake_parse_arguments(PE "ZLIB" "" "" ${ARGN})
    get_filename_component(abs "${input}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    set(out "${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp")
    set(flag "")
    if(PE_ZLIB)
        set(flag "--zlib")
    endif()
    add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/embedded"
        COMMAND pw_embed "${abs}" "${out}" ${symbol} ${flag}
        DEPENDS pw_embed "${abs}"
        COMMENT "Embedding ${input}")
    target_sources(pellwick_lib PRIVATE "${out}")
endfunction()
