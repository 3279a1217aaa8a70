#!/bin/sh
# How a batch of jobs spreads over the cores: natively, not pinned, 200 jobs
# whose stand-in tool spends about 50 ms of processor time each, sent by
# `quarnelle-submit -j 2` to quarnelle-server with --sessions 1 and with
# --sessions 2 (and --sessions N with -j N on a machine of N > 2 cores), and
# the same jobs sent through ssh to this machine by `xargs -P 2`, the way such
# a batch is run without a server. Beside them, a floor: the stand-in run by
# `xargs -P 2` on files laid out beforehand, with no transport at all.
#
#   bench/parallel.sh [--runs N] [--jobs N] [--busy MS] [--no-ssh] [--tree DIR]
#
#   --runs N    measurements of each kind; the median counts (default 3)
#   --jobs N    jobs in a batch (default 200)
#   --busy MS   processor time the stand-in spends on each job (default 50)
#   --no-ssh    leave the ssh yardstick out
#   --tree DIR  take the programs from this build tree (made with
#               QUARNELLE_BUILD_BENCH=ON) as they are, without building
#
# It builds quarnelle-server, quarnelle-submit and the stand-in in the release
# tree bench/run.sh uses ($QUARNELLE_BUILD_DIR, default build/, tree
# bench-release), unless --tree names one. Everything else lives in a scratch folder that is removed
# at the end: the server's settings and work folders, the CIFs and results,
# and an sshd of its own on a free loopback port, with its own keys. When
# sshd is missing and this runs as root, openssh-server is installed without
# its service being started. Prints a Markdown table; the exit status is 0
# when every job of every batch came back right, goals met or not.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
tree="$build/bench-release"

runs=3
jobs=200
busy=50
with_ssh=yes
built=no
while [ $# -gt 0 ]; do
    case $1 in
    --runs | --jobs | --busy)
        [ $# -ge 2 ] || { echo "parallel.sh: $1 needs a number" >&2; exit 2; }
        case $2 in '' | *[!0-9]*) echo "parallel.sh: $1 takes a number, not \"$2\"" >&2; exit 2 ;; esac
        [ "$2" -ge 1 ] || { echo "parallel.sh: $1 must be at least 1" >&2; exit 2; }
        # The stand-in spends at most 10 s on a job.
        [ "$1" != --busy ] || [ "$2" -le 10000 ] || { echo "parallel.sh: --busy is at most 10000" >&2; exit 2; }
        case $1 in --runs) runs=$2 ;; --jobs) jobs=$2 ;; --busy) busy=$2 ;; esac
        shift 2
        ;;
    --no-ssh)
        with_ssh=no
        shift
        ;;
    --tree)
        [ $# -ge 2 ] || { echo "parallel.sh: --tree needs a folder" >&2; exit 2; }
        tree=$2
        built=yes
        shift 2
        ;;
    *)
        echo "usage: bench/parallel.sh [--runs N] [--jobs N] [--busy MS] [--no-ssh] [--tree DIR]" >&2
        exit 2
        ;;
    esac
done

cores=$(nproc)
widest=$cores
[ "$widest" -le 64 ] || widest=64  # the most sessions a server takes

die() {
    echo "parallel.sh: $*" >&2
    exit 1
}

server_pid=
sshd_pid=
scratch=
made_policy=no
made_privsep=no
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    [ $made_policy = no ] || rm -f /usr/sbin/policy-rc.d
    [ $made_privsep = no ] || rmdir /run/sshd 2>/dev/null || true
    [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ $built = no ]; then
    if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null; then
        "$root/scripts/setup.sh"
    fi
    echo "== building quarnelle-server, quarnelle-submit and the stand-in (release)" >&2
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUARNELLE_BUILD_BENCH=ON -DQUARNELLE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$tree" -j "$cores" --target quarnelle-server quarnelle-submit bench_mogul_standin >&2
fi
server="$tree/bin/quarnelle-server"
submit="$tree/bin/quarnelle-submit"
standin="$tree/bench/standin/mogul"

# --- sshd, when it has to be installed ---------------------------------------

