# Settings shared by every target of the project.
add_library(tresoline_common INTERFACE)
target_compile_features(tresoline_common INTERFACE cxx_std_20)
target_compile_options(tresoline_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(tresoline_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_CONTEXTLESS_CONNECT)

if(TRESOLINE_SANITIZE)
  target_compile_options(tresoline_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tresoline_common INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz build instruments everything for libFuzzer's coverage; only its targets link
# libFuzzer itself (tests/fuzz).
if(TRESOLINE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "TRESOLINE_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++): no fuzz targets")
elseif(TRESOLINE_FUZZ)
  target_compile_options(tresoline_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tresoline_common INTERFACE -fsanitize=address,undefined)
endif()
