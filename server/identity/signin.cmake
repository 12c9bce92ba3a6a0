# Browser sign-in: attempts, one-time links and pages, Discord and single sign-on.
# Included from this folder's CMakeLists.txt.
add_library(vs_signin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/attempts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jwt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkce.cpp
  ${CMAKE_CURRENT_LIST_DIR}/providers/discord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/providers/discord_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/providers/sso.cpp
)
# Settings come from whichever variant the program links.
target_include_directories(vs_signin PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vs_signin PUBLIC vl_common OpenSSL::Crypto CURL::libcurl nlohmann_json::nlohmann_json)

add_executable(vs_signin_test
  ${CMAKE_CURRENT_LIST_DIR}/attempts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jwt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
)
target_link_libraries(vs_signin_test PRIVATE vs_signin vl_settings_test GTest::gtest_main)
gtest_discover_tests(vs_signin_test DISCOVERY_MODE PRE_TEST)
