#!/usr/bin/env bash
# Installs the Debian package as a user would on a fresh Debian of this machine's release: builds it, checks it with
# lintian, installs it with apt into a minimal Debian root of the test's own (nothing else in it),
# starts the installed program under an Xvfb in that root and checks its first picture
# (CHECKER), then purges the package and checks that none of its files is left.
# Usage (as root): test_package.sh SOURCE_DIR WORK_DIR CHECKER
# The minimal root is built once with debootstrap and cached in /var/cache/epitrochoid-tests;
# each run unpacks a fresh copy and removes it on every way out. Exit status 77: skipped.
set -euo pipefail
[ $# -eq 3 ] || { sed -n '6p' "$0" >&2; exit 2; }
source_dir=$1 work=$2 checker=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: entering a Debian root with chroot needs root (run scripts/test as root)"
    exit 77
fi
step() { echo "== ${SECONDS}s: $*"; }

step "building the package"
rm -rf "$work"
deb=$("$source_dir/scripts/package" "$work" 2>"$work.log" | tail -n 1) || { cat "$work.log"; exit 1; }
[ -f "$deb" ] || { echo "scripts/package built no $deb"; exit 1; }
step "lintian $(basename "$deb")"
lintian --fail-on error,warning "$deb"

# The package depends on the libraries of the release it was built on: the root is of that release.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
cache=/var/cache/epitrochoid-tests
tarball=$cache/$suite-minbase.tar
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9   # one run builds the cache, the others wait for it
if [ ! -f "$tarball" ]; then
    step "building a minimal Debian $suite root (once; cached in $tarball)"
    sources=/etc/apt/sources.list.d/debian.sources
    mirror=$(awk '/^URIs:/ {print $2; exit}' "$sources" 2>/dev/null || true)
    base=$(mktemp -d "$cache/$suite.XXXXXX")
    chmod 755 "$base"   # a root directory as Debian has it, open to apt's own user
    if ! debootstrap --variant=minbase "$suite" "$base" ${mirror:+"$mirror"} >"$cache/debootstrap.log" 2>&1; then
        echo "debootstrap failed; see $cache/debootstrap.log"
        rm -rf --one-file-system "$base"
        exit 1
    fi
    # An installed Debian also has its updates and security updates: the machine's own
    # sources, when they are of the same release.
    if grep -q "^Suites:.*\b$suite\b" "$sources" 2>/dev/null; then
        cp "$sources" "$base/etc/apt/sources.list.d/"
        rm -f "$base/etc/apt/sources.list"
    fi
    tar -C "$base" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
    rm -rf --one-file-system "$base"
fi
flock -u 9

root=$(realpath "$(mktemp -d "${TMPDIR:-/var/tmp}/epitrochoid-root.XXXXXX")")
# In memory: installing is quicker, and removing the root is one unmount.
mount -t tmpfs -o mode=755 tmpfs "$root"
cleanup() {
    set +e
    # Whatever still runs in the root (the checker stops its own processes), by process id.
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "${process#/proc/}" 2>/dev/null
        fi
    done
    umount -R "$root" 2>/dev/null || umount -R -l "$root"
    rmdir "$root"
}
trap cleanup EXIT
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
step "unpacking a fresh root in $root"
tar -C "$root" -xf "$tarball"
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root goes after the run: dpkg need not sync every file it unpacks to disk.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

step "apt-get install ./$(basename "$deb"), and nothing before it"
cp "$deb" "$root/tmp/"
in_root apt-get update -q
in_root apt-get install -y -q "/tmp/$(basename "$deb")"
step "every library of the program and of Qt's X11 platform plugin is there"
linked=$(in_root sh -c 'ldd /usr/bin/epitrochoid /usr/lib/*/qt6/plugins/platforms/libqxcb.so')
if grep "not found" <<<"$linked"; then
    exit 1
fi
files=$(in_root dpkg-query -L epitrochoid)

step "the installed program under an Xvfb in the root"
in_root apt-get install -y -q --no-install-recommends xvfb
EPITROCHOID_ROOT=$root "$checker"

step "apt-get purge epitrochoid"
in_root apt-get purge -y -q epitrochoid
left=()
while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    if [ ! -e "$root$path" ] && [ ! -L "$root$path" ]; then
        continue
    fi
    # A directory stays while other packages still have files in it.
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    left+=("$path")
done <<<"$files"
# Nor does dpkg keep anything of it: no maintainer scripts, no file list, no conffiles.
for record in "$root"/var/lib/dpkg/info/epitrochoid.*; do
    if [ -e "$record" ]; then
        left+=("${record#"$root"}")
    fi
done
if [ ${#left[@]} -ne 0 ]; then
    echo "left behind by apt-get purge epitrochoid:"
    printf '  %s\n' "${left[@]}"
    exit 1
fi
step "done"
