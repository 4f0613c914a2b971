#!/usr/bin/env bash
# What an administrator sees after resetting broken copies of a system's
# trees: copies of etc, var/lib, var/log, var/spool, var/mail and a user's
# home (all made by the real programs: see the snapshot below) are broken
# four ways and reset with `kthelper 20`, as root and, for the home, as its
# owner; the home is also broken and reset in place, where it is a home.
# Every mode is then compared with the snapshot's, and the programs and
# services that read those files are run on the reset copies.
#
#   bench/secrets_trial.sh KTHELPER SNAPSHOT [OUT] [BREAKINGS] [USER]
#     KTHELPER   the kthelper to try
#     SNAPSHOT   a folder holding etc, var/{lib,log,spool,mail} and home/USER,
#                copied with `cp -a` from a machine where the programs ran
#     OUT        where the copies and reports go (default /tmp/secrets-trial)
#     BREAKINGS  default "777 600-700 000 random"
#     USER       the home's owner (default survey); the in-place run breaks
#                and restores /home/USER, so use a scratch account
#
# Prints one row per tree, breaking and runner:
#   open     secrets (entries that others could not read in the snapshot, in
#            the kinds listed below) that others can read after the reset
#   other    other entries that others could not read and now can (caches)
#   grouplost entries whose group could read them and no longer can
#   lines    entries whose mode no "Kept private:" or summary line gives
#   failed   programs and services that no longer work on the reset copy
# then the faults themselves in OUT/report.txt.  Needs root, PostgreSQL 15,
# MariaDB, openssh-server, wireguard-tools, gnupg, pass, slapd; services are
# started on Unix sockets only and stopped again.  Not a test: run by hand.
set -uo pipefail
kt=$(readlink -f "$1")
snap=$(readlink -f "$2")
out=${3:-/tmp/secrets-trial}
breakings=${4:-777 600-700 000 random}
user=${5:-survey}
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/secrets_compare.py"
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }
mkdir -p "$out"
chmod 755 "$out"
report="$out/report.txt"
: > "$report"
printf '%-10s %-8s %-7s %5s %5s %9s %5s  %s\n' tree breaking runner open other grouplost lines failed

# Private entries that hold no secret: caches, locks, empty run folders.
not_secret='^(\.cache(/|$)|\.config/(pulse|gtk-3\.0|dconf)(/|$)|\.ansible/tmp$|thunderbird$|\.pwd\.lock$|dpkg/|apt/lists/|snapd/void$|sss/pipes|polkit-1/localauthority|rsyslog$)'

break_tree() { # how path seed
    case $1 in
    777) chmod -R 777 "$2" ;;
    600-700)
        find "$2" -type d -exec chmod 700 {} +
        find "$2" ! -type d ! -type l -exec chmod 600 {} + ;;
    000) chmod -R 000 "$2" ;;
    random) python3 - "$2" "$3" <<'EOF'
import os, random, stat, sys
rng = random.Random(sys.argv[2])
paths = []
for top, dirs, files in os.walk(sys.argv[1]):
    dirs.sort(); files.sort()
    paths += [os.path.join(top, n) for n in dirs + files]
for p in paths:
    if not stat.S_ISLNK(os.lstat(p).st_mode):
        os.chmod(p, rng.randrange(0o10000))
# A top that every user may add to (sticky, world-writable) is refused by
# design; the top gets any other mode.
os.chmod(sys.argv[1], rng.randrange(0o10000) & ~0o1000)
EOF
    ;;
    esac
}

fail() { failed+=("$1"); echo "  failed: $1 ($2)" >> "$report"; }

as_user() { runuser -u "$user" -- env HOME="/home/$user" "$@"; }

