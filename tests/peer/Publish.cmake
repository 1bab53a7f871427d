# cmake -DSOURCE=<file> -DDEST=<file in the repository> -P Publish.cmake
# Copies one artifact into the fixture repository and writes its ".sha1" beside it (the bare
# lower-case hash, as Maven writes it), so resolvers that check sums find the right one.
file(COPY_FILE "${SOURCE}" "${DEST}" ONLY_IF_DIFFERENT)
file(SHA1 "${DEST}" sum)
file(WRITE "${DEST}.sha1" "${sum}")
