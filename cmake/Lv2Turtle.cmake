cmake_minimum_required (VERSION 3.22)

# Completes the description the framework writes into the LV2 bundle's dsp.ttl, for what hosts
# show of the plug-in: the framework files every effect under the bare lv2:Plugin class (no
# category in a host's browser), gives the product name as its description and writes an empty
# mailbox when no company e-mail is set (which lv2info then shows as the file's own address).
# Runs after the framework's turtle dump; each change fails loudly when the framework's text
# around it changes, so a framework update cannot silently undo it.
if (NOT EXISTS "${TTL}")
    message (FATAL_ERROR "Lv2Turtle: ${TTL} not found")
endif()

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
