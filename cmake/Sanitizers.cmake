# Compiler warnings and sanitizer flags shared by every target of the project.

set(LUMIVANE_WARNINGS -Wall -Wextra)
if(LUMIVANE_WERROR)
    list(APPEND LUMIVANE_WARNINGS -Werror)
endif()

if(LUMIVANE_SANITIZE AND LUMIVANE_TSAN)
    message(FATAL_ERROR "LUMIVANE_SANITIZE and LUMIVANE_TSAN cannot be combined")
endif()

set(LUMIVANE_SAN_FLAGS "")
if(LUMIVANE_SANITIZE)
    set(LUMIVANE_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                           -fno-omit-frame-pointer)
elseif(LUMIVANE_TSAN)
    set(LUMIVANE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

if(LUMIVANE_FUZZ)
    # Libraries get coverage instrumentation; the fuzz executables add the driver.
    list(APPEND LUMIVANE_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined
         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()

if(LUMIVANE_SAN_FLAGS)
    add_compile_options(${LUMIVANE_SAN_FLAGS})
    add_link_options(${LUMIVANE_SAN_FLAGS})
endif()
