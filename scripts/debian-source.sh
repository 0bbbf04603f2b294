# Sourced: debian_source WORK SOURCE VERSION TREE fetches Debian's source package SOURCE at
# VERSION and unpacks it, with Debian's patches applied, into TREE. apt runs on a private list
# of the system's Debian sources as deb-src, with its own lists and cache under WORK/apt: the
# machine's apt set-up stays as it is. apt checks the files against the signed index.
# With a fifth argument --or-newer, a version the archive no longer has (a security update
# replaced it) gives way to the newest one it has. The version fetched is left in
# WORK/SOURCE.version.
debian_source() {
  local work="$1" source="$2" version="$3" tree="$4" newer="${5:-}"
  local apt="$work/apt"
  if [ ! -f "$apt/updated" ]; then
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb[[:space:]]\(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list > "$apt/sources.list"
    else
      : > "$apt/sources.list"
    fi
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      if [ -e "$f" ] && grep -q 'debian\.org' "$f"; then
        sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt/parts/$(basename "$f")"
      fi
    done
  fi
  local aptsrc=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
  if [ ! -f "$apt/updated" ]; then
    apt-get "${aptsrc[@]}" update -qq && touch "$apt/updated"
  fi
  local download="$work/src-$source"
  rm -rf "$download" "$tree"
  mkdir -p "$download"
  local want="$source=$version"
  if [ "$newer" = --or-newer ] && ! apt-cache "${aptsrc[@]}" showsrc "$source" 2>/dev/null | grep -qx "Version: $version"; then
    want="$source"
    echo "Debian no longer has $source $version; using its newest source" >&2
  fi
  (cd "$download" && apt-get "${aptsrc[@]}" source -qq --download-only "$want" \
    && dpkg-source -x ./*.dsc "$tree") > "$work/$source-source.log" 2>&1 \
    || { cat "$work/$source-source.log" >&2; echo "cannot fetch Debian's source package $want" >&2; return 1; }
  sed -n 's/^Version: //p' "$download"/*.dsc > "$work/$source.version"
  rm -rf "$download"
}