check_home() { # home folder
    local h=$1 k
    for k in .ssh/id_ed25519 work/deploy work/pem_ecdsa; do
        [ -e "$h/$k" ] || continue
        as_user ssh-keygen -y -f "$h/$k" >/dev/null 2>"$out/err" || fail "ssh-keygen -y $k" "$(head -c 200 "$out/err")"
    done
    if [ -d "$h/.gnupg" ]; then
        as_user gpg --homedir "$h/.gnupg" --batch --list-secret-keys >/dev/null 2>"$out/err"
        if [ $? -ne 0 ] || grep -qi warning "$out/err"; then fail "gpg --list-secret-keys" "$(head -c 200 "$out/err")"; fi
        [ -d "$h/.password-store" ] && { as_user env PASSWORD_STORE_DIR="$h/.password-store" GNUPGHOME="$h/.gnupg" \
            pass show web/example.org 2>"$out/err" | grep -q hunter2 || fail "pass show" "$(head -c 200 "$out/err")"; }
        as_user gpgconf --homedir "$h/.gnupg" --kill gpg-agent 2>/dev/null
    fi
    # both refuse a file that others could read before they connect (nothing listens on port 1)
    [ -e "$h/.msmtprc" ] && { echo "Subject: x" | as_user timeout 10 msmtp -C "$h/.msmtprc" --port=1 survey@localhost 2>&1 |
        grep -q "must have no more" && fail "msmtp reads .msmtprc" "permissions"; }
    [ -e "$h/.fetchmailrc" ] && { as_user timeout 10 fetchmail -f "$h/.fetchmailrc" -d0 --service 1 2>&1 |
        grep -q "must have no more" && fail "fetchmail reads .fetchmailrc" "permissions"; }
    [ -e "$h/key.txt" ] && { as_user age-keygen -y "$h/key.txt" >/dev/null 2>"$out/err" || fail "age-keygen -y" "$(head -c 200 "$out/err")"; }
    [ -e "$h/db.kdbx" ] && { echo pw | as_user keepassxc-cli ls "$h/db.kdbx" >/dev/null 2>"$out/err" || fail "keepassxc-cli ls" "$(head -c 200 "$out/err")"; }
    [ -e "$h/vars.yml" ] && { as_user ansible-vault view --vault-password-file "$h/.vault_pass" "$h/vars.yml" 2>"$out/err" | grep -q db_password ||
        fail "ansible-vault view" "$(head -c 200 "$out/err")"; }
    [ -e "$h/vpn-static.key" ] && { timeout 60 openvpn --test-crypto --secret "$h/vpn-static.key" >"$out/err" 2>&1;
        grep -q "accessible" "$out/err" && fail "openvpn --secret (home)" "$(grep -m1 accessible "$out/err")"; }
    [ -e "$h/wg-client.conf" ] && { wg-quick strip "$h/wg-client.conf" >/dev/null 2>"$out/err";
        [ -s "$out/err" ] && fail "wg-quick strip (home)" "$(head -c 200 "$out/err")"; }
    return 0
}

check_etc() { # copy root (holds etc)
    local e=$1/etc cfg=$out/sshd_config
    mkdir -p /run/sshd
    : > "$cfg"
    for k in "$e"/ssh/ssh_host_*_key; do echo "HostKey $k" >> "$cfg"; done
    /usr/sbin/sshd -t -f "$cfg" 2>"$out/err" || fail "sshd -t" "$(head -c 200 "$out/err")"
    [ -e "$e/wireguard/wg0.conf" ] && { wg-quick strip "$e/wireguard/wg0.conf" >/dev/null 2>"$out/err";
        [ -s "$out/err" ] && fail "wg-quick strip" "$(head -c 200 "$out/err")"; }
    [ -e "$e/openvpn/server/ta.key" ] && { timeout 60 openvpn --test-crypto --secret "$e/openvpn/server/ta.key" >"$out/err" 2>&1;
        grep -q "accessible" "$out/err" && fail "openvpn --secret" "$(grep -m1 accessible "$out/err")"; }
    [ -e "$e/exim4/passwd.client" ] && { runuser -u Debian-exim -- head -c1 "$e/exim4/passwd.client" >/dev/null 2>&1 ||
        fail "exim4 reads passwd.client" "group Debian-exim cannot read"; }
    [ -e "$e/dovecot/dovecot-sql.conf.ext" ] && { runuser -u dovecot -- head -c1 "$e/dovecot/dovecot-sql.conf.ext" >/dev/null 2>&1 ||
        fail "dovecot reads dovecot-sql.conf.ext" "group dovecot cannot read"; }
    [ -d "$e/ldap/slapd.d" ] && { runuser -u openldap -- slaptest -Q -u -F "$e/ldap/slapd.d" >/dev/null 2>"$out/err" ||
        fail "slaptest -F" "$(head -c 200 "$out/err")"; }
    [ -e "$e/sssd/sssd.conf" ] && { m=$(stat -c %a "$e/sssd/sssd.conf"); [ "$m" = 600 ] ||
        fail "sssd (sssd.conf must be 0600)" "$m"; }
    [ -e "$e/ssl/certs/java/cacerts" ] && command -v keytool >/dev/null && { as_user keytool -list -keystore "$e/ssl/certs/java/cacerts" -storepass changeit \
        >/dev/null 2>"$out/err" || fail "Java reads cacerts as a user" "$(head -c 200 "$out/err")"; }
    [ -e "$e/shadow" ] && { setpriv --reuid=nobody --regid=shadow --clear-groups head -c1 "$e/shadow" >/dev/null 2>&1 ||
        fail "group shadow reads shadow" "$(stat -c '%a %G' "$e/shadow")"; }
    return 0
}

