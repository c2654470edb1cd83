# Run by the browser build once the page is linked (cmake -P): writes the web app manifest and the service worker
# into DIR beside index.html, index.js, index.wasm and the icons icon-<n>.png and icon.svg. The worker's version is
# a digest of every file it keeps, so that a build that changes any of them is a new worker.
#   -DDIR=build/web -DSOURCE=platform/web -DSIZES=16,32,...
string(REPLACE "," ";" SIZES "${SIZES}")
set(icons)
set(kept index.html index.js index.wasm clipmill.webmanifest)
foreach(size ${SIZES})
  list(APPEND icons "    {\"src\": \"icon-${size}.png\", \"sizes\": \"${size}x${size}\", \"type\": \"image/png\"}")
  list(APPEND kept icon-${size}.png)
endforeach()
list(APPEND icons "    {\"src\": \"icon.svg\", \"sizes\": \"any\", \"type\": \"image/svg+xml\"}")
list(APPEND kept icon.svg)
list(JOIN icons ",\n" CLIPMILL_WEB_ICONS)
configure_file(${SOURCE}/clipmill.webmanifest.in ${DIR}/clipmill.webmanifest @ONLY)

set(digests)
foreach(name ${kept})
  file(SHA256 ${DIR}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 CLIPMILL_WEB_VERSION)
list(TRANSFORM kept PREPEND "\"")
list(TRANSFORM kept APPEND "\"")
list(JOIN kept ", " CLIPMILL_WEB_KEPT)
configure_file(${SOURCE}/service-worker.js ${DIR}/service-worker.js @ONLY)
