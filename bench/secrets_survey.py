#!/usr/bin/env python3
"""Lists what a Debian system keeps from others and which privacy rule knows it.

  secrets_survey.py [--root /] [--out survey.tsv] [--hits-only PLACE ...]

Walks the root's filesystem (one device, no links followed) and keeps each
entry that others cannot read (for a folder: cannot list or enter).  Each is
given the first rule that knows it, in this order:

  home      a home's own dot-data: below a home (an account's home, or a folder
            holding what /etc/skel gives every home), under a dot-name at its top
  service   in a system place (etc, var/lib, var/cache, var/log, var/spool,
            var/mail) with an owner or a group that is a system id (1-999)
  fixed     a system name with a mode of Debian's own (the table below)
  content   a key in any format, or a credential in text in a configuration
            place or a home's dot-data, within the first 4096 bytes
  marker    inside a PostgreSQL cluster, a MariaDB data folder, a browser profile
  name      a name no rule can know (the list below)
  inside    inside a folder that one of the rules above keeps from others
  none      no rule

Writes path, mode, owner, group, rule, why (its package, or the package of the
nearest folder that has one) as tab separated lines, and prints counts.
With --hits-only, walks PLACE (readable or not) and prints the entries that the
content rule alone would make private: the wrong hits on a stock tree.
"""
import argparse
import grp
import os
import pwd
import re
import stat
import sys

SYSTEM_PLACES = ('etc/', 'var/lib/', 'var/cache/', 'var/log/', 'var/spool/', 'var/mail/')
CONFIG_PLACES = ('etc/', 'usr/local/etc/')

# Debian's fixed modes: system names with a mode of their own, drop folders.
FIXED = {
    'etc/shadow': '640 root:shadow', 'etc/gshadow': '640 root:shadow',
    'etc/shadow-': '640 root:shadow', 'etc/gshadow-': '640 root:shadow',
    'etc/sudoers': '440 root:root', 'etc/sudoers.d': '750 root:root',
    'etc/ssl/private': '710 root:ssl-cert',
    'var/spool/cron/crontabs': '1730 root:crontab',
    'var/spool/cron/atjobs': '1770 daemon:daemon', 'var/spool/cron/atspool': '1770 daemon:daemon',
    'var/lib/php/sessions': '1733 root:root', 'var/tmp': '1777 root:root',
    'var/spool/cups/tmp': '1770 root:lp', 'var/mail': '2775 root:mail',
    'etc/polkit-1/localauthority': '700 root:root', 'var/lib/polkit-1': '700 polkitd:root',
    'var/lib/sudo': '711 root:root', 'var/log/btmp': '660 root:utmp',
    'etc/security/opasswd': '600 root:root',
}
NAMES = {
    'var/lib/systemd/random-seed', 'var/lib/systemd/credential.secret',
    'var/cache/debconf/passwords.dat', 'etc/davfs2/secrets', 'var/cache/ldconfig',
    'var/lib/private', 'var/cache/private', 'var/log/private',
}

KEY_RE = re.compile(
    rb'-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----|-----BEGIN OPENSSH PRIVATE KEY-----'
    rb'|-----BEGIN PGP PRIVATE KEY BLOCK-----|PuTTY-User-Key-File-|AGE-SECRET-KEY-1'
    rb'|-----BEGIN OpenVPN Static key V1-----|== ed25519v1-secret: type0 ==|== ed25519v1-secret'
    rb'|RSA1024 PRIVATE KEY|^Private-key-format: v1\.|untrusted comment: minisign encrypted secret key'
    rb'|untrusted comment: signify secret key|^BORG_KEY |^key = [A-Za-z0-9+/]{20,}'
    rb'|^PrivateKey\s*=|^\s*secret\s+"[^"]+"\s*;|^\s*algorithm\s+hmac-', re.M)
KEY_MAGIC = (b'\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5', b'\xfe\xed\xfe\xed', b'\xce\xce\xce\xce',
             b'\x08\x00\x00\x00')  # KeePass, JKS, JCEKS; '\x08' (tor's secret_id_key head) checked below
CRED_WORDS = (r'password|passwd|passphrase|pass|pwd|secret|psk|pre-?shared-?key|token|authtok|bindpw'
              r'|requirepass|masterauth|api[_-]?key|access[_-]?key|secret[_-]?key|auth[_-]?token|credentials?')
