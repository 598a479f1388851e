# Checks the built LV2 bundle's Turtle files against the LV2 schemas, as a host developer's
# validator would: every statement must use its terms in the roles the schemas define. Run with
#   cmake -DVALIDATOR=<sord_validate> -DBUNDLE=<the .lv2 folder> -DSCHEMAS=<folder of LV2 spec bundles> -P ...
# The schemas come with Debian's lv2-dev (they define doap, foaf, rdfs and owl terms too).
#
# Only the bundles that describe the LV2 vocabulary take part: the same folder holds whatever
# other makers' plug-ins the machine has installed, and their mistakes are not ours to report.
# A vocabulary bundle says what it is in its manifest (an lv2:Specification or an owl:Ontology).

file(GLOB manifests "${SCHEMAS}/*.lv2/manifest.ttl")
set(schema_files)
foreach(manifest IN LISTS manifests)
    file(READ "${manifest}" text)
    if(text MATCHES "lv2:Specification|owl:Ontology")
        get_filename_component(dir "${manifest}" DIRECTORY)
        file(GLOB ttl "${dir}/*.ttl")
        list(APPEND schema_files ${ttl})
    endif()
endforeach()
file(GLOB bundle_files "${BUNDLE}/*.ttl")
list(LENGTH schema_files schema_count)
if(schema_count LESS 10 OR NOT EXISTS "${SCHEMAS}/schemas.lv2")
    message(FATAL_ERROR "The LV2 schemas are missing from ${SCHEMAS} (install lv2-dev)")
endif()
if(NOT bundle_files)
    message(FATAL_ERROR "No Turtle files in ${BUNDLE}")
endif()

execute_process(COMMAND "${VALIDATOR}" ${schema_files} ${bundle_files}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR err MATCHES "error:")
    message(FATAL_ERROR "The bundle fails the schema check:\n${out}${err}")
endif()
message(STATUS "Schema check passed: ${err}")
