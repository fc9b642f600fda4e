#!/usr/bin/env python3
"""Observations and expected results for EngineTest.cpp, computed the textbook way.

Observations are made from chosen true positions (with a few deliberate errors), rounded as an
instrument records them, and reduced again by angles between sights and bearings carried from leg
to leg, latitudes and departures and the compass rule. Nothing here uses tsimport. Run it and
compare its output with the tables in EngineTest.cpp.
"""
import math

INSTRUMENT = 1.5
REFLECTOR = 1.3


def bearing(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[1] - a[1])) % 360


def observe(station, target, circle_zero, angle_error=0.0, distance_error=0.0):
    """Direction, zenith, slope and horizontal distance, as recorded."""
    horizontal = math.hypot(target[0] - station[0], target[1] - station[1]) + distance_error
    rise = target[2] + REFLECTOR - (station[2] + INSTRUMENT)
    direction = (bearing(station, target) - circle_zero + angle_error / 3600) % 360
    zenith = math.degrees(math.atan2(horizontal, rise))
    return (round(direction, 6), round(zenith, 6), round(math.hypot(horizontal, rise), 4), round(horizontal, 4))


def height(station_height, obs):
    return station_height + INSTRUMENT + obs[2] * math.cos(math.radians(obs[1])) - REFLECTOR


def turn(angle):
    angle = math.fmod(angle, 360)
    return angle - 360 if angle > 180 else angle + 360 if angle <= -180 else angle


def traverse(start, start_bearing_to_back, setups, closing_known, closing_sight=None):
    """setups: (backsight direction, foresight observation) per set-up in order. Returns the leg
    bearings and lengths, the unadjusted stations, the end as computed and the angular misclosure."""
    back_bearing = start_bearing_to_back
    position = start
    stations, bearings, lengths = [start], [], []
    for back_direction, fore in setups:
        leg = (back_bearing + fore[0] - back_direction) % 360
        bearings.append(leg)
        lengths.append(fore[3])
        position = (position[0] + fore[3] * math.sin(math.radians(leg)),
                    position[1] + fore[3] * math.cos(math.radians(leg)),
                    height(position[2], fore))
        stations.append(position)
        back_bearing = (leg + 180) % 360
    angular = None
    if closing_sight:
        back_direction, fore_direction, fore_known = closing_sight
        carried = back_bearing + fore_direction - back_direction
        angular = turn(carried - bearing(closing_known, fore_known))
    return bearings, lengths, stations, angular


def compass(start, end, bearings, lengths, angular):
    angles = len(bearings) + 1
    bearings = [b - (i + 1) * angular / angles for i, b in enumerate(bearings)] if angular is not None else bearings
    de = [l * math.sin(math.radians(b)) for b, l in zip(bearings, lengths)]
    dn = [l * math.cos(math.radians(b)) for b, l in zip(bearings, lengths)]
    miss_e = start[0] + sum(de) - end[0]
    miss_n = start[1] + sum(dn) - end[1]
    total = sum(lengths)
    e, n, out = start[0], start[1], []
    for i in range(len(lengths) - 1):
        e += de[i] - miss_e * lengths[i] / total
        n += dn[i] - miss_n * lengths[i] / total
        out.append((e, n))
    return bearings, out, (miss_e, miss_n)


def balanced(label, start, end, bearings, lengths, angular):
    """The misclosure the compass rule distributes, after the angular balance, and its precision."""
    miss_e, miss_n = compass(start, end, bearings, lengths, angular)[2]
    total = math.hypot(miss_e, miss_n)
    show(label + " balanced dE, dN, total, precision", [miss_e, miss_n, total, sum(lengths) / total])


def show(label, values):
    print(label, ", ".join("%.6f" % v for v in values))


