#!/usr/bin/env python3
"""SystemTimeToTzSpecificLocalTime and TzSpecificLocalTimeToSystemTime of libvelmora.so (through ctypes)
against Python's zoneinfo, for every tzdata zone whose footer a zone record holds (the Mm.w.d and Jn
forms, whole minutes, hours 0-23), at each transition of 2026-2060 +-1 minute and +-1 hour and at
random instants. A year whose transitions under the zone's file differ from its footer's is skipped.
Local times are compared only where they name one instant: the skipped hour differs from zoneinfo's
fold=0 by design (the library reads it as daylight time), and the repeated hour takes its first pass.
"""

import argparse
import ctypes
import datetime
import os
import random
import re
import sys
import time
import zoneinfo

ROOT = "/usr/share/zoneinfo"
UTC = datetime.timezone.utc


class SYSTEMTIME(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint16) for n in
                ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond", "wMilliseconds")]


class TIME_ZONE_INFORMATION(ctypes.Structure):
    _fields_ = [("Bias", ctypes.c_int32), ("StandardName", ctypes.c_uint16 * 32), ("StandardDate", SYSTEMTIME),
                ("StandardBias", ctypes.c_int32), ("DaylightName", ctypes.c_uint16 * 32),
                ("DaylightDate", SYSTEMTIME), ("DaylightBias", ctypes.c_int32)]


assert ctypes.sizeof(TIME_ZONE_INFORMATION) == 172

NAME = r"(?:[A-Za-z]{3,}|<[^>]+>)"
CLOCK = r"[+-]?\d{1,3}(?::\d\d(?::\d\d)?)?"
RULE = r"(M\d+\.\d\.\d|J\d+|\d+)(?:/(" + CLOCK + "))?"
POSIX = re.compile("^" + NAME + "(" + CLOCK + ")(?:" + NAME + "(" + CLOCK + ")?," + RULE + "," + RULE + ")?$")
DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def seconds(clock):
    sign = -1 if clock.startswith("-") else 1
    parts = [int(p) for p in clock.lstrip("+-").split(":")] + [0, 0]
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def transition(rule, clock):
    """A SYSTEMTIME for one rule, or None when a zone record cannot hold it."""
    at = seconds(clock) if clock else 7200
    if at % 60 or not 0 <= at < 86400 or not rule[0] in "MJ":
        return None
    if rule[0] == "M":
        month, week, day = map(int, rule[1:].split("."))
        return SYSTEMTIME(0, month, day, week, at // 3600, at // 60 % 60, 0, 0)
    day, month = int(rule[1:]), 0
    while day > DAYS[month]:
        day -= DAYS[month]
        month += 1
    return SYSTEMTIME(1, month + 1, 0, day, at // 3600, at // 60 % 60, 0, 0)


def zone_rule(footer):
    m = POSIX.match(footer)
    if not m:
        return None
    std, dst, start, start_at, end, end_at = m.groups()
    if seconds(std) % 60 or (dst and seconds(dst) % 60):
        return None
    zone = TIME_ZONE_INFORMATION()
    zone.Bias = seconds(std) // 60
    if start:
        daylight = seconds(dst) // 60 if dst else zone.Bias - 60
        zone.DaylightBias = daylight - zone.Bias
        daylight_date, standard_date = transition(start, start_at), transition(end, end_at)
        if daylight_date is None or standard_date is None:
            return None
        zone.DaylightDate, zone.StandardDate = daylight_date, standard_date
    elif dst:
        return None
    return zone


def footer_of(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"TZif") or data[4:5] < b"2":
        return None
    return data.rstrip(b"\n").rsplit(b"\n", 1)[-1].decode()


def transitions(off, year):
    """The instants of the year at which off(t) changes, to the second."""
    found, step = [], 3 * 86400
    t = int(datetime.datetime(year, 1, 1, tzinfo=UTC).timestamp())
    end = int(datetime.datetime(year + 1, 1, 1, tzinfo=UTC).timestamp())
    while t < end:
        low, high = t, t + step
        if off(low) != off(high):
            while high - low > 1:
                mid = (low + high) // 2
                if off(mid) == off(low):
                    low = mid
                else:
                    high = mid
            found.append(high)
        t += step
    return found


def as_system(d):
    return SYSTEMTIME(d.year, d.month, (d.weekday() + 1) % 7, d.day, d.hour, d.minute, d.second, 0)


def fields(st):
    return (st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--platform", required=True)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(ROOT, "America", "New_York")):
        print("no tzdata")
        return 77
    ctypes.CDLL(args.platform, mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(args.library, mode=ctypes.RTLD_GLOBAL)
    to_local, to_utc = lib.SystemTimeToTzSpecificLocalTime, lib.TzSpecificLocalTimeToSystemTime

    rng = random.Random(35)
    compared, skipped, years_skipped, points, failures = 0, [], 0, 0, []
    for name in sorted(zoneinfo.available_timezones()):
        path = os.path.join(ROOT, name)
        footer = footer_of(path) if os.path.isfile(path) else None
        zone = zone_rule(footer) if footer is not None else None
        if zone is None:
            skipped.append("%s (%s)" % (name, footer))
            continue
        compared += 1
        own = zoneinfo.ZoneInfo(name)
        os.environ["TZ"] = footer  # the footer alone, through the C library
        time.tzset()
        for year in range(2026, 2061):
            moments = transitions(lambda s: datetime.datetime.fromtimestamp(s, own).utcoffset().total_seconds(), year)
            if moments != transitions(lambda s: time.localtime(s).tm_gmtoff, year):
                years_skipped += 1
                continue
            instants = [t + d for t in moments for d in (-3600, -60, 0, 60, 3600)]
            instants += [int(datetime.datetime(year, 1, 1, tzinfo=UTC).timestamp()) + rng.randrange(365 * 86400)
                         for _ in range(4)]
            for t in instants:
                utc = datetime.datetime.fromtimestamp(t, UTC)
                local = utc.astimezone(own)
                out = SYSTEMTIME()
                points += 1
                if not to_local(ctypes.byref(zone), ctypes.byref(as_system(utc)), ctypes.byref(out)) or \
                        fields(out) != fields(as_system(local)):
                    failures.append("%s %sZ: library %s, zoneinfo %s" % (name, utc, fields(out), local))
                naive = local.replace(tzinfo=None)
                first, second = naive.replace(tzinfo=own, fold=0), naive.replace(tzinfo=own, fold=1)
                if first.utcoffset() != second.utcoffset():
                    continue  # skipped or repeated
                back = SYSTEMTIME()
                if not to_utc(ctypes.byref(zone), ctypes.byref(as_system(local)), ctypes.byref(back)) or \
                        fields(back) != fields(as_system(utc)):
                    failures.append("%s local %s: library %s, zoneinfo %sZ" % (name, naive, fields(back), utc))
    print("zones compared: %d, years skipped: %d, points: %d, disagreements: %d"
          % (compared, years_skipped, points, len(failures)))
    print("skipped (no representable footer): %d: %s" % (len(skipped), "; ".join(skipped)))
    for f in failures[:20]:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