CRED_RE = re.compile(
    rb'^[ \t]*(?:export[ \t]+|set[ \t]+)?[\w.$-]*(?:' + CRED_WORDS.encode() +
    rb')[\w.-]*[ \t]*(?:=|:|[ \t])[ \t]*(?:"[^"\s]{3,}"|\'[^\'\s]{3,}\'|[^\s"\'#;=]{3,})[ \t;]*(?:#.*)?$'
    rb'|^[ \t]*machine[ \t]+\S+[ \t]+login[ \t]+\S+[ \t]+password[ \t]+\S+'
    rb'|[a-z][a-z0-9+.-]*://[^/\s:@]+:[^/\s@]+@'
    rb'|^(?:[\w.-]+:)?[A-Z0-9]{16,128}:[A-Za-z0-9/+]{16,128}$', re.M | re.I)  # s3fs: [bucket:]id:key


def content_rule(data, config_place):
    if KEY_RE.search(data) or any(data.startswith(m) for m in KEY_MAGIC[:3]):
        return 'key'
    if config_place and b'\0' not in data and CRED_RE.search(data):
        return 'credential'
    return None


def homes(root):
    out = set()
    for p in pwd.getpwall():
        if p.pw_uid >= 1000 and p.pw_uid != 65534 or p.pw_uid == 0:
            out.add(os.path.relpath(p.pw_dir, '/') if p.pw_dir.startswith('/') else p.pw_dir)
    return out


def skel(root):
    try:
        return {n for n in os.listdir(os.path.join(root, 'etc/skel'))}
    except OSError:
        return set()


def package_index(root):
    owner = {}
    info = os.path.join(root, 'var/lib/dpkg/info')
    try:
        names = os.listdir(info)
    except OSError:
        return owner
    for n in names:
        if n.endswith('.list'):
            pkg = n[:-5].split(':')[0]
            try:
                with open(os.path.join(info, n), 'rb') as f:
                    for line in f:
                        owner.setdefault(line.rstrip(b'\n').decode('utf-8', 'replace').lstrip('/'), pkg)
            except OSError:
                pass
    return owner


def why(rel, owner):
    if rel in owner:
        return 'package ' + owner[rel]
    p = os.path.dirname(rel)
    while p:
        if p in owner and p not in ('etc', 'var/lib', 'var/cache', 'var/log', 'var/spool', 'home', 'usr/local/etc'):
            return 'made in ' + p + ' (' + owner[p] + ')'
        p = os.path.dirname(p)
    return 'made at run time'


def is_home_data(rel, home_set, skel_names, root):
    parts = rel.split('/')
    for i in range(1, len(parts)):
        top = '/'.join(parts[:i])
        if parts[i].startswith('.') and (top in home_set or (top != 'etc/skel' and skel_names and i < len(parts)
                                                               and is_home_copy(os.path.join(root, top), skel_names))):
            return True
    return False


_home_copies = {}


def is_home_copy(path, skel_names):
    if path not in _home_copies:
        try:
            have = set(os.listdir(path))
        except OSError:
            have = set()
        _home_copies[path] = skel_names <= have and bool(skel_names)
    return _home_copies[path]


