#!/usr/bin/env python3
"""Computed positions against true coordinates, in every unit setting and every output.

Usage: truth_audit.py TSIMPORT WORKDIR

True coordinates are chosen here. From them this script works out what an instrument records
(circle readings under an orientation of its own, zenith angles with curvature and refraction
taken out, slope and horizontal distances, the reflector's height, a collimation and an index
error that face I and face II cancel, raw distances that the station's air made 37 ppm short) and
writes them as a survey file in each unit setting, the units coming from the file's header or from
the settings, and once more on a UTM grid, its distances measured on the ground. tsimport reads each file and every output is read back: each position must be the true
one (or, for the traverse with errors put in, the one a surveyor's compass-rule computation here
gives), in metres, with no height where none can be known, and the same value in every output.
Uses Python's math only, no code of the project.

Tolerances come from the file's rounding. Distances and coordinates are written to 10 µm
(5 decimals; a foot's 5th decimal is 3 µm), angles to about 0.002" (7 decimals of a degree or a
gon, 6 of a mil, 3 of a second of D.MMSS). Over sights of at most 450 m and two legs carried on,
that is under 20 µm of position, so 0.1 mm (TOL) holds every rounding with room and still sees a
foot read as the other (2 ppm: 9 mm at these coordinates), refraction off by a tenth (0.6 mm at
300 m) or a unit applied twice. The table prints millimetres: TABLE_TOL adds half of one.
"""
import csv
import io
import json
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

try:
    import ezdxf
except ImportError:  # Debian's python3-ezdxf; the DXF is then read by nothing here
    ezdxf = None

TOL = 1e-4  # m: positions, heights, distances
TABLE_TOL = TOL + 5e-4
ANGLE_TOL = 1e-6  # degrees (0.004"): a reading read back, or an orientation
R = 6371000.0  # the mean radius
REFRACTION = {None: 0.13, "0.2": 0.2, "off": 1.0}  # --refraction: k; off leaves the rise on the plane
CURRENT = {"k": 0.13, "scale": 1.0}  # of the case being written: refraction, grid scale
US_FT, FT = 1200.0 / 3937.0, 0.3048
HPA_PER_MMHG = 1.33322387415
HPA_PER_PSI = 68.94757293168

# The truth, N E H in metres. K are known (in the file), T the traverse, P points, F1 a free station.
TRUE = {
    "K1": (5000.0, 3000.0, 120.5),
    "K2": (5240.6, 3180.25, 118.9),
    "K3": (4870.21, 3260.12, 121.05),
    "K4": (4720.4, 3410.8, 119.3),
    "T1": (4860.12, 3120.33, 121.87),
    "T2": (4790.55, 3280.64, 122.41),
    "P1": (5060.25, 3090.88, 119.72),
    "P2": (4950.33, 2930.44, 121.12),
    "P3": (5030.0, 2960.0, None),  # sighted without a zenith angle: no height can be known
    "P4": (4830.77, 3190.04, 120.66),
    "F1": (4960.0, 3350.0, 122.0),
    "P5": (4990.0, 3400.0, 121.5),
    "X1": (4900.0, 3330.0, 131.0),  # by direction and zenith alone, from K1 and K4: intersected
    "F2": (5080.0, 3290.0, 123.4),  # a free station by directions alone
    "Q1": (4800.0, 3500.0, 118.0),  # set up first, placed only later from K4
    "P6": (4760.0, 3560.0, 117.5),
}
KNOWN = ["K1", "K2", "K3", "K4"]
IH = {"K1": 1.552, "T1": 1.498, "T2": 1.505, "K4": 1.611, "F1": 1.47, "F2": 1.533, "Q1": 1.402}
TARGET = 1.3  # --target-height, where no field gives one
# Each set-up: station, its circle's orientation (degrees), its sights; K1 and the free station F1
# see every target in both faces, with a collimation and an index error that the faces cancel.
COLLIMATION, INDEX = 6.0 / 3600, 9.0 / 3600
TWO_FACES = {"K1", "F1"}
SETUPS = [
    ("Q1", 66.6, ["K3", "P6"]),
    ("K1", 37.123456, ["K2", "K3", "P1", "P2", "P3", "X1", "T1"]),
    ("T1", 211.5, ["K1", "P4", "T2"]),
    ("T2", 305.25, ["T1", "K4"]),
    ("K4", 12.0, ["T2", "K3", "X1", "Q1"]),
    ("F1", 150.75, ["K2", "K3", "K4", "P5"]),
    ("F2", 280.5, ["K1", "K2", "K4"]),
]
HORIZONTAL_ONLY = {("K1", "P3"), ("F1", "K3")}  # direction and horizontal distance, no zenith
SLOPE_ONLY = {"P2"}  # no horizontal distance: tsimport takes slope × sin(zenith)
DIRECTION_ONLY = {"X1"}  # no distance at all
FREE = {"F1": [], "F2": ["K1", "K2", "K4"]}  # free stations, and the sights they take without a distance
METEO = (942.0, 31.5)  # hPa, °C at every station

# Errors put into the traverse file: T1's distance to T2 and T2's reading of K4.
TRAVERSE_SETUPS = [s for s in SETUPS if s[0] in ("K1", "T1", "T2", "K4")]
DISTANCE_ERROR = ("T1", "T2", 0.012)  # m
ANGLE_ERROR = ("T2", "K4", 4.0 / 3600)  # degrees
# K1's reading of K3 10" on: K1 is oriented on the mean over K2 and K3 weighted by their distances.
ORIENT_ERROR = ("K1", "K3", 10.0 / 3600)
ZENITH_ERROR = ("T1", "T2", 10.0 / 3600)  # degrees: its rise 8.5 mm short, half of it in the mean

