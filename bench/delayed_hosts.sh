# Test hosts in network namespaces of their own, each behind a link delayed in both directions
# (sourced after lib.sh, not run). The kernel here has no netem, so the delay comes from VDE: in a
# "wire" namespace every host's veth sits on a bridge of its own with tap a<i>, which a vde_switch
# hub serves; a wirefilter passes frames between that hub and tap t<i> on the shared bridge, where
# the client's veth sits. wirefilter talks to both ends itself (never through dpipe, which damages
# frames). Addresses are static (IPv4 only, ARP and bridge entries fixed), there is no route out of
# the namespaces, and everything is torn down on any exit.
#
#   client 198.18.0.1 -- [net] -- t<i> ~ wirefilter ~ hub(a<i>) -- [b<i>] -- host<i> 198.18.(1 + i / 250).(i % 250 + 1)
#
# 198.18.0.0/15 is the range set aside for benchmarks; nothing outside these namespaces sees it.

net_prefix=koushin-rtt-$$
net_client=$net_prefix-client
net_wire=$net_prefix-wire
net_namespaces=() # every namespace made, for the clean-up
net_hosts=0
link_groups=() # process groups of the wirefilters (sh, sleep and wirefilter each)
switch_pids=()
client_mac=02:6b:00:00:00:01

host_ns() { echo "$net_prefix-h$1"; }
host_ip() { echo "198.18.$((1 + $1 / 250)).$(($1 % 250 + 1))"; }
host_mac() { printf '02:6b:00:01:%02x:%02x' $(($1 / 256)) $(($1 % 256)); }

# A command inside the client's or a host's namespace.
in_client=(ip netns exec "$net_client")
in_host() { local i=$1; shift; ip netns exec "$(host_ns "$i")" "$@"; }

net_namespace() { # NAME: a fresh namespace with loopback up and IPv6 off (no router or neighbour chatter)
    net_namespaces+=("$1")
    ip netns add "$1"
    ip -n "$1" link set lo up
    ip netns exec "$1" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 >/dev/null
}

# The client and COUNT hosts, wired but not yet delayed (links_delay starts the filters).
hosts_create() { # COUNT
    local count=$1 i
    [ "$count" -le 299 ] || die "at most 299 hosts"
    [ -c /dev/net/tun ] || die "no /dev/net/tun: the delayed links need tap devices"
    net_namespace "$net_wire"
    net_namespace "$net_client"
    {
        echo "link add net type bridge"
        echo "link set net up"
        echo "link add c type veth peer name eth0 netns $net_client"
        echo "link set c master net up"
    } | ip -n "$net_wire" -batch - || die "cannot make the client's link"
    ip -n "$net_client" link set eth0 address "$client_mac"
    ip -n "$net_client" addr add 198.18.0.1/16 dev eth0
    ip -n "$net_client" link set eth0 up
    bridge -n "$net_wire" fdb replace "$client_mac" dev c master static
    : >"$tmp/vde/client-neighbours"
    for i in $(seq 0 $((count - 1))); do
        local ns mac
        ns=$(host_ns "$i")
        mac=$(host_mac "$i")
        net_namespace "$ns"
        {
            echo "link add b$i type bridge"
            echo "link set b$i up"
            echo "link add h$i type veth peer name eth0 netns $ns"
            echo "link set h$i master b$i up"
            echo "tuntap add dev a$i mode tap"
            echo "tuntap add dev t$i mode tap"
            echo "link set a$i master b$i up"
            echo "link set t$i master net up"
        } | ip -n "$net_wire" -batch - || die "cannot make host $i's link"
        {
            echo "fdb replace $mac dev h$i master static"
            echo "fdb replace $client_mac dev a$i master static"
            echo "fdb replace $mac dev t$i master static"
        } | bridge -n "$net_wire" -batch - || die "cannot fix host $i's bridge entries"
        {
            echo "link set eth0 address $mac"
            echo "addr add $(host_ip "$i")/16 dev eth0"
            echo "link set eth0 up"
            echo "neigh replace 198.18.0.1 lladdr $client_mac dev eth0 nud permanent"
        } | ip -n "$ns" -batch - || die "cannot set up host $i"
        echo "neigh replace $(host_ip "$i") lladdr $mac dev eth0 nud permanent" >>"$tmp/vde/client-neighbours"
    done
    ip -n "$net_client" -batch "$tmp/vde/client-neighbours" || die "cannot fix the client's neighbour entries"
    for i in $(seq 0 $((count - 1))); do
        ip netns exec "$net_wire" vde_switch --daemon --hub --tap "a$i" --sock "$tmp/vde/s$i" \
            --pidfile "$tmp/vde/s$i.pid" </dev/null >"$tmp/vde/s$i.log" 2>&1 || die "vde_switch for host $i: $(cat "$tmp/vde/s$i.log")"
    done
    for i in $(seq 0 $((count - 1))); do
        local pid=
        for _ in $(seq 50); do
            pid=$(cat "$tmp/vde/s$i.pid" 2>/dev/null || true)
            [ -n "$pid" ] && break
            sleep 0.02
        done
        [ -n "$pid" ] || die "vde_switch for host $i wrote no pid"
        switch_pids+=("$pid")
    done
    net_hosts=$count
}