def link():
    print("== link traverse: B (backsight A) T1 T2 T3 to C, closing on D; 10\" at T1, +40 mm on T2-T3")
    A, B, C, D = (1000.0, 1000.0, 50.0), (1200.0, 1100.0, 52.0), (1800.0, 1150.0, 49.0), (1900.0, 1300.0, 47.0)
    T = [(1350.0, 1180.0, 53.5), (1500.0, 1120.0, 51.2), (1640.0, 1210.0, 50.4)]
    route = [B] + T + [C]
    zeros = [12.5, 200.25, 75.0, 310.125, 5.5]
    setups = []
    for i in range(4):
        back = A if i == 0 else route[i - 1]
        bs = observe(route[i], back, zeros[i])
        fs = observe(route[i], route[i + 1], zeros[i], 10.0 if i == 1 else 0.0, 0.040 if i == 2 else 0.0)
        show("set-up %d backsight" % i, bs)
        show("set-up %d foresight" % i, fs)
        setups.append((bs[0], fs))
    closing_back = observe(C, T[2], zeros[4])
    closing_fore = observe(C, D, zeros[4])
    show("closing backsight", closing_back)
    show("closing foresight", closing_fore)
    bearings, lengths, stations, angular = traverse(B, bearing(B, A), setups, C, (closing_back[0], closing_fore[0], D))
    end = stations[-1]
    for name, s in zip(["T1", "T2", "T3"], stations[1:4]):
        show("computed " + name, s)
    total = math.hypot(end[0] - C[0], end[1] - C[1])
    show("length, angular (\"), dE, dN, dH, total, precision",
         [sum(lengths), angular * 3600, end[0] - C[0], end[1] - C[1], end[2] - C[2], total, sum(lengths) / total])
    balanced("link", B, C, bearings, lengths, angular)


def loop():
    print("== loop: P1 (backsight R) P2 P3 P4 back to P1, re-occupied onto R; side shot S from P3")
    R, P1 = (5000.0, 5300.0, 10.0), (5000.0, 5000.0, 12.0)
    P = [(5220.0, 5080.0, 13.0), (5300.0, 4850.0, 11.5), (5080.0, 4760.0, 12.8)]
    S = (5350.0, 4900.0, 11.0)
    route = [P1] + P + [P1]
    zeros = [0.0, 123.4, 250.0, 33.3, 180.0]
    errors = [(4.0, 0.0), (-6.0, 0.012), (5.0, -0.020), (3.0, 0.015)]
    setups = []
    for i in range(4):
        back = R if i == 0 else route[i - 1]
        bs = observe(route[i], back, zeros[i])
        fs = observe(route[i], route[i + 1], zeros[i], *errors[i])
        show("set-up %d backsight" % i, bs)
        show("set-up %d foresight" % i, fs)
        setups.append((bs[0], fs))
        if i == 2:
            side = observe(route[i], S, zeros[i])
            show("set-up 2 side shot S", side)
    closing_back = observe(P1, P[2], zeros[4])
    closing_fore = observe(P1, R, zeros[4], 2.0)
    show("closing backsight", closing_back)
    show("closing foresight", closing_fore)
    bearings, lengths, stations, angular = traverse(P1, bearing(P1, R), setups, P1, (closing_back[0], closing_fore[0], R))
    end = stations[-1]
    total = math.hypot(end[0] - P1[0], end[1] - P1[1])
    show("length, angular (\"), dE, dN, total, precision",
         [sum(lengths), angular * 3600, end[0] - P1[0], end[1] - P1[1], total, sum(lengths) / total])
    balanced("loop", P1, P1, bearings, lengths, angular)
    adjusted_bearings, adjusted, _ = compass(P1, P1, bearings, lengths, angular)
    for name, s in zip(["P2", "P3", "P4"], adjusted):
        show("adjusted " + name, s)
    # The side shot from adjusted P3, turned from its backsight: by the two shares of the angles at
    # P1 and P2 that corrected the bearing back to P2, not by P3's own, which turns only the foresight.
    orientation = adjusted_bearings[1] + 180.0 - setups[2][0]
    b = math.radians(orientation + side[0])
    show("adjusted S", (adjusted[1][0] + side[3] * math.sin(b), adjusted[1][1] + side[3] * math.cos(b)))


link()
loop()