install_sshd() {
    if [ "$(id -u)" -ne 0 ]; then
        die "sshd is missing: install openssh-server (as root:" \
            "apt-get install --no-install-recommends openssh-server), or leave ssh out with --no-ssh"
    fi
    echo "== installing openssh-server (its service is not started)" >&2
    # Debian's maintainer scripts ask policy-rc.d before starting a service;
    # 101 forbids it, so the system's sshd stays down.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        made_policy=yes
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
    fi
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        openssh-server >&2; then
        apt-get update >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openssh-server >&2
    fi
    if [ $made_policy = yes ]; then
        rm -f /usr/sbin/policy-rc.d
        made_policy=no
    fi
    # Nor should it start at the next boot: the machine had no sshd before.
    if command -v systemctl >/dev/null; then
        systemctl disable ssh.service >&2 2>/dev/null || true
    elif command -v update-rc.d >/dev/null; then
        update-rc.d ssh disable >&2 2>/dev/null || true
    fi
}
if [ $with_ssh = yes ] && [ ! -x /usr/sbin/sshd ]; then
    install_sshd
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnelle-parallel.XXXXXX")
# The server keeps its settings below $ALLUSERSPROFILE and its work folders
# below $TMPDIR; nothing of the user's own is read or changed.
mkdir "$scratch/settings" "$scratch/tmp" "$scratch/home" "$scratch/cif" "$scratch/warm"
export ALLUSERSPROFILE="$scratch/settings" TMPDIR="$scratch/tmp" HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_STATE_HOME="$scratch/home/.local/state"
export LANG=C LC_ALL=C

# --- the batch ---------------------------------------------------------------

ins="$scratch/job.ins"
cat >"$ins" <<EOF
MOGUL OUTPUT DISTRIBUTION ALL ON
BOND ALL
ANGLE ALL
TORSION ALL
CONFIG OUTPUT FORMAT CSV
CONFIG SEARCH ALL FILTER EXCLUDE_SOLVENTS
EOF
# The stand-in's order travels as a CIF comment line: quarnelle-submit, like
# the server, refuses it as an instruction.
fixture="$scratch/busy.cif"
{
    cat "$root/tests/fixtures/cif/caffeine_cod2100202.cif"
    printf '# STANDIN FAULT busy %s\n' "$busy"
} >"$fixture"
i=1
while [ $i -le "$jobs" ]; do
    name=$(printf 'm%04d.cif' $i)
    cp "$fixture" "$scratch/cif/$name"
    [ $i -gt 10 ] || cp "$fixture" "$scratch/warm/$name"
    i=$((i + 1))
