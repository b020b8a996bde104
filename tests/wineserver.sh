#!/bin/sh
# The wine server of the tests' prefixes, always persistent. Whoever starts it (the loader starts
# one by itself when none runs for the prefix), it stays until it is told to stop, so that every
# later process start is warm. Debian's own wineserver scripts start it with -p0 instead: gone
# as soon as the last process ends, and two seconds for the next start.
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32; do
  if [ -x "$server" ]; then
    exec "$server" -p "$@"
  fi
done
echo "wineserver.sh: no wine server installed" >&2
exit 1
