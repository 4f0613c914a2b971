#!/usr/bin/env bash
# What an administrator sees after resetting broken copies of a system's
# trees: copies of etc, var/lib, var/cache, var/log, var/spool, var/mail and a user's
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
# a row "services" per breaking (tor, PHP sessions, at, cron, systemd-creds,
# bind9, transmission, deluged, redis, sasl, monit, davfs2, s3fs, postfix,
# cups on the reset copies, in mount namespaces), then the stock trees (see
# below; STOCK and STOCK_BREAKINGS choose them, STOCK= skips them), then the
# faults themselves in OUT/report.txt.  Needs root, PostgreSQL 15,
# MariaDB, openssh-server, wireguard-tools, gnupg, pass, slapd; services are
# started on Unix sockets only and stopped again.  Not a test: run by hand.
set -uo pipefail
kt=$(readlink -f "$1")
snap=$(readlink -f "$2")
out=${3:-/tmp/secrets-trial}
breakings=${4-777 600-700 000 random}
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
    none|control) ;;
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
    # openvpn checks the files its profile names before it connects (nothing listens on 127.0.0.1:1194)
    [ -e "$h/vpn/client.ovpn" ] && { (cd "$h/vpn" && as_user timeout 5 openvpn --config client.ovpn) >"$out/err" 2>&1;
        grep -q "Options error" "$out/err" && fail "openvpn --config (home)" "$(grep -m1 'Options error' "$out/err")"; }
    [ -e "$h/wg-client.conf" ] && { wg-quick strip "$h/wg-client.conf" >/dev/null 2>"$out/err";
        [ -s "$out/err" ] && fail "wg-quick strip (home)" "$(head -c 200 "$out/err")"; }
    [ -e "$h/.config/age/key.txt" ] && { as_user age-keygen -y "$h/.config/age/key.txt" >/dev/null 2>"$out/err" ||
        fail "age-keygen -y" "$(head -c 200 "$out/err")"; }
    # an Erlang node refuses a cookie that others or the group can read
    [ -e "$h/.erlang.cookie" ] && { as_user env HOME="$h" timeout 60 erl -sname "trial$$" -noshell -eval 'halt().' >"$out/err" 2>&1 ||
        fail "erl reads .erlang.cookie" "$(grep -m1 -i cookie "$out/err" | head -c 200)"; as_user epmd -kill >/dev/null 2>&1; }
    # pam_google_authenticator: a code from the secret logs in
    if [ -e "$h/.google_authenticator" ]; then
        printf 'auth required pam_google_authenticator.so secret=%s\naccount required pam_permit.so\n' "$h/.google_authenticator" > /etc/pam.d/tm-trial-ga
        local secret
        secret=$(head -1 "$h/.google_authenticator")
        oathtool --totp -b "$secret" | pamtester tm-trial-ga "$user" authenticate >"$out/err" 2>&1 ||
            fail "pam_google_authenticator logs in" "$(head -c 200 "$out/err" | tr '\n' ' ')"
        rm -f /etc/pam.d/tm-trial-ga
    fi
    # signify and minisign sign with the user's key
    [ -e "$h/.signify/survey.sec" ] && { echo data > "$out/msg"; chmod 644 "$out/msg"
        as_user signify-openbsd -S -s "$h/.signify/survey.sec" -m "$out/msg" -x /dev/null >/dev/null 2>"$out/err" ||
            fail "signify -S" "$(head -c 200 "$out/err")"; }
    [ -e "$h/.minisign/minisign.key" ] && { echo data > "$out/msg"; chmod 644 "$out/msg"
        as_user sh -c "echo | minisign -S -s '$h/.minisign/minisign.key' -m '$out/msg' -x /dev/null" >/dev/null 2>"$out/err" ||
            fail "minisign -S" "$(head -c 200 "$out/err")"; }
    # borg with its key file, restic with its password file
    [ -d "$h/.config/borg/keys" ] && [ -d "$h/backup/borg-repo" ] && { as_user env HOME="$h" BORG_BASE_DIR="$h" BORG_PASSPHRASE=borgpass \
        BORG_RELOCATED_REPO_ACCESS_IS_OK=yes BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes timeout 120 borg list "$h/backup/borg-repo" >/dev/null 2>"$out/err" ||
        fail "borg list" "$(head -c 200 "$out/err")"; }
    [ -d "$h/backup/restic-repo" ] && { as_user env HOME="$h" timeout 120 restic --no-cache -r "$h/backup/restic-repo" \
        --password-file "$h/.config/restic/password" snapshots >/dev/null 2>"$out/err" || fail "restic snapshots" "$(head -c 200 "$out/err")"; }
    # s3fs refuses a credentials file that others can read (it stops at the mount itself here)
    if [ -e "$h/.passwd-s3fs" ]; then
        mkdir -p "$out/mnt"; chown "$user" "$out/mnt"
        as_user timeout 20 s3fs mybucket "$out/mnt" -o passwd_file="$h/.passwd-s3fs" -f >"$out/err" 2>&1
        grep -q "permissions" "$out/err" && fail "s3fs reads .passwd-s3fs" "$(grep -m1 permissions "$out/err")"
    fi
    # davfs2 as the user (an fstab line of its own, in a mount namespace)
    if [ -e "$h/.davfs2/secrets" ]; then
        mkdir -p "$out/dav"; chown "$user" "$out/dav"
        { cat /etc/fstab; echo "https://dav.example.org/remote.php/webdav $out/dav davfs user,noauto 0 0"; } > "$out/fstab"
        unshare -m sh -c "mount --bind '$out/fstab' /etc/fstab && runuser -u '$user' -- env HOME='$h' timeout 20 mount.davfs '$out/dav'" >"$out/err" 2>&1
        grep -q "wrong permissions" "$out/err" && fail "mount.davfs reads ~/.davfs2/secrets" "$(grep -m1 permissions "$out/err")"
    fi
    # aerc only opens an accounts.conf that nobody else can read (it needs a terminal: its rule, checked on the mode)
    [ -e "$h/.config/aerc/accounts.conf" ] && (( (8#$(stat -c %a "$h/.config/aerc/accounts.conf") & 8#077) != 0 )) &&
        fail "aerc reads accounts.conf (must not be readable by group or others)" "$(stat -c %a "$h/.config/aerc/accounts.conf")"
    return 0
}

# Services on the copy, each in a mount namespace where the copy lies over
# the real place: tor, PHP sessions, at, systemd-creds, bind9, transmission,
# deluged, redis, sasl, monit, davfs2, postfix, cups.
in_ns() { # "src:dst ..." command...
    local binds=$1; shift
    local script="" b
    for b in $binds; do script+="mount --bind '${b%%:*}' '${b#*:}' && "; done
    unshare -m sh -c "$script exec \"\$@\"" sh "$@"
}

check_services() { # copy root
    local r=$1 s
    s=$(mktemp -d /tmp/trial-svc.XXXXXX); chmod 755 "$s"
    # tor: its data folder and onion service on the copy
    if [ -d "$r/var/lib/tor" ]; then
        local dd=$r/var/lib/tor/.tor; [ -d "$dd" ] || dd=$r/var/lib/tor
        runuser -u debian-tor -- timeout -s INT 8 tor --DataDirectory "$dd" --HiddenServiceDir "$r/var/lib/tor/hs" \
            --HiddenServicePort "80 127.0.0.1:80" --DisableNetwork 1 --SocksPort 0 --RunAsDaemon 0 --Log "notice stdout" >"$s/tor" 2>&1
        grep -qE '\[(err|warn)\].*(ermission|too permissive|Couldn|Failed)' "$s/tor" &&
            fail "tor runs with its onion service" "$(grep -m1 -E '\[(err|warn)\]' "$s/tor" | head -c 200)"
    fi
    # PHP: the session made before is read, and a new one is written
    if [ -d "$r/var/lib/php/sessions" ]; then
        local sid
        sid=$(ls "$r/var/lib/php/sessions" 2>/dev/null | sed -n 's/^sess_//p' | head -1)
        runuser -u www-data -- php -d session.save_path="$r/var/lib/php/sessions" -r \
            'session_id($argv[1]); session_start(); echo $_SESSION["user"] ?? "none"; session_write_close();' "$sid" >"$s/php" 2>&1
        grep -q alice "$s/php" || fail "PHP reads a session" "$(head -c 200 "$s/php")"
        runuser -u www-data -- php -d session.save_path="$r/var/lib/php/sessions" -r \
            'session_start(); $_SESSION["n"]=1; session_write_close();' >"$s/php" 2>&1
        grep -qi "denied\|failed" "$s/php" && fail "PHP writes a session" "$(head -c 200 "$s/php")"
    fi
    # at: a user lists and adds jobs, root reads one
    if [ -d "$r/var/spool/cron/atjobs" ]; then
        in_ns "$r/var/spool/cron:/var/spool/cron" sh -c "runuser -u $user -- at -l && echo /usr/bin/true | runuser -u $user -- at now + 5 hours && at -c \$(at -l | awk 'NR==1{print \$1}') >/dev/null" >"$s/at" 2>&1 ||
            fail "at lists and adds jobs" "$(grep -v warning "$s/at" | head -c 200)"
    fi
    # cron: the crontab of the user
    [ -d "$r/var/spool/cron/crontabs" ] && { in_ns "$r/var/spool/cron:/var/spool/cron" runuser -u "$user" -- crontab -l >"$s/cron" 2>&1 ||
        fail "crontab -l" "$(head -c 200 "$s/cron")"; }
    # systemd-creds: the credential made before decrypts with the copy's host key
    if [ -e "$r/var/lib/systemd/credential.secret" ] && [ -e /etc/mysecret.cred ]; then
        in_ns "$r/var/lib/systemd:/var/lib/systemd" systemd-creds decrypt --name=mysecret /etc/mysecret.cred - >"$s/creds" 2>&1
        grep -q CredSecret "$s/creds" || fail "systemd-creds decrypt" "$(head -c 200 "$s/creds")"
    fi
    # bind9: named reads its keys and writes its folders
    if [ -d "$r/etc/bind" ] && [ -d "$r/var/cache/bind" ] && [ -d "$r/var/lib/bind" ]; then
        mkdir -p /run/named; chown bind:bind /run/named
        in_ns "$r/etc/bind:/etc/bind $r/var/cache/bind:/var/cache/bind $r/var/lib/bind:/var/lib/bind" sh -c \
            "named -u bind -g -p 5399 >'$s/named' 2>&1 & p=\$!; sleep 4; rndc -p 953 status >'$s/rndc' 2>&1; r=\$?; runuser -u bind -- touch /var/lib/bind/.probe /var/cache/bind/.probe 2>>'$s/rndc' || r=1; kill \$p 2>/dev/null; wait \$p; exit \$r" ||
            fail "named runs, rndc status, bind writes var/lib/bind and var/cache/bind" "$(grep -hv 'built with' "$s/named" "$s/rndc" | grep -m1 -iE 'denied|permission|fail|error|exiting' | head -c 200)"
    fi
    # transmission-daemon with its settings (etc) and folder (var/lib)
    if [ -d "$r/etc/transmission-daemon" ] && [ -d "$r/var/lib/transmission-daemon" ]; then
        in_ns "$r/etc/transmission-daemon:/etc/transmission-daemon $r/var/lib/transmission-daemon:/var/lib/transmission-daemon" \
            runuser -u debian-transmission -- timeout -s INT 5 transmission-daemon -f -g /var/lib/transmission-daemon/info \
            --rpc-bind-address 127.0.0.1 -p 9199 >"$s/tr" 2>&1
        # (it cannot save settings.json through its link into etc on Debian either)
        grep -iE 'denied|couldn.t|error' "$s/tr" | grep -v 'save temporary file' | grep -q . &&
            fail "transmission-daemon runs" "$(grep -iE 'denied|couldn.t|error' "$s/tr" | grep -v 'save temporary file' | head -1 | head -c 200)"
        for d in "$r/var/lib/transmission-daemon/downloads" "$r/var/lib/transmission-daemon/info"; do
            [ -d "$d" ] && { runuser -u debian-transmission -- touch "$d/.probe" 2>/dev/null || fail "debian-transmission writes ${d#$r/}" "$(stat -c '%a %U:%G' "$d")"; }
        done
    fi
    # deluged with its config folder
    if [ -d "$r/var/lib/deluged/config" ]; then
        runuser -u debian-deluged -- timeout -s INT 6 deluged -d -c "$r/var/lib/deluged/config" -L warning -p 58999 >"$s/deluge" 2>&1
        grep -qiE 'denied|Errno 13' "$s/deluge" && fail "deluged runs" "$(grep -m1 -iE 'denied|Errno' "$s/deluge" | head -c 200)"
    fi
    # redis reads its configuration as redis
    [ -e "$r/etc/redis/redis.conf" ] && { runuser -u redis -- timeout -s INT 3 redis-server "$r/etc/redis/redis.conf" --port 0 \
        --dir "$s" --logfile "" --daemonize no --pidfile "$s/redis.pid" --supervised no --include /dev/null >"$s/redis" 2>&1
        grep -qi "can't open config\|Fatal" "$s/redis" && fail "redis-server reads redis.conf" "$(grep -m1 -i 'open config\|Fatal' "$s/redis")"; }
    # sasl: the group sasl reads and writes sasldb2 (saslauthd, postfix's smtpd in group sasl)
    [ -e "$r/etc/sasldb2" ] && { setpriv --reuid=nobody --regid=sasl --clear-groups sh -c "test -r '$r/etc/sasldb2' && test -w '$r/etc/sasldb2'" ||
        fail "group sasl reads and writes sasldb2" "$(stat -c '%a %U:%G' "$r/etc/sasldb2")"; }
    # monit refuses a control file wider than 0700
    [ -e "$r/etc/monit/monitrc" ] && { monit -t -c "$r/etc/monit/monitrc" >"$s/monit" 2>&1 || fail "monit -t" "$(head -c 200 "$s/monit")"; }
    # davfs2 as root refuses a readable /etc/davfs2/secrets
    [ -e "$r/etc/davfs2/secrets" ] && { mkdir -p "$s/dav"; in_ns "$r/etc/davfs2:/etc/davfs2" timeout 20 mount.davfs https://dav.example.org/webdav "$s/dav" >"$s/dav.out" 2>&1
        grep -q "wrong permissions" "$s/dav.out" && fail "mount.davfs reads /etc/davfs2/secrets" "$(head -1 "$s/dav.out")"; }
    # s3fs as root with /etc/passwd-s3fs
    [ -e "$r/etc/passwd-s3fs" ] && { mkdir -p "$s/s3"; timeout 20 s3fs mybucket "$s/s3" -o passwd_file="$r/etc/passwd-s3fs" -f >"$s/s3.out" 2>&1
        grep -q "permissions" "$s/s3.out" && fail "s3fs reads /etc/passwd-s3fs" "$(grep -m1 permissions "$s/s3.out")"; }
    # postfix: its own check, and a user's mail through postdrop
    if [ -d "$r/etc/postfix" ] && [ -d "$r/var/spool/postfix" ]; then
        in_ns "$r/etc/postfix:/etc/postfix $r/var/spool/postfix:/var/spool/postfix" sh -c \
            "postfix check && printf 'Subject: t\n\nx\n' | timeout 20 runuser -u $user -- /usr/sbin/sendmail root" >"$s/pf" 2>&1
        grep -iE 'warning|fatal|denied' "$s/pf" | grep -vE 'pickup|QUEUE FILE NAMES' | grep -q . &&
            fail "postfix check, postdrop" "$(grep -iE 'warning|fatal|denied' "$s/pf" | grep -vE 'pickup|QUEUE FILE NAMES' | head -1 | head -c 200)"
    fi
    # cups: lp writes its temporary folder; cupsd tests its configuration
    [ -d "$r/var/spool/cups/tmp" ] && { setpriv --reuid=lp --regid=lp --clear-groups touch "$r/var/spool/cups/tmp/.probe" 2>"$s/cups" ||
        fail "lp writes var/spool/cups/tmp" "$(stat -c '%a %U:%G' "$r/var/spool/cups/tmp")"; }
    rm -rf "$s"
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
        if [ $runner = root ]; then trees="etc var/lib var/cache var/log var/spool var/mail home/$user"; else trees="home/$user"; fi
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
            if [ $b = control ]; then echo "-- control: no reset" > "$w/${t//\//_}.out"
            elif [ $runner = root ]; then "$kt" 20 "$w/$t" > "$w/${t//\//_}.out" 2>&1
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
        if [ $runner = root ]; then
            failed=(); check_services "$w"; row="services $b $runner - - - -"; print_row
        fi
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

# Wrong hits on stock trees: the machine's own trees, copied, left as they are
# or broken 777, reset as root; "closed" counts the entries that others could
# read before and cannot after, and the programs a user runs on the reset copy
# (mounted over the real place in a mount namespace) must still work.
stock_trees=${STOCK-etc var/lib var/cache usr/share/doc usr/lib}
stock_breakings=${STOCK_BREAKINGS-none 777}
user_runs() { # tree -> commands run as the user on it
    case $1 in
    etc) echo "getent passwd $user|openssl version -d|python3 -c 'import ssl; ssl.create_default_context()'|lpstat -r|pg_lsclusters -h|apt-cache policy bash|bash -lc true|man -w ls|date" ;;
    var/lib) echo "dpkg -s bash|apt-cache policy bash|pg_lsclusters -h|update-alternatives --display editor" ;;
    var/cache) echo "man -k passwd|apt-cache policy bash|fc-match sans" ;;
    usr/share/doc) echo "zcat /usr/share/doc/bash/changelog.Debian.gz|ls /usr/share/doc/bash" ;;
    usr/lib) echo "python3 -c 'import ssl, json, sqlite3'|openssl version -d|perl -MPOSIX -e 1|man -k passwd|lpstat -r|getent passwd $user" ;;
    esac
}
expect_out() { # command -> text its output must hold
    case $1 in
    "man -k passwd") echo chpasswd ;;
    "pg_lsclusters -h") echo main ;;
    "getent passwd $user") echo "$user" ;;
    *) echo "" ;;
    esac
}
if [ -n "$stock_trees" ]; then
    printf '\n%-14s %-8s %6s %5s  %s\n' tree breaking closed open failed
