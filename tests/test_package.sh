#!/usr/bin/env bash
# The Debian package as Debian builds it and as a user installs it, each in a fresh minimal
# Debian root of this machine's release:
#  - built from the checkout's files (source and binary, as a user, not root) in a root with
#    nothing but build-essential and what `apt-get build-dep` installs from debian/control, so a
#    missing Build-Depends fails; dh_auto_test must run the tests there;
#  - lintian on the .changes (source, .dsc, .deb, .buildinfo): no error, no warning;
#  - installed with apt into another fresh root: every library there, the installed program
#    started under an Xvfb in that root (CHECKER), debian/tests run there by autopkgtest, then
#    purged with none of its files left.
# Usage (as root): test_package.sh SOURCE_DIR WORK_DIR CHECKER
# The minimal root is built once with debootstrap and cached in /var/cache/epitrochoid-tests, with
# the packages apt downloads into it and the root for building (per debian/control); each root
# is a fresh copy, removed on every way out.
# Exit status 77: skipped.
set -euo pipefail
[ $# -eq 3 ] || { sed -n '11p' "$0" >&2; exit 2; }
source_dir=$1 work=$2 checker=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: entering a Debian root with chroot needs root (run scripts/test as root)"
    exit 77
fi
step() { echo "== ${SECONDS}s: $*"; }
rm -rf "$work"
mkdir -p "$work"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)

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

archives=$cache/$suite-archives   # the packages apt downloaded, kept for the next run
mkdir -p "$archives"

root=
# Removes the current root, whatever still runs in it first (by process id).
leave_root() {
    [ -n "$root" ] || return 0
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "${process#/proc/}" 2>/dev/null || true
        fi
    done
    if mountpoint -q "$root"; then
        umount -R "$root" 2>/dev/null || umount -R -l "$root"
    fi
    rmdir "$root"
    rm -f "$root.owner"
    root=
}
trap 'set +e; leave_root' EXIT
# The roots of a run that was killed outright (a test timeout sends SIGKILL) stay mounted: they go
# now, each after its owner, whose process id it names, has ended.
for owner in "${TMPDIR:-/var/tmp}"/epitrochoid-root.*.owner; do
    [ -f "$owner" ] && ! kill -0 "$(cat "$owner")" 2>/dev/null || continue
    root=${owner%.owner}
    step "removing $root, left by a run that was killed"
    leave_root
done
# A fresh root from a cached one (TARBALL), in memory: installing is quicker, and removing it is
# one unmount.
enter_fresh_root() {
    root=$(realpath "$(mktemp -d "${TMPDIR:-/var/tmp}/epitrochoid-root.XXXXXX")")
    echo $$ >"$root.owner"
    mount -t tmpfs -o mode=755 tmpfs "$root"
    tar -C "$root" -xf "$1"
    chmod 755 "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # The root goes after the run: dpkg need not sync every file it unpacks to disk.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    mount --bind "$archives" "$root/var/cache/apt/archives"
}
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# apt in the root, one run at a time: the roots of parallel runs share the downloaded packages.
# Its output goes to apt.log, shown when it fails.
apt_in_root() {
    echo "apt-get $*" >>"$work/apt.log"
    flock "$archives.lock" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 40 "$work/apt.log"; return 1; }
}

# The minimal root with build-essential and the Build-Depends, cached for the debian/control it
# was made from: later runs unpack it instead of installing the same packages again.
build_tarball=$cache/$suite-build-$(sha256sum "$source_dir/debian/control" | cut -c1-16).tar
step "a fresh root for building: build-essential and the Build-Depends of debian/control"
if [ -f "$build_tarball" ]; then
    enter_fresh_root "$build_tarball"
else
    enter_fresh_root "$tarball"
fi
tree=/build/epitrochoid-$version
"$source_dir/scripts/source-tree" "$root$tree"
apt_in_root update
apt_in_root install build-essential
apt_in_root build-dep "$tree"
if [ ! -f "$build_tarball" ]; then
    # Without the source, the mounts and the downloaded packages; a root of an older
    # debian/control goes.
    tar -C "$root" --one-file-system --exclude=./build -cf "$build_tarball.$$" .
    rm -f "$cache/$suite-build-"*.tar
    mv "$build_tarball.$$" "$build_tarball"
fi
step "dpkg-buildpackage -us -uc, as the user nobody (log: $work/build.log)"
chown -R 65534:65534 "$root/build"   # nobody:nogroup
if ! chroot "$root" setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/env -i HOME=/build \
    PATH=/usr/bin:/bin LANG=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    sh -c 'cd "$1" && dpkg-buildpackage -us -uc' sh "$tree" >"$work/build.log" 2>&1; then
    tail -n 100 "$work/build.log"
    exit 1
fi
# What dh_auto_test ran: ctest's summary must be there, every test passed.
sed -n '/^   dh_auto_test/,/^Total Test time/p' "$work/build.log"
grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$work/build.log" ||
    { echo "dh_auto_test ran no tests"; exit 1; }
for file in "$root/build/"*; do
    [ -f "$file" ] && cp "$file" "$work/"
done
leave_root
deb=$work/epitrochoid_${version}_$arch.deb
changes=$work/epitrochoid_${version}_$arch.changes
step "lintian $(basename "$changes")"
# Information and pedantic tags are shown too; errors and warnings fail.
lintian --fail-on error,warning --display-info --pedantic "$changes"

step "a fresh root for installing"
enter_fresh_root "$tarball"
step "apt-get install ./$(basename "$deb"), and nothing before it"
cp "$deb" "$root/tmp/"
apt_in_root update
# With what it recommends, as apt installs a package by default.
apt_in_root install --install-recommends "/tmp/$(basename "$deb")"
step "every library of the program and of Qt's X11 platform plugin is there"
linked=$(in_root sh -c 'ldd /usr/bin/epitrochoid /usr/lib/*/qt6/plugins/platforms/libqxcb.so')
if grep "not found" <<<"$linked"; then
    exit 1
fi
files=$(in_root dpkg-query -L epitrochoid)

step "the installed program under an Xvfb in the root"
apt_in_root install xvfb
EPITROCHOID_ROOT=$root "$checker"

step "autopkgtest: debian/tests on the installed package, in the root"
"$source_dir/scripts/source-tree" "$work/source"
if ! flock "$archives.lock" autopkgtest --output-dir "$work/autopkgtest" "$deb" "$work/source" -- chroot "$root" \
    >"$work/autopkgtest.log" 2>&1; then
    tail -n 60 "$work/autopkgtest.log"
    exit 1
fi
grep -E '^(ok|FAIL):' "$work/autopkgtest.log"
cat "$work/autopkgtest/summary"

step "apt-get purge epitrochoid"
apt_in_root purge epitrochoid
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