done

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Each job's files as a job's server writes them, in a folder of its own,
# for the stand-in run directly.
for cif in "$scratch"/cif/*.cif; do
    folder="$scratch/direct/$(basename "$cif" .cif)"
    mkdir -p "$folder"
    cp "$cif" "$folder/mogul.cif"
    {
        printf 'MOGUL MOLECULE FILE %s\nMOGUL OUTPUT FILE %s\n' "$folder/mogul.cif" "$folder/result.txt"
        cat "$ins"
    } >"$folder/mogul.ins"
done

# One job after another, with no transport: what a job costs by itself, and
# the result every job of every batch must bring back.
first="$scratch/direct/m0001"
reference="$scratch/reference.csv"
direct_times=
i=1
while [ $i -le 5 ]; do
    rm -f "$first/result.txt"
    t0=$(now)
    "$standin" -ins "$first/mogul.ins" || die "the stand-in failed when run directly"
    t1=$(now)
    direct_times="$direct_times $(seconds_between "$t0" "$t1")"
    i=$((i + 1))
done
[ -s "$first/result.txt" ] || die "the stand-in wrote no result when run directly"
cp "$first/result.txt" "$reference"

median() {  # <numbers...>
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# shellcheck disable=SC2086  # a list of numbers
direct_median=$(median $direct_times)
# A stand-in without the busy mode ends at once, and the batch would measure nothing.
if ! awk -v s="$direct_median" -v b="$busy" 'BEGIN { exit !(s * 1000 >= b * 0.9) }'; then
    die "the stand-in took $direct_median s for a job told to spend $busy ms: has it the mode STANDIN FAULT busy?"
fi

# Every CIF of `cifs` has exactly one result in `out`, the same as the direct run's.
check_results() {  # <cifs folder> <out folder> <what>
    expected=$(find "$1" -type f | wc -l)
    present=$(find "$2" -type f | wc -l)
    right=$(find "$2" -type f -name '*.csv' -exec cmp -s "$reference" {} \; -print | wc -l)
    if [ "$present" -ne "$expected" ] || [ "$right" -ne "$expected" ]; then
        die "$3: $right of $expected results right, $present files in the result folder"
    fi
}

# A port nothing on this machine uses, below the usual range of ephemeral
# ports so that no client connection takes it meanwhile.
free_port() {
    while :; do
        candidate=$(($(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 12000 + 20000))
        hex=$(printf ':%04X' "$candidate")
        if ! awk -v p="$hex" '$2 ~ p "$" { found = 1 } END { exit !found }' \
            /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
            echo "$candidate"
            return
        fi
    done
}

# Waits up to 20 s for `text` in `file`, while process `pid` runs.
wait_for_text() {  # <file> <text> <pid>
    tries=0
    while ! grep -q "$2" "$1"; do
        kill -0 "$3" 2>/dev/null || return 1
        tries=$((tries + 1))
        [ $tries -le 400 ] || return 1
        sleep 0.05
    done
}

# --- Quarnelle ---------------------------------------------------------------

# Starts a program that listens on a port of its own until it says so in its
# log, on another free port when the first was taken meanwhile. `launch`
# starts it in the background on the port given and sets `launched`.
start_listening() {  # <what> <log> <text> <launch>
    attempt=1
    while :; do
        port=$(free_port)
        "$4" "$port"
        if wait_for_text "$2" "$3" "$launched"; then
            return 0
        fi
        kill "$launched" 2>/dev/null || true
        wait "$launched" 2>/dev/null || true
        # Someone may have taken the port between the look and the bind.
        if [ $attempt -ge 3 ]; then
            cat "$2" >&2
            die "$1 did not start listening"
        fi
        attempt=$((attempt + 1))
    done
}

launch_server() {  # <port>; the sessions in $sessions
    if ! "$server" config --port "$1" --tool "$standin" --listen 127.0.0.1 \
        --sessions "$sessions" >"$scratch/config.log" 2>&1; then
        cat "$scratch/config.log" >&2
        die "quarnelle-server config --sessions $sessions failed"
    fi
    "$server" </dev/null >"$scratch/server.log" 2>&1 &
    launched=$!
    server_pid=$launched
}

start_server() {  # <sessions>; sets server_pid and port
    sessions=$1
    start_listening quarnelle-server "$scratch/server.log" "listening on" launch_server
}

stop_server() {
    kill -TERM "$server_pid"
    if ! wait "$server_pid"; then
        cat "$scratch/server.log" >&2
        server_pid=
        die "quarnelle-server did not end normally on SIGTERM"
    fi
    server_pid=
}

# One batch; sets `took` to its seconds.
measure_quarnelle() {  # <cifs folder> <sessions> <jobs at once>
    start_server "$2"
    out="$scratch/out"
    rm -rf "$out"
    t0=$(now)
    if ! "$submit" --host 127.0.0.1 --port "$port" "$ins" "$1"/*.cif --out-dir "$out" -j "$3" \
        2>"$scratch/submit.log"; then
        cat "$scratch/submit.log" >&2
        die "quarnelle-submit failed against --sessions $2 with -j $3"
    fi
    t1=$(now)
    stop_server
    took=$(seconds_between "$t0" "$t1")
    check_results "$1" "$out" "Quarnelle, --sessions $2, -j $3"
}

# --- ssh ---------------------------------------------------------------------

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

launch_sshd() {  # <port>
    cat >"$keys/sshd_config" <<EOF
Port $1
ListenAddress 127.0.0.1
HostKey "$keys/host_key"
PidFile "$keys/sshd.pid"
AuthorizedKeysFile "$keys/authorized_keys"
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
LogLevel INFO
EOF
    /usr/sbin/sshd -t -f "$keys/sshd_config" || die "sshd refuses its configuration"
    /usr/sbin/sshd -D -e -f "$keys/sshd_config" </dev/null >"$keys/sshd.log" 2>&1 &
    launched=$!
    sshd_pid=$launched
}

start_sshd() {
    keys="$scratch/ssh"
    mkdir "$keys"
    ssh-keygen -q -t ed25519 -N '' -C host -f "$keys/host_key"
    ssh-keygen -q -t ed25519 -N '' -C client -f "$keys/client_key"
    cp "$keys/client_key.pub" "$keys/authorized_keys"
    # sshd running as root wants its privilege separation folder.
    if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
        mkdir -p /run/sshd
        chmod 755 /run/sshd
        made_privsep=yes
    fi
    start_listening sshd "$keys/sshd.log" "Server listening" launch_sshd
    ssh_port=$port

    # What each job needs, handed to the job script through its environment.
    mark="--- end of the instructions ---"
    printf '%s\n' "$mark" >"$keys/mark"
    # On the far side: a fresh folder, the instruction file with the two lines
    # a job's server writes first, the CIF, the tool, the result back.
    # shellcheck disable=SC2016  # expanded by the far side's shell
    remote='d=$(mktemp -d) && { printf "MOGUL MOLECULE FILE %s/mogul.cif\nMOGUL OUTPUT FILE %s/result.txt\n" "$d" "$d"'\
' && while IFS= read -r l && [ "$l" != "'"$mark"'" ]; do printf "%s\n" "$l"; done; } >"$d/mogul.ins"'\
' && cat >"$d/mogul.cif" && '"$(quote "$standin")"' -ins "$d/mogul.ins" && cat "$d/result.txt";'\
' s=$?; rm -rf "$d"; exit $s'
    export ssh_ins="$ins" ssh_mark="$keys/mark" ssh_key="$keys/client_key"
    export ssh_known="$keys/known_hosts" ssh_port ssh_remote="$remote"
    cat >"$keys/job" <<'EOF'
#!/bin/sh
# One job through ssh: the instruction file and the CIF $1 go out, the
# result comes back into $ssh_out/NAME.csv.
set -eu
name=${1##*/}
cat "$ssh_ins" "$ssh_mark" "$1" |
    ssh -F /dev/null -i "$ssh_key" -o IdentitiesOnly=yes -o UserKnownHostsFile="$ssh_known" \
        -o StrictHostKeyChecking=no -o BatchMode=yes -o LogLevel=ERROR -p "$ssh_port" \
        127.0.0.1 "$ssh_remote" >"$ssh_out/${name%.cif}.csv"
