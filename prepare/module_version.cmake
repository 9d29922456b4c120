# The version of the module's table (prepare/module.h), which a program and
# its module must agree on: the project's version and a fingerprint of the
# header's declarations, the first 12 hexadecimal digits of the SHA-256 of
# its text with the comments taken out, each run of white space made one
# space, and none kept beside a character that is no letter, digit or "_"
# (where it cannot part two words). A change of a member, of its type or
# name, of their order or of a status's value changes it; a comment, or a
# line broken or indented otherwise, does not. (The header has no "/*" or
# "//" inside a string.)
function(wzc_module_version header project_version out)
  file(READ "${header}" code)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
  string(REGEX REPLACE "//[^\n]*" " " code "${code}")
  string(REGEX REPLACE "[ \t\r\n]+" " " code "${code}")
  string(REGEX REPLACE " ?([^A-Za-z0-9_ ]) ?" "\\1" code "${code}")
  string(STRIP "${code}" code)
  string(SHA256 fingerprint "${code}")
  string(SUBSTRING ${fingerprint} 0 12 fingerprint)
  set(${out} "${project_version}+${fingerprint}" PARENT_SCOPE)
endfunction()
