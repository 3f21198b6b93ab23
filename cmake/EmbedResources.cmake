# Links data files into the program as byte arrays, so the program reads no file at run time.
#
# vantrel_embed_resources(TARGET <lib> OUTPUT <generated.cpp>
#     ENTRIES <kind> <id> <type> <file> [<kind> <id> <type> <file> ...])
#
# kind is BITMAP (id = number), STRING (id = number, file holds the text) or NAMED (id = name,
# type = resource type). Use "-" as type where it does not apply.
set(_VANTREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResourcesScript.cmake)

function(vantrel_embed_resources)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT" "ENTRIES" ${ARGN})
  set(files "")
  set(entries "")
  list(LENGTH ARG_ENTRIES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 4)
    math(EXPR i1 "${i} + 1")
    math(EXPR i2 "${i} + 2")
    math(EXPR i3 "${i} + 3")
    list(GET ARG_ENTRIES ${i} kind)
    list(GET ARG_ENTRIES ${i1} id)
    list(GET ARG_ENTRIES ${i2} type)
    list(GET ARG_ENTRIES ${i3} file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
    list(APPEND entries "${kind}|${id}|${type}|${file}")
  endforeach()
  string(REPLACE ";" "@" entries_arg "${entries}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} "-DENTRIES=${entries_arg}" -P ${_VANTREL_EMBED_SCRIPT}
    DEPENDS ${files} ${_VANTREL_EMBED_SCRIPT}
    COMMENT "Embedding linked resources"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${ARG_OUTPUT})
endfunction()
