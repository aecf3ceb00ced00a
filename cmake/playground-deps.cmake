# What genv-playground and its tests are built with; GENV_PLAYGROUND_DEPS tells whether all
# of it is installed (scripts/setup playground installs it).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SQLITE IMPORTED_TARGET sqlite3)
pkg_check_modules(PNG IMPORTED_TARGET libpng)
pkg_check_modules(PQ IMPORTED_TARGET libpq)
find_package(nlohmann_json QUIET)
find_package(OpenSSL QUIET)
if(HTTPLIB_FOUND AND SQLITE_FOUND AND PQ_FOUND AND PNG_FOUND AND nlohmann_json_FOUND AND OpenSSL_FOUND)
  set(GENV_PLAYGROUND_DEPS ON)
else()
  set(GENV_PLAYGROUND_DEPS OFF)
endif()
