#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the render tool need (Debian 12).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config ccache lld \
    juce-modules-source libgtest-dev \
    fonts-dejavu-core fontconfig-config fonts-lato \
    xvfb xauth libxtst-dev lilv-utils sox sordi lv2-dev \
    lsp-plugins-lv2 \
    libcpp-httplib-dev