EOF
    chmod 755 "$keys/job"
    ssh_job="$keys/job"
}

measure_ssh() {  # <cifs folder> <jobs at once>
    export ssh_out="$scratch/out"
    rm -rf "$ssh_out"
    mkdir "$ssh_out"
    t0=$(now)
    if ! printf '%s\n' "$1"/*.cif | xargs -P "$2" -I{} "$ssh_job" {} 2>"$scratch/ssh.log"; then
        cat "$scratch/ssh.log" >&2
        tail -n 5 "$scratch/ssh/sshd.log" >&2
        die "a job through ssh failed"
    fi
    t1=$(now)
    took=$(seconds_between "$t0" "$t1")
    check_results "$1" "$ssh_out" "ssh + xargs -P $2"
}

# The whole batch with no transport, the stand-in run by xargs: no way of
# sending the jobs can beat it; it shows what the machine itself gives them.
measure_direct() {  # <jobs at once>
    rm -f "$scratch"/direct/*/result.txt
    t0=$(now)
    if ! printf '%s\n' "$scratch"/direct/* |
        xargs -P "$1" -I{} "$standin" -ins {}/mogul.ins 2>"$scratch/direct.log"; then
        cat "$scratch/direct.log" >&2
        die "the stand-in failed in a batch run directly"
    fi
    t1=$(now)
    took=$(seconds_between "$t0" "$t1")
    right=$(find "$scratch/direct" -name result.txt -exec cmp -s "$reference" {} \; -print | wc -l)
    [ "$right" -eq "$jobs" ] || die "the stand-in run directly: $right of $jobs results right"
}

# --- the runs ----------------------------------------------------------------

kinds="direct q1 q2"
[ "$widest" -le 2 ] || kinds="$kinds qn"
if [ $with_ssh = yes ]; then
    start_sshd
    kinds="$kinds ssh"
fi

measure() {  # <kind> <cifs folder>
    case $1 in
    direct) measure_direct 2 ;;
    q1) measure_quarnelle "$2" 1 2 ;;
    q2) measure_quarnelle "$2" 2 2 ;;
    qn) measure_quarnelle "$2" "$widest" "$widest" ;;
    ssh) measure_ssh "$2" 2 ;;
    esac
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== warming up: $(find "$scratch/warm" -type f | wc -l) jobs of each kind" >&2
for kind in $kinds; do
    [ "$kind" = direct ] || measure "$kind" "$scratch/warm"
done

times_direct=''
times_q1=''
times_q2=''
times_qn=''
times_ssh=''
reversed=
for kind in $kinds; do reversed="$kind $reversed"; done
run=1
while [ $run -le "$runs" ]; do
    # Which kind goes first alternates, so that a drift of the machine's
    # speed does not favour one.
    order=$kinds
    [ $((run % 2)) -eq 1 ] || order=$reversed
    for kind in $order; do
        echo "== run $run of $runs: $kind, $jobs jobs" >&2
        measure "$kind" "$scratch/cif"
        eval "times_$kind=\"\$times_$kind $took\""
    done
    run=$((run + 1))
done

# --- the report --------------------------------------------------------------

# shellcheck disable=SC2086  # lists of numbers
{
    sd=$(median $times_direct)
    s1=$(median $times_q1)
    s2=$(median $times_q2)
    [ -z "$times_qn" ] || sn=$(median $times_qn)
    [ -z "$times_ssh" ] || sssh=$(median $times_ssh)
}
rate() { awk -v s="$1" -v n="$jobs" 'BEGIN { printf "%.1f", n / s }'; }
seconds() { awk -v s="$1" 'BEGIN { printf "%.2f", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Judged on the ratio as printed, so that the verdict never contradicts it.
verdict() {  # <ratio> <awk comparison with the goal g>
    if awk -v v="$1" "BEGIN { exit !(v $2) }"; then echo met; else echo missed; fi
}

scaling=$(ratio "$s1" "$s2")
echo
echo "### Parallel jobs, native, not pinned"
echo
echo "- $cores cores, load average at the start: $load_start"
echo "- $jobs jobs a batch, each a copy of the caffeine fixture with the stand-in told to spend" \
    "$busy ms of processor time; the stand-in run directly, one job after another:" \
    "$(awk -v s="$direct_median" 'BEGIN { printf "%.1f", s * 1000 }') ms a job (median of 5)"
echo "- median of $runs runs of each; seconds from the client's start to its end"
echo
echo "| Run | Seconds | Jobs/s | Figure | Goal |"
echo "|---|---|---|---|---|"
echo "| the stand-in run directly, xargs -P 2 (no transport) | $(seconds "$sd") | $(rate "$sd") | | |"
echo "| Quarnelle, --sessions 1, -j 2 | $(seconds "$s1") | $(rate "$s1") | | |"
echo "| Quarnelle, --sessions 2, -j 2 | $(seconds "$s2") | $(rate "$s2") |" \
    "throughput against --sessions 1: $scaling | at least 1.80: $(verdict "$scaling" ">= 1.80") |"
if [ -n "$times_qn" ]; then
    echo "| Quarnelle, --sessions $widest, -j $widest | $(seconds "$sn") | $(rate "$sn") |" \
        "throughput against --sessions 1: $(ratio "$s1" "$sn") (ideal $widest) | |"
fi
if [ -n "$times_ssh" ]; then
    against=$(ratio "$s2" "$sssh")
    echo "| ssh + xargs -P 2 | $(seconds "$sssh") | $(rate "$sssh") |" \
        "time of Quarnelle (--sessions 2) against ssh: $against | at most 0.50: $(verdict "$against" "<= 0.50") |"
fi
echo
[ "$widest" -gt 2 ] || echo "On $cores cores, --sessions $widest with -j $widest is the --sessions 2 row."
echo "Seconds of each run: directly:$times_direct; --sessions 1:$times_q1; --sessions 2:$times_q2${times_qn:+;"\
" --sessions $widest:$times_qn}${times_ssh:+; ssh:$times_ssh}."
echo "- load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
