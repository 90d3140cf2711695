#!/usr/bin/env bash
# Installs every Debian package the build, tests, benchmarks and stand-in need,
# then the stand-in's npm packages. Idempotent: seconds when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # The compiler is clang 16: GCC 12 miscompiles co_await statements (docs/DEVELOPMENT.md,
  # "Compiler"). Its sanitizer runtime serves the documented ASan/UBSan run; llvm-16 gives
  # the llvm-symbolizer-16 that runtime looks for, without which its stacks are raw addresses.
  cmake ninja-build ccache clang-16 libclang-rt-16-dev llvm-16 pkg-config lld
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qttest qml6-module-qtmultimedia
  qml6-module-qtcore qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  # Pictures users pick (WebP, TIFF, ...) beyond the formats Qt reads itself.
  qt6-image-formats-plugins
  qcoro-qt6-dev qt6-websockets-dev libqt6sql6-sqlite libsqlite3-dev qtkeychain-qt6-dev
  qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n qt6-l10n-tools
  nlohmann-json3-dev libsimdjson-dev libssl-dev libopus0 libopus-dev libqrencode-dev libzxing-dev
  libbenchmark-dev dbus-daemon libmd4c-dev
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  fonts-inter fonts-material-design-icons-iconfont fonts-noto-color-emoji libfontconfig-dev
  qml6-module-qt5compat-graphicaleffects xvfb
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # Voice and video notes: codecs (AAC, H.264), PulseAudio, and the tools that make test clips.
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "[install-deps] installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The stand-in's node_modules: reinstall only when the lock file changed.
standin=tests/stand-in
stamp="$standin/node_modules/.lock-stamp"
if [ ! -f "$stamp" ] || ! cmp -s "$standin/package-lock.json" "$stamp"; then
  (cd "$standin" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$standin/package-lock.json" "$stamp"
fi
echo "[install-deps] ready"
