# Build settings shared with peers of the library. They become compile definitions of the logic.
set(QUILLET_SETTING_DEFINITIONS)

# The fixed tail of every statistics report checksum: MD5(app key + machine id + sequence id +
# this text). It must equal the statistics server's suffix, or the server rejects every report.
# 11 printable ASCII characters; space, '"' and '\' are not accepted here.
set(QUILLET_STATS_CHECKSUM_SUFFIX "Qu1ll3tStat" CACHE STRING
    "Statistics report checksum suffix (11 printable ASCII characters, equal to the statistics server's)")
string(LENGTH "${QUILLET_STATS_CHECKSUM_SUFFIX}" _quillet_suffix_length)
if(NOT _quillet_suffix_length EQUAL 11 OR QUILLET_STATS_CHECKSUM_SUFFIX MATCHES "[^!-~]"
   OR QUILLET_STATS_CHECKSUM_SUFFIX MATCHES "[\"\\]")
  message(FATAL_ERROR "QUILLET_STATS_CHECKSUM_SUFFIX must be 11 printable ASCII characters without space, '\"' or '\\'")
endif()
list(APPEND QUILLET_SETTING_DEFINITIONS QUILLET_STATS_CHECKSUM_SUFFIX="${QUILLET_STATS_CHECKSUM_SUFFIX}")

# The one-byte key every byte of a form post (PostData) is combined with. It must equal the
# receiving server's key, or the server reads scrambled bytes. Decimal or 0x hexadecimal, 0 to 255.
set(QUILLET_FORM_POST_KEY "0x5A" CACHE STRING
    "Form post key (one byte, decimal or 0x hexadecimal; equal to the receiving server's)")
if(NOT QUILLET_FORM_POST_KEY MATCHES "^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
  message(FATAL_ERROR "QUILLET_FORM_POST_KEY must be a number from 0 to 255")
endif()
math(EXPR _quillet_form_key "${QUILLET_FORM_POST_KEY}")
if(_quillet_form_key GREATER 255)
  message(FATAL_ERROR "QUILLET_FORM_POST_KEY must be a number from 0 to 255")
endif()
list(APPEND QUILLET_SETTING_DEFINITIONS QUILLET_FORM_POST_KEY=${_quillet_form_key})

# The host's text: ON builds for ANSI installers (stack texts in the system code page, counted in
# bytes), converted at the stack's edge; the logic stays UTF-16.
option(QUILLET_ANSI "Build for ANSI installers (x86-ansi)" OFF)
if(QUILLET_ANSI)
  list(APPEND QUILLET_SETTING_DEFINITIONS QUILLET_ANSI)
endif()