fi
for t in $stock_trees; do
    for b in $stock_breakings; do
        w=$out/stock; rm -rf "$w"; mkdir -p "$w"; chmod 755 "$w"
        # the copy keeps the place's shape (var/lib, usr/lib), which rules of place read
        c=$w/$t; mkdir -p "$(dirname "$c")"; chmod 755 "$(dirname "$c")"
        # google-cloud-sdk is the hosting's, not Debian's
        cp -a "/$t" "$c"
        rm -rf "$c/google-cloud-sdk"
        orig=$out/stock-orig; rm -rf "$orig"; cp -a "$c" "$orig"
        [ "$b" = none ] || break_tree "$b" "$c" "stock-$b-$t"
        "$kt" 20 "$c" > "$out/stock.out" 2>&1
        python3 "$compare" "$orig" "$c" > "$out/cmp.txt"
        closed=$(grep -c '^closed ' "$out/cmp.txt"); open=$(grep -c '^open ' "$out/cmp.txt")
        failed=()
        IFS='|' read -r -a runs <<< "$(user_runs "$t")"
        for cmd in "${runs[@]}"; do
            want=$(expect_out "$cmd")
            in_ns "$c:/$t" runuser -u "$user" -- env HOME=/tmp sh -c "$cmd" >"$out/run" 2>&1 </dev/null
            rc=$?
            if [ $rc -ne 0 ] || { [ -n "$want" ] && ! grep -q "$want" "$out/run"; }; then
                fail "$cmd" "exit $rc: $(head -c 150 "$out/run" | tr '\n' ' ')"
            fi
        done
        {
            echo "== stock $t $b: $(head -1 "$out/cmp.txt")"
            grep '^closed ' "$out/cmp.txt" | sed 's/^/  /'
            grep '^setid ' "$out/cmp.txt" | sed 's/^/  /'
            grep '^open ' "$out/cmp.txt" | head -60 | sed 's/^/  /'
        } >> "$report"
        f=$(printf '%s; ' "${failed[@]}")
        printf '%-14s %-8s %6s %5s  %s\n' "$t" "$b" "$closed" "$open" "${#failed[@]}${failed[0]:+ (${f%; })}"
        mkdir -p "$out/logs"; mv "$out/stock.out" "$out/logs/stock-${t//\//_}-$b.out"
        rm -rf "$w" "$orig"
    done
done
echo "faults: $report"
