# What the build makes of the product's name (set once at the top of CMakeLists.txt); the
# fuzzers' project, configured on its own, reads the name from there and uses the same rules.

# The name goes into C++ string literals, the pages' HTML and the installer's file name as it
# is: letters, digits, blanks, dots and hyphens need no escaping in any of them.
function(check_product_name name)
  if(NOT name MATCHES "^[A-Za-z0-9]([A-Za-z0-9 .-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "the product name must be ASCII letters, digits, blanks, dots and "
                        "hyphens, starting and ending with a letter or digit; got '${name}'")
  endif()
endfunction()

# The Windows installers on the download page are named <name>_<version>_x64-setup.exe with
# the name's blanks as hyphens: the part before the version.
function(installer_name_prefix name out)
  check_product_name("${name}")
  string(REPLACE " " "-" prefix "${name}")
  set(${out} "${prefix}_" PARENT_SCOPE)
endfunction()