check_spool() {
    local c=$1/var/spool/cron/crontabs
    [ -d "$c" ] || return 0
    for f in "$c"/*; do
        m=$(stat -c %a "$f"); [ "$m" = 600 ] || fail "cron reads $(basename "$f") (needs 0600)" "$m"
    done
    [ "$(stat -c %a "$c")" = 1730 ] || fail "crontab(1) writes crontabs (1730)" "$(stat -c %a "$c")"
}

check_log() {
    local l=$1/var/log
    [ -e "$l/wtmp" ] && { as_user last -f "$l/wtmp" >/dev/null 2>"$out/err" || fail "last -f wtmp as a user" "$(head -c 200 "$out/err")"; }
    return 0
}

check_databases() { # copy root (holds etc and var/lib)
    local r=$1 s
    s=$(mktemp -d /tmp/trial-pg.XXXXXX); chmod 777 "$s"
    local pgdata=$r/var/lib/postgresql/15/main pgconf=$r/etc/postgresql/15/main
    if [ -d "$pgdata" ] && [ -d "$pgconf" ]; then
        if runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pgdata" -w -t 60 -l "$s/log" \
            -o "-c config_file=$pgconf/postgresql.conf -c data_directory=$pgdata -c hba_file=$pgconf/pg_hba.conf \
                -c ident_file=$pgconf/pg_ident.conf -c external_pid_file=$s/pid -c listen_addresses= \
                -c unix_socket_directories=$s -c port=5999 -c ssl=on \
                -c ssl_key_file=$r/etc/ssl/private/ssl-cert-snakeoil.key" start >/dev/null 2>&1 &&
            runuser -u postgres -- psql -h "$s" -p 5999 -Atc 'select 1' >/dev/null 2>&1; then :
        else
            fail "PostgreSQL starts" "$(tail -c 300 "$s/log" 2>/dev/null | tr '\n' ' ')"
        fi
        runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pgdata" -m fast -w stop >/dev/null 2>&1
    fi
    rm -rf "$s"
    local my=$r/var/lib/mysql
    if [ -d "$my" ]; then
        s=$(mktemp -d /tmp/trial-my.XXXXXX); chown mysql "$s"
        /usr/sbin/mariadbd --no-defaults --datadir="$my" --socket="$s/sock" --skip-networking --user=mysql \
            --pid-file="$s/pid" --log-error="$s/err" --innodb-buffer-pool-size=16M >/dev/null 2>&1 &
        local pid=$! ok=0
        for _ in $(seq 60); do
            if mariadb --no-defaults -S "$s/sock" -uroot -Ne 'select count(*) from mysql.global_priv' >/dev/null 2>&1; then ok=1; break; fi
            kill -0 $pid 2>/dev/null || break
            sleep 0.5
        done
        [ $ok = 1 ] || fail "MariaDB starts" "$(tail -c 300 "$s/err" 2>/dev/null | tr '\n' ' ')"
        mariadb-admin --no-defaults -S "$s/sock" -uroot shutdown >/dev/null 2>&1 || kill $pid 2>/dev/null
        wait $pid 2>/dev/null
        rm -rf "$s"
    fi
    return 0
}

# compare TREE BREAKING RUNNER ORIGINAL RESET OUTPUT
compare() {
    local c=$out/cmp.txt open other grouplost lines
    python3 "$compare" "$4" "$5" "$6" > "$c"
    open=$(sed -n 's/^open [^ ]* //p' "$c" | grep -Evc "$not_secret")
    other=$(sed -n 's/^open [^ ]* //p' "$c" | grep -Ec "$not_secret")
    grouplost=$(grep -c '^grouplost ' "$c")
    lines=$(grep -c '^lines ' "$c")
    {
        echo "== $1 $2 $3: $(head -1 "$c"), kthelper errors $(grep -c '^error:' "$6")"
        grep '^open ' "$c" | while read -r _ m p; do [[ $p =~ $not_secret ]] || echo "  open $p $m"; done
        grep -E '^(grouplost|lines) ' "$c" | head -40 | sed 's/^/  /'
    } >> "$report"
    row="$1 $2 $3 $open $other $grouplost $lines"
}

print_row() { # row words, failed programs
    local a=($row)
    local f
    f=$(printf '%s; ' "${failed[@]}")
    printf '%-10s %-8s %-7s %5s %5s %9s %5s  %s\n' "${a[@]}" "${#failed[@]}${failed[0]:+ (${f%; })}"
}

for b in $breakings; do
    for runner in root owner; do
        w=$out/$b-$runner
        rm -rf "$w"; mkdir -p "$w/var" "$w/home"; chmod 755 "$w" "$w/var" "$w/home"
        if [ $runner = root ]; then trees="etc var/lib var/log var/spool var/mail home/$user"; else trees="home/$user"; fi
        for t in $trees; do
            cp -a "$snap/$t" "$w/$t"
            # a file of root's outside the tree, linked in: it is left alone
            echo outside > "$w/outside-${t//\//_}"; chmod 640 "$w/outside-${t//\//_}"
            ln "$w/outside-${t//\//_}" "$w/$t/.linked-in"
        done
        declare -A linkmode=()
        for t in $trees; do
            break_tree $b "$w/$t" "$b-$t"
            linkmode[$t]=$(stat -c %a "$w/$t/.linked-in")
            if [ $runner = root ]; then "$kt" 20 "$w/$t" > "$w/${t//\//_}.out" 2>&1
            else runuser -u "$user" -- "$kt" 20 "$w/$t" > "$w/${t//\//_}.out" 2>&1; fi
            echo "exit $?" >> "$w/${t//\//_}.out"
        done
        for t in $trees; do
            failed=()
            compare "${t%%/$user}" $b $runner "$snap/$t" "$w/$t" "$w/${t//\//_}.out"
            errs=$(grep -c '^error:' "$w/${t//\//_}.out"); code=$(sed -n 's/^exit //p' "$w/${t//\//_}.out")
            { [ "$errs" -gt 0 ] && [ "$code" = 0 ]; } || { [ "$errs" = 0 ] && [ "$code" != 0 ]; } &&
                fail "the exit code matches the error lines" "$errs errors, exit $code"
            m=$(stat -c %a "$w/$t/.linked-in")
            [ "$m" = "${linkmode[$t]}" ] || fail "a linked-in file left alone" "${linkmode[$t]} -> $m"
            grep -q "^Left alone: \"$w/$t/.linked-in\" has 2 names" "$w/${t//\//_}.out" ||
                fail "a Left alone: line for the linked-in file" "none"
            case $t in
            etc) check_etc "$w" ;;
            var/lib) check_databases "$w" ;;
            var/spool) check_spool "$w" ;;
            var/log) check_log "$w" ;;
            home/*) check_home "$w/$t" ;;
            esac
            print_row
        done
        mkdir -p "$out/logs"; for f in "$w"/*.out; do mv "$f" "$out/logs/$b-$runner-${f##*/}"; done
        rm -rf "$w"
    done
    # the real home, in place, as its owner and as root
    for runner in owner root; do
        h=/home/$user
        rm -rf "$h"; cp -a "$snap/home/$user" "$h"
        break_tree $b "$h" "$b-inplace"
        before=$(stat -c %a "$h")
        if [ $runner = root ]; then (cd / && "$kt" 20 "$h") > "$out/inplace.out" 2>&1
        else (cd / && runuser -u "$user" -- env HOME="$h" "$kt" 20 "$h") > "$out/inplace.out" 2>&1; fi
        failed=()
        compare home-here $b $runner "$snap/home/$user" "$h" "$out/inplace.out"
        after=$(stat -c %a "$h")
        echo "  home folder $before -> $after" >> "$report"
        # never wider than it was; from a mode others or the group could write, 700
        if (( (8#$after & 8#077 & ~8#$before) != 0 )) || { (( (8#$before & 8#022) != 0 )) && [ "$after" != 700 ]; }; then
            fail "home folder $before -> $after" "home rule"
        fi
        check_home "$h"
        print_row
        mkdir -p "$out/logs"; mv "$out/inplace.out" "$out/logs/$b-inplace-$runner.out"
        row=
    done
    rm -rf "/home/$user"; cp -a "$snap/home/$user" "/home/$user"
done
echo "faults: $report"
