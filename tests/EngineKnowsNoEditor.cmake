# The engine knows no editor: no source of the engine's libraries includes a header of the editors'
# library (the widget kit, the frame, the graphs, any ui/ folder, an effect's editor). Run with
#   cmake -DSOURCE_DIR=<the project's src folder> -P EngineKnowsNoEditor.cmake
# The editors' sources are what lies in a ui/ folder, the plug-in's entry point, and the effect
# editors listed in effects/EditorSources.cmake; everything else is engine.

include("${SOURCE_DIR}/effects/EditorSources.cmake")
set(editor_files)
foreach(editor IN LISTS OVLIN_EFFECT_EDITOR_SOURCES)
    list(APPEND editor_files "${SOURCE_DIR}/${editor}")
    string(REGEX REPLACE "[.]cpp$" ".h" header "${SOURCE_DIR}/${editor}")
    list(APPEND editor_files "${header}")
endforeach()

file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(faults)
set(checked 0)
foreach(file IN LISTS sources)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
    if(relative MATCHES "^ui/(editor|graphs|look/kit)/" OR relative MATCHES "(^|/)ui/" OR relative MATCHES "^framework/entry/"
       OR relative MATCHES "^ui/RegisterEditors")
        continue()
    endif()
    list(FIND editor_files "${file}" is_editor)
    if(NOT is_editor EQUAL -1)
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        if(line MATCHES "[\"<](ui/look/kit/|ui/editor/|ui/graphs/|ui/RegisterEditors|[^\">]*/ui/|[^\">]*UI[.]h|[^\">]*Editor[.]h)")
            list(APPEND faults "${relative}: ${line}")
        endif()
    endforeach()
endforeach()
if(checked LESS 100)
    message(FATAL_ERROR "Only ${checked} engine sources found under ${SOURCE_DIR}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Engine sources include editors' headers (register a maker from the editors' side instead):\n  ${text}")
endif()
message(STATUS "${checked} engine sources include no editor header")
