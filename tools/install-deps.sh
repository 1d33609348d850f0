#!/bin/sh
# Installs the Debian packages listed in tools/packages.txt that are not installed yet.
# Safe to run again: it does nothing when everything is present.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
list="$here/packages.txt"

wanted=$(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
# One query for the whole list: the installed ones come back as "name install ok installed".
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }')
installed=" $(echo $installed) "
missing=""
for pkg in $wanted; do
    case "$installed" in
        *" $pkg "*) ;;
        *) missing="$missing $pkg" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "install-deps: these packages are missing and this user cannot install them:$missing" >&2
        exit 1
    fi
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