# The cases: angle, distance, pressure, temperature units and coordinate order, each as its choice
# number (1.. as `tsimport units` lists them), every choice once from the header and once from the
# settings (the header then says otherwise, to show the settings win); the reading; whether the
# distances are raw, to be corrected for the atmosphere; --refraction.
ANGLES = {1: "dms", 2: "gon", 3: "mil", 4: "deg"}
DISTANCES = {1: 1.0, 2: FT, 3: US_FT}
PRESSURES = {1: "kPa", 2: "mmHg", 3: "inHg", 4: "mbar", 5: "psi"}
TEMPERATURES = {1: "C", 2: "F"}
CASES = [
    # name, (angle, distance, pressure, temperature, order), from, reading, raw distances, --refraction
    ("deg_m_header", (4, 1, 1, 1, 1), "header", "zenith", False, None),
    ("dms_ft_header", (1, 2, 2, 2, 2), "header", "zenith", True, None),
    ("gon_usft_settings", (2, 3, 3, 1, 1), "settings", "zenith", True, "0.2"),
    ("mil_m_settings", (3, 1, 4, 2, 2), "settings", "elevation", True, None),
    ("deg_usft_header", (4, 3, 5, 1, 2), "header", "target_height", True, None),
    ("gon_ft_settings", (2, 2, 1, 2, 1), "settings", "zenith", False, "off"),
    ("dms_m_settings", (1, 1, 5, 1, 1), "settings", "target_height", False, None),
    ("mil_ft_header", (3, 2, 2, 1, 1), "header", "zenith", True, None),
    ("gon_m_header", (2, 1, 3, 2, 2), "header", "zenith", True, None),
    ("deg_ft_settings", (4, 2, 2, 1, 2), "settings", "zenith", True, None),
    ("mil_usft_header", (3, 3, 4, 1, 1), "header", "elevation", True, None),
]
SETTING_KEYS = ["AngleUnit", "DistUnit", "PressureUnit", "TempUnit", "CoordOrder"]

# The survey again, moved onto UTM zone 33 north about the known places' mean at 52° N 16.5° E,
# its distances measured on the ground: tsimport takes them onto the grid by the projection's scale
# there and R / (R + h), h the known places' mean height plus the geoid separation given.
GRID_CASE = ("utm33_grid", (4, 1, 2, 1, 2), "header", "zenith", True, None)
GRID_AT = (52.0, 16.5, 15.0)  # latitude, longitude, the zone's central meridian
GEOID = 40.0


def bearing(a, b):
    """Grid bearing a to b in degrees, and the horizontal distance."""
    dn, de = b[0] - a[0], b[1] - a[1]
    return math.degrees(math.atan2(de, dn)) % 360.0, math.hypot(dn, de)


def refractivity(hpa, celsius):
    # Group refractivity of dry air for a 0.658 µm carrier (Barrel and Sears, IAG 1999).
    lam2 = 0.658 ** 2
    ng = 287.6155 + 4.88660 / lam2 + 0.06800 / lam2 ** 2
    return ng * 273.15 / 1013.25 * hpa / (273.15 + celsius)


def atmosphere_ppm():
    return refractivity(1013.25, 12.0) - refractivity(*METEO)


# --- Writing values as the instrument does ---------------------------------------------------

def fmt_angle(deg, unit, wrap=True):
    if wrap:
        deg %= 360.0
    if deg < 0:
        return "-" + fmt_angle(-deg, unit, False)
    if unit == "deg":
        return f"{deg:.7f}"
    if unit == "gon":
        return f"{deg / 0.9:.7f}"
    if unit == "mil":
        return f"{deg * 6400 / 360:.6f}"
    millis = round(deg * 3600 * 1000)  # D.MMSSsss, thousandths of a second
    d, rest = divmod(millis, 3600 * 1000)
    m, s = divmod(rest, 60 * 1000)
    return f"{d}.{m:02d}{s // 1000:02d}{s % 1000:03d}"


def read_angle(text, unit):
    """What the file's text is in degrees, worked out here from the text."""
    if text.startswith("-"):
        return -read_angle(text[1:], unit)
    if unit == "dms":
        whole, frac = text.split(".")
        frac = frac.ljust(4, "0")
        return int(whole) + int(frac[:2]) / 60 + float(frac[2:4] + "." + frac[4:]) / 3600
    return float(text) * {"deg": 1.0, "gon": 0.9, "mil": 360 / 6400}[unit]


def fmt_len(metres, per_unit):
    return f"{metres / per_unit:.5f}"


def fmt_pressure(hpa, unit):
    value = {"kPa": hpa / 10, "mmHg": hpa / HPA_PER_MMHG, "inHg": hpa / HPA_PER_MMHG / 25.4,
             "mbar": hpa, "psi": hpa / HPA_PER_PSI}[unit]
    return f"{value:.6f}"


def fmt_temperature(celsius, unit):
    return f"{celsius:.4f}" if unit == "C" else f"{celsius * 9 / 5 + 32:.4f}"


def sight_values(station, target, errors=()):
    """Horizontal direction (before orientation), zenith, slope, and the horizontal distance on
    the grid; the instrument measures it on the ground, the grid's scale apart."""
    st, tg = TRUE[station], TRUE[target]
    az, grid = bearing(st, tg)
    hz = grid / CURRENT["scale"]
    for s, t, de in errors:
        if (s, t) == (station, target):
            hz += de
    zenith = None
    slope = None
    if tg[2] is not None and station in IH:
        # The rise the instrument sees: the true one less curvature and refraction.
        rise = tg[2] + TARGET_OF[target] - st[2] - IH[station] - (1 - CURRENT["k"]) * hz * hz / (2 * R)
        zenith = math.degrees(math.atan2(hz, rise))
        slope = math.hypot(hz, rise)
    return az, zenith, slope, hz * CURRENT["scale"]


TARGET_OF = {name: TARGET for name in TRUE}


def reflector_heights(reading):
    # With the reflector's height in a field each target has its own; else --target-height.
    for i, name in enumerate(sorted(TRUE)):
        TARGET_OF[name] = 1.1 + 0.05 * i if reading == "target_height" else TARGET


