#!/usr/bin/env python3
"""Compares a reset copy of a tree with the tree it was copied from.

  secrets_compare.py ORIGINAL RESET [KTHELPER_OUTPUT] [BROKEN_LISTING]

A secret is an entry of ORIGINAL that others could not read: its own mode
denies them, or a folder inside the tree (not the tree's top) that leads to it
does.  Prints one line of counts, then one line per fault:
  open      secrets that others can read in RESET
  grouplost entries whose group (with an account other than the owner, or one
            that system programs read through) lost a permission that
            others did not have in ORIGINAL
  lines     entries whose mode no "Kept private:" or summary line gives
  closed    entries that others could read in ORIGINAL (through every folder
            of the tree) and cannot read in RESET: wrong hits on a stock tree
  changed   entries whose mode differs from ORIGINAL (for information)
  setid     files whose set-user-ID or set-group-ID bits differ from ORIGINAL
"""
import grp
import os
import pwd
import re
import stat
import sys


def walk(top):
    """Relative path -> lstat result, for every entry under top (top is '')."""
    out = {}
    stack = ['']
    while stack:
        rel = stack.pop()
        path = os.path.join(top, rel) if rel else top
        try:
            st = os.lstat(path)
        except OSError:
            continue
        out[rel] = st
        if stat.S_ISDIR(st.st_mode):
            try:
                names = os.listdir(path)
            except OSError:
                continue
            for n in names:
                stack.append(os.path.join(rel, n) if rel else n)
    return out


def parent(rel):
    return os.path.dirname(rel)


def closed_to_others(st):
    m = st.st_mode
    if stat.S_ISDIR(m):
        return not (m & stat.S_IROTH and m & stat.S_IXOTH)
    return not m & stat.S_IROTH


def readable_by_others(entries, rel):
    """Others can read rel: its own mode lets them, and every folder between
    the top (excluded) and rel lets them through."""
    st = entries.get(rel)
    if st is None or stat.S_ISLNK(st.st_mode):
        return False
    m = st.st_mode
    if stat.S_ISDIR(m):
        if not (m & stat.S_IROTH):
            return False
    elif not m & stat.S_IROTH:
        return False
    p = parent(rel)
    while p:
        pm = entries[p].st_mode
        if not pm & stat.S_IXOTH:
            return False
        p = parent(p)
    return True


def secrets(entries):
    out = set()
    for rel, st in entries.items():
        if not rel or stat.S_ISLNK(st.st_mode):
            continue
        if closed_to_others(st):
            out.add(rel)
            continue
        p = parent(rel)
        while p:
            if entries[p].st_mode & stat.S_IXOTH == 0:
                out.add(rel)
                break
            p = parent(p)
    return out


# Groups that programs other than the owner's use to read what the group
# may read, whether or not an account is in them today.
SHARED_GROUPS = {'adm', 'systemd-journal', 'ssl-cert', 'shadow', 'crontab', 'mail', 'Debian-exim',
                 'dovecot', 'sambashare', 'postdrop', 'utmp'}


def others_in_group(gid, uid):
    """Whether an account other than the owner belongs to the group, or the
    group is one that system programs read through: only then does the
    group's reading matter."""
    key = (gid, uid)
    if key not in _members:
        try:
            g = grp.getgrgid(gid)
            members = set(g.gr_mem)
            if g.gr_name in SHARED_GROUPS:
                members.add('(programs)')
        except KeyError:
            members = set()
        members |= {p.pw_name for p in pwd.getpwall() if p.pw_gid == gid}
        # Root's own group: root reads everything, so only another member
        # would lose anything.
        if gid == 0:
            members.discard('root')
        try:
            members.discard(pwd.getpwuid(uid).pw_name)
        except KeyError:
            pass
        _members[key] = bool(members)
    return _members[key]


_members = {}


def announced(output, top):
    """Modes the output names: a set of modes for every entry, and per path
    the modes its Kept private line gives."""
    modes, kept = set(), {}
    for line in output.splitlines():
        m = re.match(r'-- Reset Engine found [\d,]+ items? which should have the permissions (\d+)', line)
        if m:
            modes.add(int(m.group(1), 8))
            continue
        m = re.match(r'Kept private: (.*) \((.*)\)$', line)
        if m:
            path, values = m.group(1), m.group(2)
            nums = [int(x, 8) for x in re.findall(r'\b(\d{3,4})\b', values)]
            kept[path] = (values, nums)
    return modes, kept


