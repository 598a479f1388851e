# Corrects the LV2 bundle's Turtle files after JUCE's juce_lv2_helper has written them, so that the
# bundle passes a check against the LV2 schemas (sord_validate). Run with
#   cmake -DBUNDLE=<folder of the .lv2 bundle> -DPLUGIN_URI=<the plug-in's URI> -P FixLv2Metadata.cmake
#
# Every change only adds a statement or removes one that names a term in the wrong role, so hosts
# read the same plug-in, ports, presets and UI as before:
# - the plug-in is also typed doap:Project, the domain of the doap:maintainer and doap:release the
#   generator gives it;
# - ui:noUserResize is a feature, not extension data: it leaves the UI's lv2:extensionData (the
#   generator lists it there whether or not the editor resizes; the UI still answers for it);
# - opts:interface is extension data, not a feature: it leaves the UI's lv2:optionalFeature (it
#   stays in its lv2:extensionData);
# - the property that the presets' states use to name a program gets a definition with a label;
# - the maintainer loses the empty foaf:mbox <> the generator writes when no company e-mail is set
#   (an empty IRI names the bundle's own file, not a mailbox).
# Running the script again changes nothing.

if(NOT BUNDLE OR NOT PLUGIN_URI)
    message(FATAL_ERROR "FixLv2Metadata.cmake needs BUNDLE and PLUGIN_URI")
endif()

# Replaces `from` by `to` in `file` (written through a temporary file and a rename).
function(ovlin_replace_in file from to)
    if(NOT EXISTS "${file}")
        return()
    endif()
    file(READ "${file}" text)
    string(REPLACE "${from}" "${to}" fixed "${text}")
    if(NOT fixed STREQUAL text)
        file(WRITE "${file}.tmp" "${fixed}")
        file(RENAME "${file}.tmp" "${file}")
    endif()
endfunction()

# dsp.ttl: the plug-in's own node starts with its UI link and its type.
set(dsp "${BUNDLE}/dsp.ttl")
if(EXISTS "${dsp}")
    file(READ "${dsp}" text)
    string(FIND "${text}" "\ta lv2:Plugin, doap:Project ;" typed)
    if(typed EQUAL -1)
        string(REPLACE "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin ;"
                       "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin, doap:Project ;" fixed "${text}")
        if(fixed STREQUAL text)
            string(REPLACE "<${PLUGIN_URI}>\n\ta lv2:Plugin ;" "<${PLUGIN_URI}>\n\ta lv2:Plugin, doap:Project ;" fixed "${text}")
        endif()
        if(NOT fixed STREQUAL text)
            file(WRITE "${dsp}.tmp" "${fixed}")
            file(RENAME "${dsp}.tmp" "${dsp}")
        endif()
    endif()
endif()

# dsp.ttl: no mailbox without an address.
ovlin_replace_in("${dsp}" "\t\tfoaf:mbox <> ;\n" "")

# ui.ttl: the two misplaced terms.
ovlin_replace_in("${BUNDLE}/ui.ttl"
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
ovlin_replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")

# manifest.ttl: the definition of the presets' program property, once.
set(manifest "${BUNDLE}/manifest.ttl")
if(EXISTS "${manifest}")
    file(READ "${manifest}" text)
    set(property "<${PLUGIN_URI}:Program>")
    string(FIND "${text}" "${property}\n\ta rdf:Property ;" defined)
    string(FIND "${text}" "${property} \"" used)
    if(defined EQUAL -1 AND NOT used EQUAL -1)
        string(FIND "${text}" "@prefix rdf:" hasRdf)
        if(hasRdf EQUAL -1)
            set(text "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n${text}")
        endif()
        string(APPEND text
            "${property}\n"
            "\ta rdf:Property ;\n"
            "\trdfs:label \"Program\" ;\n"
            "\trdfs:comment \"The index of the plug-in's program that a preset recalls.\" ;\n"
            "\trdfs:range xsd:int .\n")
        file(WRITE "${manifest}.tmp" "${text}")
        file(RENAME "${manifest}.tmp" "${manifest}")
    endif()
endif()