# (Re)starts every host's filter with MS+JITTER milliseconds each way, so the round trip is 2 x MS.
# wirefilter reads commands from its standard input and ends at its end: an endless sleep holds it.
links_delay() { # MS JITTER
    links_stop
    local i
    for i in $(seq 0 $((net_hosts - 1))); do
        rm -f "$tmp/vde/w$i.pgid"
        ip netns exec "$net_wire" setsid -f sh -c 'echo $$ >"$0"; sleep infinity | exec wirefilter -v "$1:tap://$2" -d "$3"' \
            "$tmp/vde/w$i.pgid" "$tmp/vde/s$i" "t$i" "$1+$2" </dev/null >"$tmp/vde/w$i.log" 2>&1
    done
    for i in $(seq 0 $((net_hosts - 1))); do
        local group=
        for _ in $(seq 50); do
            group=$(cat "$tmp/vde/w$i.pgid" 2>/dev/null || true)
            [ -n "$group" ] && break
            sleep 0.02
        done
        [ -n "$group" ] || die "the filter of host $i did not start: $(cat "$tmp/vde/w$i.log")"
        link_groups+=("$group")
    done
}

links_stop() {
    local group
    for group in "${link_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
    for group in "${link_groups[@]}"; do
        for _ in $(seq 50); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.02; done
        kill -KILL -- "-$group" 2>/dev/null || true
    done
    link_groups=()
}

# COUNT round trips from the client to every host, all hosts at once, each reply into
# $tmp/vde/ping<i>.txt; dies when a host does not answer.
links_ping() { # COUNT
    local i pids=()
    for i in $(seq 0 $((net_hosts - 1))); do
        "${in_client[@]}" ping -n -c "$1" -i 0.2 -W 2 "$(host_ip "$i")" >"$tmp/vde/ping$i.txt" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || die "host $i ($(host_ip "$i")) did not answer ping: $(tail -2 "$tmp/vde/ping$i.txt")"
    done
}

# The replies in ping's output FILEs, the first to each host left out (it may wait for a filter to
# wake): how many, and the least, median, 95th percentile and most round trip.
ping_stats() { # FILE...
    cat "$@" | sed -n '/icmp_seq=1 /d; s/.* time=\([0-9.]*\) ms$/\1/p' | sort -n |
        calc '{ v[NR] = $1 } END { if (!NR) { print "no replies"; exit }
                 p = int(NR * 0.95 + 0.5); if (p < 1) p = 1
                 printf "%d replies, min %.1f, median %.1f, p95 %.1f, max %.1f ms", NR, v[1], v[int((NR + 1) / 2)], v[p], v[NR] }'
}

# Everything above, on any exit: filters, switches, then whatever still runs inside a namespace of
# ours (only what this bench started can be there), then the namespaces and with them every link.
hosts_cleanup() {
    links_stop
    local pid ns
    for pid in "${switch_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for ns in "${net_namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null || true; done
    done
    for _ in $(seq 50); do
        local left=
        for ns in "${net_namespaces[@]}"; do
            [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] || { left=1; break; }
        done
        [ -n "$left" ] || break
        sleep 0.1
    done
    for ns in "${net_namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    done
    for ns in "${net_namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null || true; done
    net_namespaces=()
}
cleanup_hooks+=(hosts_cleanup)
mkdir -p "$tmp/vde"
