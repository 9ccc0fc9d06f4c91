#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the
# demo need. Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libssl-dev libc-ares-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 gir1.2-gst-plugins-bad-1.0
  gir1.2-nice-0.1
  sip-tester kamailio kamailio-tls-modules kamailio-presence-modules kamailio-sqlite-modules
  sqlite3 dnsmasq-base iproute2 openssl
  libosip2-dev libsofia-sip-ua-dev
  libnice-dev libsrtp2-dev coturn
  libopus-dev libspeexdsp-dev baresip-core baresip-ffmpeg linphone-cli zlib1g-dev
  libpulse-dev libasound2-dev libsndfile1-dev libmpg123-dev libmp3lame-dev
  pulseaudio pulseaudio-utils lame mpg123
  libvpx-dev libopenh264-dev libavcodec-dev libavutil-dev libyuv-dev libv4l-dev libjpeg-dev libpng-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