def write_survey(path, case, setups, errors=(), angle_errors=(), zenith_errors=()):
    name, (au, du, pu, tu, order), source, reading, raw, refraction = case
    angle, per, pressure, temperature = ANGLES[au], DISTANCES[du], PRESSURES[pu], TEMPERATURES[tu]
    reflector_heights(reading)
    CURRENT["k"] = REFRACTION[refraction]
    if source == "settings":
        # The header says otherwise in every digit the settings fix.
        header = "".join(str(1 + (c % m)) for c, m in zip((au, du, pu, tu, order), (4, 3, 5, 2, 2)))
    else:
        header = f"{au}{du}{pu}{tu}{order}"
    factor = 1 / (1 + atmosphere_ppm() * 1e-6) if raw else 1.0
    lines = ["01NM TS670 204117", f"02NM TRUTH {name}", f"03NM {header}",
             f"04NM {fmt_temperature(METEO[1], temperature)}", f"05NM {fmt_pressure(METEO[0], pressure)}"]

    def coords(p):
        n, e, h = (fmt_len(v, per) if v is not None else "" for v in p)
        return f"{n},{e},{h}" if order == 1 else f"{e},{n},{h}"

    for k in KNOWN:
        lines.append(f"B,{k},KNOWN,{coords(TRUE[k])}" if k == "K3" else f"A,{k},{coords(TRUE[k])}")
    written = []  # (station, target, first angle text, second, first distance, second) as written
    for station, orientation, targets in setups:
        st = coords(TRUE[station]) if station in KNOWN else ",,"
        lines.append(f"C,{station},,{st},{fmt_len(IH[station], per)}")
        # An elevation has no face II; two faces where the set-up is on K1.
        faces = [0, 1] if station in TWO_FACES and reading != "elevation" else [0]
        for face in faces:
            for target in (targets if face == 0 else reversed(targets)):
                az, zen, slope, hz = sight_values(station, target, errors)
                direction = az - orientation
                for s, t, da in angle_errors:
                    if (s, t) == (station, target):
                        direction += da
                if len(faces) == 2:
                    direction += COLLIMATION if face == 0 else 180.0 - COLLIMATION
                    if zen is not None:
                        zen = zen + INDEX if face == 0 else 360.0 - zen + INDEX
                for s, t, dz in zenith_errors:
                    if (s, t) == (station, target):
                        zen += dz
                if (station, target) in HORIZONTAL_ONLY:
                    zen = slope = None
                a1 = fmt_angle(direction, angle)
                a2 = ""
                if zen is not None:
                    a2 = (fmt_angle(90.0 - zen, angle, False) if reading == "elevation"
                          else fmt_angle(zen, angle))
                d1 = fmt_len(slope * factor, per) if slope is not None else ""
                if reading == "target_height":
                    d2 = fmt_len(TARGET_OF[target], per)
                else:
                    d2 = "" if target in SLOPE_ONLY else fmt_len(hz / CURRENT["scale"] * factor, per)
                if target in DIRECTION_ONLY or target in FREE.get(station, []):
                    d1 = ""
                    if reading != "target_height":
                        d2 = ""
                code = "BS" if target == targets[0] else ""
                key = "E" if target == "K3" else "D"
                lines.append(f"{key},{target},{code},{a1},{a2},{d1},{d2}")
                written.append((station, target, a1, a2, d1, d2))
    lines.append("F,END")
    with open(path, "w", encoding="ascii", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return written


# --- What a surveyor computes for the traverse with errors ------------------------------------

def polar(at, az, hz):
    return (at[0] + hz * math.cos(math.radians(az)), at[1] + hz * math.sin(math.radians(az)))


def compass_reference():
    """Computed and compass-adjusted plan positions of the traverse K1 T1 T2 K4 with the errors."""
    ori = {name: o for name, o, _ in TRAVERSE_SETUPS}
    hz = {}
    for s, _, targets in TRAVERSE_SETUPS:
        for t in targets:
            hz[(s, t)] = sight_values(s, t, [DISTANCE_ERROR])[3]
    errors = {e[:2]: e[2] for e in (ANGLE_ERROR, ORIENT_ERROR)}
    reading = {(s, t): bearing(TRUE[s], TRUE[t])[0] - ori[s] + errors.get((s, t), 0.0)
               for s, _, targets in TRAVERSE_SETUPS for t in targets}
    chain = ["K1", "T1", "T2", "K4"]
    # Carried on: each station oriented on its backsight as computed.
    at = {"K1": TRUE["K1"][:2]}
    d2, d3 = bearing(TRUE["K1"], TRUE["K2"])[1], bearing(TRUE["K1"], TRUE["K3"])[1]
    orientation = {"K1": ori["K1"] - ORIENT_ERROR[2] * d3 / (d2 + d3)}
    legs = []
    for a, b in zip(chain, chain[1:]):
        az = orientation[a] + reading[(a, b)]
        legs.append((az, hz[(a, b)]))
        at[b] = polar(at[a], az, hz[(a, b)])
        orientation[b] = bearing(at[b], at[a])[0] - reading[(b, a)]
    carried = orientation["K4"] + reading[("K4", "K3")]
    angular = (carried - bearing(TRUE["K4"], TRUE["K3"])[0] + 180) % 360 - 180
    n = len(chain)
    # The angular misclosure shared equally among the angles, then the compass rule.
    balanced = {"K1": at["K1"]}
    for i, (a, b) in enumerate(zip(chain, chain[1:])):
        balanced[b] = polar(balanced[a], legs[i][0] - angular * (i + 1) / n, legs[i][1])
    known = TRUE["K4"]
    mis = (at["K4"][0] - known[0], at["K4"][1] - known[1])
    bmis = (balanced["K4"][0] - known[0], balanced["K4"][1] - known[1])
    length = sum(l for _, l in legs)
    adjusted, run = {}, 0.0
    for i, name in enumerate(chain[1:-1]):
        run += legs[i][1]
        p = balanced[name]
        adjusted[name] = (p[0] - bmis[0] * run / length, p[1] - bmis[1] * run / length)
    # P4, from T1 oriented again on its backsight's bearing as the angular balance left it (not
    # the bearing between the adjusted positions, which the compass rule turns by 0.4" here).
    t1 = adjusted["T1"]
    o = legs[0][0] - angular / n + 180 - reading[("T1", "K1")]
    adjusted["P4"] = polar(t1, o + reading[("T1", "P4")], hz[("T1", "P4")])
    computed = {"T1": at["T1"], "T2": at["T2"],
                "P4": polar(at["T1"], orientation["T1"] + reading[("T1", "P4")], hz[("T1", "P4")])}
    # Heights: the zenith error shortens T1's rise to T2; each leg's rise is the mean of its two
    # ends', and the height misclosure goes to the legs in proportion to their lengths.
    _, zenith, slope, _ = sight_values(*ZENITH_ERROR[:2], [DISTANCE_ERROR])
    short = slope * (math.cos(math.radians(zenith + ZENITH_ERROR[2])) - math.cos(math.radians(zenith)))
    mis_z = short / 2
    heights = {"computed": {"T1": TRUE["T1"][2], "T2": TRUE["T2"][2] + short, "P4": TRUE["P4"][2]}}
    cum1, cum2 = legs[0][1], legs[0][1] + legs[1][1]
    t1 = TRUE["T1"][2] - mis_z * cum1 / length
    heights["adjusted"] = {"T1": t1, "T2": TRUE["T2"][2] + mis_z - mis_z * cum2 / length,
                           "P4": TRUE["P4"][2] + t1 - TRUE["T1"][2]}
    return {"heights": heights, "misclosure_z": mis_z, "orientation": orientation["K1"], "computed": computed, "adjusted": adjusted, "angular": angular, "misclosure": mis,
            "balanced": bmis, "length": length}


# --- Running tsimport and reading every output back -------------------------------------------

class Audit:
    def __init__(self, tsimport, work):
        self.tsimport, self.work = tsimport, work
        self.faults = []
        self.checked = 0

    def fault(self, where, text):
        self.faults.append(f"{where}: {text}")

    def near(self, where, got, want, tol):
        self.checked += 1
        if want is None or got is None:
            if (want is None) != (got is None):
                self.fault(where, f"{got!r}, expected {want!r}")
            return
        if not abs(got - want) <= tol:
            self.fault(where, f"{got!r}, expected {want!r} (off by {got - want:.3g}, tolerance {tol:g})")

    def run(self, args, survey, out=None):
        cmd = [self.tsimport, "--settings", os.path.join(self.work, "settings.ini"), *args]
        if out:
            cmd += ["-o", out]
        proc = subprocess.run(cmd + [survey], cwd=self.work, capture_output=True, text=True)
        if proc.returncode not in (0,):
            # The error, not the notes or the header's other units that the settings overrule
            said = [l for l in proc.stderr.splitlines() if ": note:" not in l and "were read in" not in l]
            self.fault(" ".join(args) + " " + os.path.basename(survey), f"status {proc.returncode}: {said[-3:]}")
        return proc


def num(text):
    return float(text) if text not in ("", None) else None


def from_json(text):
    doc = json.loads(text)
    places = {}
    for f in doc["files"]:
        for kind in ("points", "stations"):
            for p in f[kind]:
                places[(kind[:-1], p["name"])] = (p.get("n"), p.get("e"), p.get("z"), p.get("source"))
    return places


def csv_meteo(audit, where, rows, per):
    """The stations' instrument height, pressure and temperature, in metres, mmHg and °C."""
    for r in rows:
        if r["kind"] != "station":
            continue
        audit.near(f"{where} {r['name']} instrument_height", num(r["instrument_height"]),
                   float(fmt_len(IH[r["name"]], per)) * per, 1e-9)
        audit.near(f"{where} {r['name']} pressure [mmHg]", num(r["pressure"]), METEO[0] / HPA_PER_MMHG, 2e-3)
        audit.near(f"{where} {r['name']} temperature [degC]", num(r["temperature"]), METEO[1], 1e-9)


def from_csv(text):
    return {(r["kind"], r["name"]): (num(r["n"]), num(r["e"]), num(r["z"]), r["source"])
            for r in csv.DictReader(io.StringIO(text))}


def from_table(text, unit="m"):
    places, kind, cols = {}, None, None
    for line in text.splitlines():
        word = line.strip()
        if word in ("Points", "Stations"):
            kind, cols = word[:-1].lower(), None
            continue
        if kind and cols is None:
            heads = [f"N [{unit}]", f"E [{unit}]", f"H [{unit}]"]
            if not all(h in line for h in heads):
                raise ValueError(f"the table heads {line.strip()!r}, not in {unit}")
            cols = [line.index(h) + len(h) for h in heads] + [line.index("Source")]
            continue
        if kind and cols:
            if not line.startswith("    ") or not word:
                kind = None
                continue
            vals = []
            for end in cols[:3]:
                vals.append(num(line[:end].split()[-1]) if line[end - 1] != " " else None)
            places[(kind, word.split()[0])] = (*vals, line[cols[3]:].split()[0])
    return places


def from_geojson(text):
    places = {}
    for feature in json.loads(text)["features"]:
        prop, xyz = feature["properties"], feature["geometry"]["coordinates"]
        z = xyz[2] if len(xyz) > 2 else None
        places[(prop["kind"], prop["name"])] = (xyz[1], xyz[0], z, prop["source"])
    return places


def from_landxml(path):
    places = {}
    ns = {"l": "http://www.landxml.org/schema/LandXML-1.2"}
    for p in ET.parse(path).getroot().iterfind(".//l:CgPoint", ns):
        v = [float(x) for x in p.text.split()]
        places[p.get("name")] = (v[0], v[1], v[2] if len(v) > 2 else None, p.get("desc").split(": ")[1])
    return places


def landxml_observations(audit, where, path, doc, reading):
    """Each sight of the LandXML as JSON gives it, the fields named by what they mean."""
    ns = {"l": "http://www.landxml.org/schema/LandXML-1.2"}
    raws = list(ET.parse(path).getroot().iterfind(".//l:RawObservation", ns))
    obs = doc["files"][0]["observations"]
    if len(raws) != len(obs):
        audit.fault(where, f"{len(raws)} observations, JSON has {len(obs)}")
        return
    second = "targetHeight" if reading == "target_height" else "horizDistance"
    for raw, o in zip(raws, obs):
        zenith = o.get("second_angle")
        if zenith is not None and reading == "elevation":
            zenith = 90.0 - zenith
        pairs = [("horizAngle", o.get("first_angle")), ("zenithAngle", zenith),
                 ("slopeDistance", o.get("first_distance")), (second, o.get("second_distance"))]
        if reading != "target_height":
            pairs.append(("targetHeight", TARGET))
        for attribute, want in pairs:
            audit.near(f"{where} {o['station']}->{o['target']} {attribute}", num(raw.get(attribute)), want, 1e-9)


def rows_like_json(audit, where, rows, doc):
    """Observation rows (CSV's layer, the GeoPackage's) as JSON gives them, in the file's order."""
    obs = doc["files"][0]["observations"]
    if len(rows) != len(obs):
        audit.fault(where, f"{len(rows)} observations, JSON has {len(obs)}")
        return
    for r, o in zip(rows, obs):
        if (r["station"], r["target"]) != (o["station"], o["target"]):
            audit.fault(where, f"{r['station']}->{r['target']} where JSON has {o['station']}->{o['target']}")
        for field in ("first_angle", "second_angle", "first_distance", "second_distance"):
            audit.near(f"{where} {o['station']}->{o['target']} {field}", num(r[field]), o.get(field),
                       1e-12 * max(1.0, abs(o.get(field) or 0)))


def ogr_rows(path, layer, geometry=None):
    args = ["-lco", f"GEOMETRY={geometry}"] if geometry else []
    proc = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", path, layer, *args], capture_output=True, text=True)
    return list(csv.DictReader(io.StringIO(proc.stdout)))


def from_dxf(path):
    places, last = {}, None
    for e in ezdxf.readfile(path).modelspace():
        if e.dxftype() == "POINT":
            last = (e.dxf.location, e.dxf.layer)
        elif e.dxftype() == "TEXT" and last is not None:
            (x, y, z), layer = last
            flat = layer.endswith("_2D")
            places[e.dxf.text] = (y, x, None if flat else z, layer)
            last = None
    return places


def from_gpkg(audit, path):
    places = {}
    for layer in ("points", "stations"):
        for r in ogr_rows(path, layer, "AS_WKT"):
            # POINT Z (x y z) where the height is known, POINT (x y) where it is not
            if "(" not in r["WKT"]:
                places[(layer[:-1], r["name"])] = (None, None, None, r["source"])
                continue
            xyz = [float(v) for v in r["WKT"].split("(")[1].rstrip(")").split()]
            places[(layer[:-1], r["name"])] = (xyz[1], xyz[0], xyz[2] if len(xyz) > 2 else None, r["source"])
    return places


STATIONS = [s for s, _, _ in SETUPS]


def expected_places(reading):
    """(kind, name) -> N, E, H and source, as every output must give them."""
    want = {}
    for name, (n, e, h) in TRUE.items():
        if name == "P3" and reading == "target_height":
            continue  # no horizontal distance: nothing places it
        source = "resected" if name in FREE else "intersected" if name in DIRECTION_ONLY else \
            "file" if name in KNOWN else "computed"
        if name in KNOWN or name not in STATIONS:
            want[("point", name)] = (n, e, h, source)
        if name in STATIONS:
            want[("station", name)] = (n, e, h, source)
    return want


def settings_args(case):
    _, units, source, reading, raw, refraction = case
    values = units if source == "settings" else (0,) * 5
    args = []
    for key, value in zip(SETTING_KEYS, values):
        args += ["--set", f"{key}={value}"]
    if reading == "target_height":
        args += ["--reading", "second_distance=target_height"]
    else:
        args += ["--target-height", str(TARGET)]
    if reading == "elevation":
        args += ["--reading", "second_angle=elevation"]
    if raw:
        args += ["--distances", "raw"]
    if refraction:
        args += ["--refraction", refraction]
    return args


def compare_places(audit, where, got, want, tol, same_as=None, by_name=False):
    """Every expected place with its position and source; no height where none is known."""
    for key, (n, e, h, source) in want.items():
        k = key[1] if by_name else key
        if k not in got:
            audit.fault(where, f"{key[0]} {key[1]} missing")
            continue
        gn, ge, gh, gsource = got[k]
        audit.near(f"{where} {key[1]} N", gn, n, tol)
        audit.near(f"{where} {key[1]} E", ge, e, tol)
        audit.near(f"{where} {key[1]} H", gh, h, tol)
        if source and gsource != source:
            audit.fault(where, f"{key[1]} has source {gsource}, expected {source}")
        if same_as is not None and key in same_as:
            for a, b, axis in zip(got[k][:3], same_as[key][:3], "NEH"):
                if (a is None) != (b is None) or (a is not None and abs(a - b) > 1e-9 * max(1, abs(b))):
                    audit.fault(where, f"{key[1]} {axis} {a!r} where JSON has {b!r}")


def check_observations(audit, where, doc, written, case):
    _, (au, du, _, _, _), _, reading, _, _ = case
    angle, per = ANGLES[au], DISTANCES[du]
    f = doc["files"][0]
    obs = f["observations"]
    if len(obs) != len(written):
        audit.fault(where, f"{len(obs)} observations, {len(written)} written")
        return
    for o, (s, t, a1, a2, d1, d2) in zip(obs, written):
        label = f"{where} observation {s}->{t}"
        for field, text, conv in (("first_angle", a1, lambda x: read_angle(x, angle)),
                                  ("second_angle", a2, lambda x: read_angle(x, angle)),
                                  ("first_distance", d1, lambda x: float(x) * per),
                                  ("second_distance", d2, lambda x: float(x) * per)):
            audit.near(f"{label} {field}", o.get(field), conv(text) if text else None,
                       ANGLE_TOL if "angle" in field else 1e-9)
    for st in f["stations"]:
        audit.near(f"{where} {st['name']} instrument_height", st.get("instrument_height"),
                   float(fmt_len(IH[st["name"]], per)) * per, 1e-9)
        # psi by the plug-in's 51.715 mmHg, 1.4 ppm from the pound's definition
        audit.near(f"{where} {st['name']} pressure [mmHg]", st.get("pressure"), METEO[0] / HPA_PER_MMHG, 2e-3)
        audit.near(f"{where} {st['name']} temperature [degC]", st.get("temperature"), METEO[1], 1e-9)


def check_computations(audit, where, f, case):
    """Orientations, faces and the closure of the traverse of the true survey."""
    reading = case[3]
    orient = {name: o for name, o, _ in SETUPS}
    seen = set()
    for row in f["orientations"]:
        st = row["station"]
        seen.add(st)
        want = orient[st] % 360.0
        got = row["mean_orientation"] % 360.0
        audit.near(f"{where} orientation of {st}", (got - want + 180) % 360 - 180, 0.0, ANGLE_TOL)
        if row["weight"] > 0:
            audit.near(f"{where} orientation {st}->{row['target']}", (row["orientation"] - want + 180) % 360 - 180,
                       0.0, ANGLE_TOL)
    # A free station is oriented by its resection; its sights are listed as checks instead.
    for st in (s for s in STATIONS if s not in FREE):
        if st not in seen:
            audit.fault(where, f"no orientation of the set-up on {st}")
    if reading != "elevation":
        faces = {x["station"]: x for x in f["faces"]}
        for st in TWO_FACES:
            if st not in faces:
                audit.fault(where, f"no faces for {st}")
                continue
            audit.near(f"{where} collimation of {st}", faces[st].get("collimation"), COLLIMATION, ANGLE_TOL)
            audit.near(f"{where} index error of {st}", faces[st].get("index_error"), INDEX, ANGLE_TOL)
    # Every sight of a place with a position is a check: on the true survey each difference is nil.
    for row in f["checks"]:
        for key in ("difference_e", "difference_n", "difference_z", "difference_horizontal"):
            if key in row:
                audit.near(f"{where} check {row['station']}->{row['target']} {key}", row[key], 0.0, TOL)
    trav = [t for t in f["traverses"] if t["stations"] == ["K1", "T1", "T2", "K4"]]
    if len(trav) != 1:
        audit.fault(where, f"traverses {[t['stations'] for t in f['traverses']]}, expected K1 T1 T2 K4")
        return
    t = trav[0]
    if t["closure"] != "link":
        audit.fault(where, f"the traverse closes as {t['closure']}")
    for key in ("misclosure_e", "misclosure_n", "misclosure", "balanced_misclosure", "misclosure_z"):
        audit.near(f"{where} traverse {key}", t.get(key), 0.0, TOL)
    audit.near(f"{where} traverse angular_misclosure", t.get("angular_misclosure"), 0.0, ANGLE_TOL)
    length = sum(bearing(TRUE[a], TRUE[b])[1] for a, b in zip(["K1", "T1", "T2"], ["T1", "T2", "K4"]))
    audit.near(f"{where} traverse length", t.get("length"), length, TOL)


def check_compass(audit, where, survey, args):
    ref = compass_reference()
    for mode in ("computed", "adjusted"):
        extra = ["--adjust", "compass"] if mode == "adjusted" else []
        proc = audit.run(args + extra + ["--format", "json"], survey)
        if proc.returncode != 0:
            continue
        doc = json.loads(proc.stdout)
        f = doc["files"][0]
        places = from_json(proc.stdout)
        for name, (n, e) in ref[mode].items():
            kind = "point" if name == "P4" else "station"
            got = places.get((kind, name))
            if got is None:
                audit.fault(f"{where} {mode}", f"{name} missing")
                continue
            audit.near(f"{where} {mode} {name} N", got[0], n, TOL)
            audit.near(f"{where} {mode} {name} E", got[1], e, TOL)
            audit.near(f"{where} {mode} {name} H", got[2], ref["heights"][mode][name], TOL)
            if got[3] != mode:
                audit.fault(f"{where} {mode}", f"{name} has source {got[3]}")
        k1 = [o["mean_orientation"] for o in f["orientations"] if o["station"] == "K1"]
        audit.near(f"{where} {mode} K1's orientation", k1[0] if k1 else None, ref["orientation"], ANGLE_TOL)
        t = [t for t in f["traverses"] if t["stations"][:1] == ["K1"]]
        if len(t) != 1:
            audit.fault(f"{where} {mode}", "no traverse from K1")
            continue
        t = t[0]
        audit.near(f"{where} {mode} angular misclosure", t.get("angular_misclosure"), ref["angular"], ANGLE_TOL)
        audit.near(f"{where} {mode} misclosure_n", t.get("misclosure_n"), ref["misclosure"][0], TOL)
        audit.near(f"{where} {mode} misclosure_e", t.get("misclosure_e"), ref["misclosure"][1], TOL)
        audit.near(f"{where} {mode} balanced_misclosure_n", t.get("balanced_misclosure_n"), ref["balanced"][0], TOL)
        audit.near(f"{where} {mode} balanced_misclosure_e", t.get("balanced_misclosure_e"), ref["balanced"][1], TOL)
        audit.near(f"{where} {mode} length", t.get("length"), ref["length"], TOL)
        audit.near(f"{where} {mode} misclosure_z", t.get("misclosure_z"), ref["misclosure_z"], TOL)
        # 1 : N, N the length over the balanced misclosure, as far as TOL of that misclosure holds it
        closing = math.hypot(*ref["balanced"])
        audit.near(f"{where} {mode} precision", t.get("precision"), ref["length"] / closing,
                   ref["length"] / closing * TOL / closing)
        if t.get("reciprocal_legs") != 3 or t.get("within_tolerance") is not True:
            audit.fault(f"{where} {mode}", f"reciprocal_legs {t.get('reciprocal_legs')}, within {t.get('within_tolerance')}")
        if t.get("adjusted") != (mode == "adjusted"):
            audit.fault(f"{where} {mode}", f"traverse adjusted is {t.get('adjusted')}")


def check_table_traverse(audit, where, survey, args):
    """The table's line of the traverse with errors: seconds, millimetres, 1 : N as printed."""
    ref = compass_reference()
    p = audit.run(args + ["--adjust", "compass"], survey)
    line = next((l.split() for l in p.stdout.splitlines() if l.strip().startswith("K1 T1 T2 K4")), None)
    if line is None:
        audit.fault(where, "no traverse K1 T1 T2 K4 in the table")
        return
    # K1 T1 T2 K4 link length angular tolerance dE dN linear balanced 1 : N 1 : 10000 within adjusted
    audit.near(f"{where} length", float(line[5]), ref["length"], 5e-4 + TOL)
    audit.near(f"{where} angular [\"]", float(line[6]), ref["angular"] * 3600, 0.05 + ANGLE_TOL * 3600)
    audit.near(f"{where} angular tolerance [\"]", float(line[7]), 20 * math.sqrt(4), 0.05)
    audit.near(f"{where} dE", float(line[8]), ref["misclosure"][1], TABLE_TOL)
    audit.near(f"{where} dN", float(line[9]), ref["misclosure"][0], TABLE_TOL)
    audit.near(f"{where} linear", float(line[10]), math.hypot(*ref["misclosure"]), TABLE_TOL)
    audit.near(f"{where} balanced", float(line[11]), math.hypot(*ref["balanced"]), TABLE_TOL)
    closing = math.hypot(*ref["balanced"])
    audit.near(f"{where} precision", float(line[14]), ref["length"] / closing,
               0.5 + ref["length"] / closing * TOL / closing)
    if line[18:] != ["yes", "compass"]:
        audit.fault(where, f"within and adjusted are {line[18:]}")


def check_blunder(audit, case):
    """The traverse with T1's distance to T2 25 cm long, every other value true: a blunder must not
    pass as a result. Each adjustment fails the run (status 1), names that sight, and adjusts
    nothing: the positions stay as computed from the sights."""
    survey = os.path.join(audit.work, "blunder.txt")
    write_survey(survey, case, TRAVERSE_SETUPS, [("T1", "T2", 0.25)])
    args = settings_args(case)
    for mode, names in (("lsq", r"--adjust lsq: a blunder: the distance of line \d+ \(T1 to T2\)"),
                        ("compass", r"is outside its tolerance: .*likely the distance T1 T2")):
        cmd = [audit.tsimport, "--settings", os.path.join(audit.work, "settings.ini"), *args, "--adjust", mode,
               "--format", "json", survey]
        proc = subprocess.run(cmd, cwd=audit.work, capture_output=True, text=True)
        audit.checked += 1
        if proc.returncode != 1 or not re.search(names, proc.stderr):
            audit.fault(f"blunder {mode}", f"status {proc.returncode}, standard error {proc.stderr[-400:]!r}")
            continue
        sources = {item["name"]: item.get("source") for f in json.loads(proc.stdout)["files"]
                   for item in f["points"] + f["stations"]}
        if sources.get("T2") != "computed":
            audit.fault(f"blunder {mode}", f"T2 written as {sources.get('T2')!r}, not as computed")


def utm(lat, lon, central):
    """Easting, northing and point scale of transverse Mercator on WGS 84, k0 0.9996 (Snyder's
    series: within a nanometre a metre this near the central meridian)."""
    a, f, k0 = 6378137.0, 1 / 298.257223563, 0.9996
    e2 = f * (2 - f)
    ep2 = e2 / (1 - e2)
    phi = math.radians(lat)
    n = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    t = math.tan(phi) ** 2
    c = ep2 * math.cos(phi) ** 2
    big_a = math.radians(lon - central) * math.cos(phi)
    e4, e6 = e2 * e2, e2 ** 3
    m = a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi - (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * math.sin(2 * phi)
             + (15 * e4 / 256 + 45 * e6 / 1024) * math.sin(4 * phi) - 35 * e6 / 3072 * math.sin(6 * phi))
    x = k0 * n * (big_a + (1 - t + c) * big_a ** 3 / 6 + (5 - 18 * t + t * t + 72 * c - 58 * ep2) * big_a ** 5 / 120)
    y = k0 * (m + n * math.tan(phi) * (big_a ** 2 / 2 + (5 - t + 9 * c + 4 * c * c) * big_a ** 4 / 24
                                        + (61 - 58 * t + t * t + 600 * c - 330 * ep2) * big_a ** 6 / 720))
    k = k0 * (1 + (1 + c) * big_a ** 2 / 2 + (5 - 4 * t + 42 * c + 13 * c * c - 28 * ep2) * big_a ** 4 / 24
              + (61 - 148 * t + 16 * t * t) * big_a ** 6 / 720)
    return 500000 + x, y, k


def audit_grid(audit):
    east, north, k = utm(*GRID_AT)
    mean_n = sum(TRUE[p][0] for p in KNOWN) / len(KNOWN)
    mean_e = sum(TRUE[p][1] for p in KNOWN) / len(KNOWN)
    mean_h = sum(TRUE[p][2] for p in KNOWN) / len(KNOWN)
    saved = dict(TRUE)
    for name, (n, e, h) in saved.items():
        TRUE[name] = (n - mean_n + north, e - mean_e + east, h)
    CURRENT["scale"] = k * R / (R + mean_h + GEOID)
    try:
        doc = audit_case(audit, GRID_CASE, ["--crs", "EPSG:32633", "--geoid-separation", str(GEOID)])
        if doc:
            said = doc["files"][0]["reading"]
            where = f"{GRID_CASE[0]} json reading"
            audit.near(f"{where} projection_scale", said.get("projection_scale"), k, 1e-9)
            audit.near(f"{where} scale", said.get("scale"), CURRENT["scale"], 1e-9)
            audit.near(f"{where} mean_height", said.get("mean_height"), mean_h, 1e-6)
            audit.near(f"{where} geoid_separation", said.get("geoid_separation"), GEOID, 1e-9)
    finally:
        TRUE.update(saved)
        CURRENT["scale"] = 1.0


def audit_case(audit, case, extra=()):
    name, (au, du, pu, tu, order), source, reading, raw, _ = case
    work = os.path.join(audit.work, name)
    os.makedirs(work, exist_ok=True)
    survey = os.path.join(work, "truth.txt")
    written = write_survey(survey, case, SETUPS)
    args = settings_args(case) + list(extra)
    want = expected_places(reading)

    proc = audit.run(args + ["--format", "json"], survey)
    if proc.returncode != 0:
        return
    doc = json.loads(proc.stdout)
    units = doc["files"][0]["units"]
    wanted_units = {"angle": {1: "DMS", 2: "gon", 3: "mil", 4: "degree"}[au],
                    "distance": {1: "metre", 2: "international_foot", 3: "us_survey_foot"}[du],
                    "pressure": PRESSURES[pu], "temperature": {1: "degC", 2: "degF"}[tu]}
    for kind, unit in wanted_units.items():
        if units[kind]["unit"] != unit or units[kind]["from"] != ("settings" if source == "settings" else "file"):
            audit.fault(name, f"read {kind} in {units[kind]}, expected {unit} from {source}")
    ref = from_json(proc.stdout)
    compare_places(audit, f"{name} json", ref, want, TOL)
    check_observations(audit, f"{name} json", doc, written, case)
    check_computations(audit, f"{name} json", doc["files"][0], case)

    outputs = [("csv", lambda p: from_csv(p.stdout), TOL, False),
               ("table", lambda p: from_table(p.stdout), TABLE_TOL, False)]
    for fmt, read, tol, by_name in outputs:
        p = audit.run(args + ["--format", fmt], survey)
        if p.returncode == 0:
            compare_places(audit, f"{name} {fmt}", read(p), want, tol, None if fmt == "table" else ref, by_name)
            if fmt == "csv":
                csv_meteo(audit, f"{name} csv", list(csv.DictReader(io.StringIO(p.stdout))), DISTANCES[du])
    p = audit.run(args + ["--format", "csv", "--layer", "observations"], survey)
    if p.returncode == 0:
        rows_like_json(audit, f"{name} csv observations", list(csv.DictReader(io.StringIO(p.stdout))), doc)
    p = audit.run(args + ["--format", "geojson", "--coordinates", "plain"], survey)
    if p.returncode == 0:
        compare_places(audit, f"{name} geojson", from_geojson(p.stdout), want, TOL, ref)
    xml = os.path.join(work, "truth.xml")
    if audit.run(args + ["--format", "landxml"], survey, xml).returncode == 0:
        flat = {k[1]: v for k, v in want.items()}
        compare_places(audit, f"{name} landxml", from_landxml(xml),
                       {("", n): v for n, v in flat.items()}, TOL, None, True)
        landxml_observations(audit, f"{name} landxml", xml, doc, reading)
    if ezdxf is not None:
        dxf = os.path.join(work, "truth.dxf")
        if audit.run(args + ["--format", "dxf"], survey, dxf).returncode == 0:
            # The layer says where a position came from, and _2D that it has no height.
            flat = {("", k[1]): (*v[:3], ("POINTS" if v[3] == "file" else "COMPUTED") + ("_2D" if v[2] is None else ""))
                    for k, v in want.items()}
            compare_places(audit, f"{name} dxf", from_dxf(dxf), flat, TOL, None, True)
    gpkg = os.path.join(work, "truth.gpkg")
    if audit.run(args + ["--format", "gpkg"], survey, gpkg).returncode == 0:
        compare_places(audit, f"{name} gpkg", from_gpkg(audit, gpkg), want, TOL, ref)
        rows_like_json(audit, f"{name} gpkg observations", ogr_rows(gpkg, "observations"), doc)
        csv_meteo(audit, f"{name} gpkg", [dict(r, kind="station") for r in ogr_rows(gpkg, "stations")],
                  DISTANCES[du])

    # Least squares on the true network gives the truth back, the known points held.
    p = audit.run(args + ["--adjust", "lsq", "--format", "json"], survey)
    if p.returncode == 0:
        # A sight without a distance gives the heights' adjustment no height difference, so a
        # point placed by directions alone keeps no height there.
        no_rise = DIRECTION_ONLY | {s for s, sights in FREE.items() if sights}
        adjusted = {k: (v[0], v[1], None if k[1] in no_rise else v[2], "adjusted" if v[3] != "file" else "file")
                    for k, v in want.items()}
        compare_places(audit, f"{name} lsq", from_json(p.stdout), adjusted, TOL)

    # The traverse with an angle and a distance wrong, against the compass rule worked here.
    trav = os.path.join(work, "traverse.txt")
    write_survey(trav, case, TRAVERSE_SETUPS, [DISTANCE_ERROR], [ANGLE_ERROR, ORIENT_ERROR], [ZENITH_ERROR])
    check_compass(audit, f"{name} traverse", trav, args)
    check_table_traverse(audit, f"{name} traverse table", trav, args)
    return doc


def main():
    tsimport, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    audit = Audit(os.path.abspath(tsimport), os.path.abspath(work))
    if ezdxf is None:
        print("ezdxf is missing (Debian's python3-ezdxf): the DXF is not read back")
    for case in CASES:
        audit_case(audit, case)
    audit_grid(audit)
    check_blunder(audit, CASES[0])
    for f in audit.faults:
        print(f)
    print(f"{audit.checked} values checked in {len(CASES)} unit settings and on a grid, {len(audit.faults)} wrong")
    sys.exit(1 if audit.faults else 0)


if __name__ == "__main__":
    main()
