#!/usr/bin/env bash
# Installs what the JavaScript client's tests need and runs both sets with Node's test
# runner: the client against the real program, and the demo page in headless Chromium.
# Nothing is fetched at run time beyond Debian's packages and `npm ci` from the lock file.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)

extra=(
  chromium                      # the browser tests and the benchmark (playwright-core drives it)
)
command -v node >/dev/null || extra+=(nodejs)   # Node.js 18 or later runs the tests
command -v npm >/dev/null || extra+=(npm)       # npm ci installs playwright-core
"$root/scripts/setup.sh" "${extra[@]}"

# The program and the engines beside it, and the stand-ins of the engines the build has no
# real one of, as the tests copy them (mostly cache hits).
(cd "$root" && cmake --preset default >/dev/null &&
  cmake --build --preset default --target TallyReportSrv standin_engines)

npm ci --no-audit --no-fund
node --test test/client.test.js test/browser.test.js
