# Sourced by scripts/test.sh: sanitizer runs ignore the GL driver's own lifetime caches.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-gl.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
