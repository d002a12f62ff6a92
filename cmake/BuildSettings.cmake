# Build-time settings: keys and identifiers compiled into the program and
# handed only to the library that needs them; never logged, never sent with
# telemetry. Each is a cache variable with a default for builds of this
# project (set your own with -D<name>=<value>), checked here. README.md,
# "Build settings", lists them.

# pivora_setting(<name> <default> <length or 0> <regex> <what it must be>)
function(pivora_setting name default length pattern description)
  set(${name} "${default}" CACHE STRING "${description}")
  set(_value "${${name}}")
  string(LENGTH "${_value}" _length)
  if((NOT length EQUAL 0 AND NOT _length EQUAL length) OR NOT _value MATCHES "${pattern}")
    message(FATAL_ERROR "${name} must be ${description}")
  endif()
endfunction()

string(REPEAT "[0-9a-fA-F]" 4 _hex4)
set(_uuid "^${_hex4}${_hex4}-${_hex4}-${_hex4}-${_hex4}-${_hex4}${_hex4}${_hex4}$")

pivora_setting(PIVORA_LUMET_APP_KEY "PVM8K3QX7R2N5T9W" 16 "^[A-Z0-9]+$"
  "the telemetry SDK's app key: 16 upper-case letters and digits")
pivora_setting(PIVORA_ILVENT_APP_KEY "QD4W7NZ2HV9KC6RT" 16 "^[A-Z0-9]+$"
  "the device-id SDK's app key: 16 upper-case letters and digits")
pivora_setting(PIVORA_CRASH_APP_ID "e3b7c41f90" 10 "^[0-9a-f]+$"
  "the crash service's application id: 10 lower-case hexadecimal digits")
pivora_setting(PIVORA_CRASH_APP_KEY "b6f2d8e4-51a9-4c37-8e0d-93a47c15f2b8" 36 "${_uuid}"
  "the crash service's application key: a UUID in its 36-character text form")
pivora_setting(PIVORA_PACKAGE_ID "com.pivora.vmhost" 0 "^[a-z]+[.][a-z]+[.][a-z]+$"
  "the product's package id: three dot-separated lower-case words (reverse-domain)")
