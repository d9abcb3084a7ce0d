# The clean Debian 12 root that tests/install/deb_test.sh installs the
# package into: how it is made, and the name of the cache that keeps it.
# deb_test.sh sources it, and so does the test of the cache keys
# (tests/cache_key_test.sh); both source scripts/common.sh first.

# makeroot FOLDER: a minimal Debian 12 in FOLDER, from the mirror $mirror;
# its log in $work/debootstrap.
makeroot()
{
    chmod 755 "$1" && # the root folder of a system
        debootstrap --variant=minbase bookworm "$1" "$mirror" >"$work/debootstrap" 2>&1
}

# rootcache CACHE: the folder in CACHE that keeps the root, keyed by its
# recipe: the mirror, debootstrap's version and makeroot as bash reads it.
rootcache()
{
    echo "$1/debian12-$(recipekey "$mirror" "$(dpkg-query -W -f='${Version}' debootstrap)" \
        "$(declare -f makeroot)")"
}