def main():
    orig, reset = sys.argv[1], sys.argv[2]
    output = open(sys.argv[3], errors='replace').read() if len(sys.argv) > 3 else ''
    before = walk(orig)
    after = walk(reset)
    faults = []
    opened = grouplost = lines = changed = closed = setid = 0
    private_before = secrets(before)
    for rel in sorted(private_before):
        if rel in after and readable_by_others(after, rel):
            opened += 1
            faults.append('open %04o->%04o %s' % (before[rel].st_mode & 0o7777, after[rel].st_mode & 0o7777, rel))
    for rel in sorted(before):
        if rel and rel not in private_before and readable_by_others(before, rel) and rel in after \
                and not readable_by_others(after, rel):
            closed += 1
            faults.append('closed %04o->%04o %s' % (before[rel].st_mode & 0o7777, after[rel].st_mode & 0o7777, rel))
    for rel, st in before.items():
        a = after.get(rel)
        if a is None or stat.S_ISLNK(st.st_mode) or not rel:
            continue
        if (a.st_mode & 0o7777) != (st.st_mode & 0o7777):
            changed += 1
        if stat.S_ISREG(st.st_mode) and (a.st_mode & 0o6000) != (st.st_mode & 0o6000):
            setid += 1
            faults.append('setid %04o->%04o %s' % (st.st_mode & 0o7777, a.st_mode & 0o7777, rel))
        # group-shared: a group other than the owner's own reads it
        # the group's reading (or, for a folder, adding) that others lack
        shared = st.st_mode & 0o070 & ~(st.st_mode & 0o007) << 3
        if shared & ~a.st_mode and others_in_group(st.st_gid, st.st_uid):
            grouplost += 1
            faults.append('grouplost %04o->%04o %s' % (st.st_mode & 0o7777, a.st_mode & 0o7777, rel))
    if output:
        modes, kept = announced(output, reset)
        left = set(re.findall(r'^Left alone: "(.*)" ', output, re.M))
        # entries under each Kept private path, with the modes it names
        kept_rel = {}
        for path, (values, nums) in kept.items():
            if not path.startswith(reset):
                continue
            kept_rel[os.path.relpath(path, reset) if path != reset else ''] = (values, nums)
        for rel, st in after.items():
            if stat.S_ISLNK(st.st_mode):
                continue
            mode = st.st_mode & 0o7777
            full = os.path.join(reset, rel) if rel else reset
            if full in left:
                continue
            # the Kept private line of rel itself, or the nearest one above
            # it that speaks of what is inside
            ok, cover = None, None
            if rel in kept_rel:
                values, nums = kept_rel[rel]
                cover = (rel, kept_rel[rel])
                if values.startswith('folders and programs') and stat.S_ISDIR(st.st_mode):
                    ok = mode == nums[0]
                elif nums:
                    ok = mode == nums[0]
            if ok is None:
                p = parent(rel) if rel else None
                while p is not None:
                    if p in kept_rel:
                        values, nums = kept_rel[p]
                        if values.startswith('folders and programs'):
                            cover = (p, kept_rel[p])
                            ok = mode == nums[0] if stat.S_ISDIR(st.st_mode) else mode in nums
                            break
                        if 'inside it' in values:
                            cover = (p, kept_rel[p])
                            inner = re.search(r'folders and programs (\d+)', values)
                            dmode = int(inner.group(1), 8) if inner else None
                            ok = mode == dmode if stat.S_ISDIR(st.st_mode) else mode in nums[1:]
                            break
                    p = parent(p) if p else None
            if ok is None:
                ok = mode in modes
            if not ok:
                lines += 1
                faults.append('lines %04o %s%s' % (mode, rel, ' (under Kept private %s: %s)' % (cover[0], cover[1][0]) if cover else ''))
    print('open=%d grouplost=%d lines=%d closed=%d changed=%d entries=%d secrets=%d setid=%d' %
          (opened, grouplost, lines, closed, changed, len(after), len(private_before), setid))
    for f in faults:
        print(f)


main()
