# The values of this build. They are written into the program as Java-style properties
# resources (see src/shared/BuildInfo*), so a release changes them here and nowhere else.
set(VORN_VERSION "1.4.0-M2")
set(VORN_DEFAULT_JVM_VERSION "zulu:25")
set(VORN_BIN_PLATFORM "1")
set(VORN_COURSIER_JVM_INDEX_VERSION "0.0.5")
set(VORN_JLINE_NATIVE_VERSION "3.29.0")
set(VORN_COURSIER_VERSION "2.1.26")
set(VORN_DOC_URL "https://docs.example.invalid/vorn" CACHE STRING "Documentation web address")
set(VORN_PROJECT_URL "https://source.example.invalid/vorn" CACHE STRING "Project web address")
