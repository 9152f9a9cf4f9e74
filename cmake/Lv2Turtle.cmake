cmake_minimum_required (VERSION 3.22)

# Completes the description the framework writes into the LV2 bundle's dsp.ttl, for what hosts
# show of the plug-in: the framework files every effect under the bare lv2:Plugin class (no
# category in a host's browser), gives the product name as its description and writes an empty
# mailbox when no company e-mail is set (which lv2info then shows as the file's own address).
# It also drops the one factory preset the framework lists in manifest.ttl (MANIFEST): Sorvane
# has a single program without a name, which hosts would offer as a nameless preset.
# Runs after the framework's turtle dump; each change fails loudly when the framework's text
# around it changes, so a framework update cannot silently undo it.
foreach (file IN ITEMS "${TTL}" "${MANIFEST}")
    if (NOT EXISTS "${file}")
        message (FATAL_ERROR "Lv2Turtle: ${file} not found")
    endif()
endforeach()

file (READ "${TTL}" turtle)

function (sorvane_replace_once from to)
    string (FIND "${turtle}" "${from}" at)

    if (at EQUAL -1)
        message (FATAL_ERROR "Lv2Turtle: expected text not found in ${TTL}: ${from}")
    endif()

    string (REPLACE "${from}" "${to}" replaced "${turtle}")
    set (turtle "${replaced}" PARENT_SCOPE)
endfunction()

if (NOT turtle MATCHES "lv2:EQPlugin")
    # The plug-in's own subject is the one that carries doap:name.
    sorvane_replace_once ("\ta lv2:Plugin ;\n\tdoap:name \"${NAME}\" ;\n"
                          "\ta lv2:Plugin , lv2:EQPlugin ;\n\tdoap:name \"${NAME}\" ;\n")
    sorvane_replace_once ("\tdoap:description \"${NAME}\" ;\n"
                          "\tdoap:description \"${DESCRIPTION}\" ;\n\trdfs:comment \"${DESCRIPTION}\" ;\n")
    sorvane_replace_once ("\t\tfoaf:mbox <> ;\n" "")
    file (WRITE "${TTL}" "${turtle}")
endif()

# The preset, exactly as the framework writes it for a program with an empty name. Once dropped,
# no preset is left; any other preset text means the framework changed and this needs a look.
file (READ "${MANIFEST}" manifest)
set (nameless "<${URI}:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <${URI}> ;\n\trdfs:label \"\" ;\n\tstate:state [ <${URI}:Program> \"0\"^^xsd:int ; ] .\n\n")
string (FIND "${manifest}" "${nameless}" at)
if (NOT at EQUAL -1)
    string (REPLACE "${nameless}" "" manifest "${manifest}")
    file (WRITE "${MANIFEST}" "${manifest}")
endif()
if (manifest MATCHES "pset:Preset ;")
    message (FATAL_ERROR "Lv2Turtle: ${MANIFEST} lists a preset in a form not expected; the framework's text changed")
endif()
