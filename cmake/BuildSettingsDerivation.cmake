# Fixed derivation strings. Add one block per string:
#   set(VELTRA_X "value" CACHE STRING "what it is")
#   string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kX = \"${VELTRA_X}\";\n")
# Keep values free of double quotes and backslashes (the header embeds them
# verbatim); write binary values as hex and decode them in code.
set(VELTRA_DERIVATION_SETTINGS "")