def read_page(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return b''
    try:
        return os.read(fd, 4096)
    except OSError:
        return b''
    finally:
        os.close(fd)


def classify(rel, st, root, home_set, skel_names):
    m = st.st_mode
    if is_home_data(rel, home_set, skel_names, root):
        return 'home'
    system_place = rel.startswith(SYSTEM_PLACES) or rel in ('var/mail',)
    if system_place and (0 < st.st_uid < 1000 or 0 < st.st_gid < 1000):
        return 'service'
    if rel in FIXED:
        return 'fixed'
    if stat.S_ISREG(m):
        data = read_page(os.path.join(root, rel))
        config = rel.startswith(CONFIG_PLACES) or is_home_data(rel, home_set, skel_names, root)
        if content_rule(data, config):
            return 'content'
    if rel in NAMES:
        return 'name'
    return None


def markers(path):
    try:
        names = set(os.listdir(path))
    except OSError:
        return False
    return bool(names & {'PG_VERSION', 'key4.db', 'logins.json', 'Login Data', 'ibdata1', 'aria_log_control'})


def walk(root, top_rel=''):
    dev = os.lstat(root).st_dev
    stack = [top_rel]
    while stack:
        rel = stack.pop()
        path = os.path.join(root, rel) if rel else root
        try:
            st = os.lstat(path)
        except OSError:
            continue
        yield rel, st
        if stat.S_ISDIR(st.st_mode) and st.st_dev == dev:
            try:
                names = sorted(os.listdir(path), reverse=True)
            except OSError:
                continue
            stack.extend(os.path.join(rel, n) if rel else n for n in names)


SKIP = ('proc', 'sys', 'dev', 'run', 'tmp', 'work', 'var/tmp/', 'home/survey-trial', 'root/.cache')


def closed(st):
    m = st.st_mode
    if stat.S_ISLNK(m):
        return False
    if stat.S_ISDIR(m):
        return not (m & stat.S_IROTH and m & stat.S_IXOTH)
    return not m & stat.S_IROTH


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default='/')
    ap.add_argument('--out', default='-')
    ap.add_argument('--hits-only', nargs='*')
    a = ap.parse_args()
    root = a.root
    home_set, skel_names = homes(root), skel(root)
    if a.hits_only:
        n = 0
        for place in a.hits_only:
            for rel, st in walk(root, place.strip('/')):
                if not stat.S_ISREG(st.st_mode) or closed(st):
                    continue
                data = read_page(os.path.join(root, rel))
                r = content_rule(data, rel.startswith(CONFIG_PLACES))
                if r:
                    n += 1
                    hit = (KEY_RE.search(data) or CRED_RE.search(data))
                    print(f'{rel}\t{r}\t{hit.group(0)[:80]!r}' if hit else f'{rel}\t{r}')
        print(f'wrong-hit candidates: {n}', file=sys.stderr)
        return
    owner = package_index(root)
    out = sys.stdout if a.out == '-' else open(a.out, 'w')
    counts = {}
    private_tops = []   # folders a rule keeps private (their contents are 'inside')
    for rel, st in walk(root):
        if not rel or rel.startswith(SKIP) or rel in SKIP:
            continue
        if not closed(st):
            continue
        rule = classify(rel, st, root, home_set, skel_names)
        if rule is None:
            if any(rel.startswith(t + '/') for t in private_tops):
                rule = 'inside'
            elif any(markers(os.path.join(root, p)) for p in [os.path.dirname(rel), rel] if p):
                rule = 'marker'
            else:
                # a marked folder above (cluster or data folder)
                p = os.path.dirname(rel)
                rule = 'none'
                while p:
                    if markers(os.path.join(root, p)):
                        rule = 'marker'
                        break
                    p = os.path.dirname(p)
        if rule not in ('none', 'inside') and stat.S_ISDIR(st.st_mode):
            private_tops.append(rel)
        counts[rule] = counts.get(rule, 0) + 1
        try:
            u = pwd.getpwuid(st.st_uid).pw_name
        except KeyError:
            u = str(st.st_uid)
        try:
            g = grp.getgrgid(st.st_gid).gr_name
        except KeyError:
            g = str(st.st_gid)
        kind = 'd' if stat.S_ISDIR(st.st_mode) else 'f' if stat.S_ISREG(st.st_mode) else 'o'
        out.write(f'/{rel}\t{stat.S_IMODE(st.st_mode):o}\t{u}\t{g}\t{kind}\t{rule}\t{why(rel, owner)}\n')
    for k in ('home', 'service', 'fixed', 'content', 'marker', 'name', 'inside', 'none'):
        print(f'{k}\t{counts.get(k, 0)}', file=sys.stderr)
    # the entries no rule knows, each folder once with what it holds
    if a.out != '-':
        out.close()
        left = [l.rstrip('\n').split('\t') for l in open(a.out) if l.split('\t')[5] == 'none']
        shown = []
        for row in left:
            if any(row[0].startswith(t + '/') for t in shown):
                continue
            inside = sum(1 for r in left if r[0].startswith(row[0] + '/'))
            print('left\t' + '\t'.join(row[:5] + [row[6]]) + (f'\t+{inside} inside' if inside else ''), file=sys.stderr)
            if row[4] == 'd':
                shown.append(row[0])


if __name__ == '__main__':
    main()
