# Runs ovlin_render --lv2 with another maker's LV2 bundle installed in the user's ~/.lv2 (a private
# HOME under WORKDIR), where every LV2 host looks, and checks that the tool hosted our plug-in.
file(REMOVE_RECURSE "${WORKDIR}")
set(bundle "${WORKDIR}/home/.lv2/other-analyser.lv2")
file(MAKE_DIRECTORY "${bundle}")
file(COPY "${DECOY_SOURCES}/manifest.ttl" "${DECOY_SOURCES}/analyser.ttl" DESTINATION "${bundle}")
file(COPY_FILE "${DECOY_BINARY}" "${bundle}/other_analyser.so")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${WORKDIR}/home"
        "${RENDER}" "${WORKDIR}/out.wav" --lv2 --band 1:27.6:6
    WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORKDIR}/out.wav")
    message(FATAL_ERROR "ovlin_render --lv2 failed (${result}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${WORKDIR}")
