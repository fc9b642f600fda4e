#!/usr/bin/env python3
"""Positions written under --crs/--to-crs, in every output, against PROJ's own cs2cs.

Usage: crs_audit.py TSIMPORT WORKDIR

For each pair of systems a small survey of known points, a station and a computed sight is
written in the input system; tsimport writes it in every format; each format is read back
(GDAL's formats through ogr2ogr) and every position compared with the same point transformed by
cs2cs, with each system's official axis order handled here. Prints the largest difference per
pair and output and exits 1 when one is beyond its tolerance. Uses no code of the project.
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

US_FT = 1200.0 / 3937.0

# from, to, from axis order for cs2cs ('en', 'ne' or 'latlon'), to axis order, metres per unit
# of from and of to (None: degrees), the survey's first known point (N, E in host metres, or
# latitude, longitude for a geographic input), and whether the survey has sights.
CASES = [
    ("EPSG:32633", "EPSG:4326", "en", "latlon", 1, None, (6180000.0, 410000.0), True),
    ("EPSG:32633", "EPSG:3857", "en", "en", 1, 1, (6180000.0, 410000.0), True),
    ("EPSG:31468", "EPSG:25832", "ne", "en", 1, 1, (5334000.0, 4468000.0), True),
    ("EPSG:25832", "EPSG:31468", "en", "ne", 1, 1, (5334000.0, 691000.0), True),
    ("EPSG:5514", "EPSG:4326", "en", "latlon", 1, None, (-1043000.0, -743000.0), True),
    ("EPSG:2263", "EPSG:32618", "en", "en", US_FT, 1, (64000.0, 300000.0), True),
    ("EPSG:32618", "EPSG:2263", "en", "en", 1, US_FT, (4510000.0, 585000.0), True),
    ("EPSG:32633+5773", "EPSG:4979", "en", "latlon", 1, None, (6180000.0, 410000.0), True),
    ("EPSG:32633+5773", "EPSG:4326", "en", "latlon", 1, None, (6180000.0, 410000.0), True),
    ("EPSG:32633+5773", "EPSG:32633+5773", "en", "en", 1, 1, (6180000.0, 410000.0), True),
    ("EPSG:2263+6360", "EPSG:4979", "en", "latlon", US_FT, None, (64000.0, 300000.0), True),
    ("EPSG:4326", "EPSG:32633", "latlon", "en", None, 1, (55.75, 13.56), False),
    ("EPSG:27572", "EPSG:2154", "en", "en", 1, 1, (2428000.0, 600000.0), True),
]

# Known points as offsets (dN, dE, H) in metres, or in degrees / 1000 for a geographic input.
KNOWN = [("R1", 0.0, 0.0, 150.0), ("R2", 250.5, 320.25, 152.3), ("R3", -59.875, 115.875, 149.87)]
SIGHTS = """C,R1,,{R1n},{R1e},150.000,1.560
D,R2,BS,52.06135,89.60311,406.594,406.584
D,R4,,120.31096,90.12744,95.276,95.276
D,X1,,200.00000,90.00000,80.000,80.000
E,R3,MARK,117.42025,90.07180,130.430,130.430
C,R4,,{R4n},{R4e},150.210,1.482
D,R1,BS,300.42211,89.87256,95.276,95.276
"""


# Pairs whose heights PROJ cannot carry here (a geoid grid that Debian's proj-data lacks): cs2cs
# answers with the heights as they were (its ballpark), and every output must leave them empty.
HEIGHTS_UNKNOWN = {("EPSG:2263+6360", "EPSG:4979")}


def vertical(crs):
    return "+" in crs or crs == "EPSG:4979"


def survey(base, sights, geographic):
    step = 0.001 if geographic else 1.0
    lines = ["01NM TS670 204117", "02NM AUDIT 2024-07-09", "03NM 41111", "04NM 19.5", "05NM 99.1"]
    pos = {}
    for name, dn, de, h in KNOWN:
        n, e = base[0] + dn * step, base[1] + de * step
        pos[name] = (n, e, h)
        kind = "B" if name == "R3" else "A"
        code = "MARK," if name == "R3" else ""
        lines.append(f"{kind},{name},{code}{n:.6f},{e:.6f},{h:.3f}")
    if sights:
        r4 = (base[0] - 47.95, base[1] + 82.33, 150.21)
        lines += SIGHTS.format(R1n=f"{base[0]:.3f}", R1e=f"{base[1]:.3f}", R4n=f"{r4[0]:.3f}",
                               R4e=f"{r4[1]:.3f}").splitlines()
    lines.append("F,END")
    return "\n".join(lines) + "\n", pos


def cs2cs(src, dst, src_order, dst_order, points):
    """points: (e, n, z) in the source's unit; returns (x east, y north, z)."""
    def order(e, n, o):
        return (n, e) if o in ("ne", "latlon") else (e, n)
    text = "".join("%r %r %r\n" % (*order(e, n, src_order), z) for e, n, z in points)
    out = subprocess.run(["cs2cs", "-d", "12", src, dst], input=text, capture_output=True, text=True,
                         check=True).stdout
    result = []
    for line in out.splitlines():
        a, b, z = (float(v) for v in line.split()[:3])
        result.append((b, a, z) if dst_order in ("ne", "latlon") else (a, b, z))
    return result


def run(tsimport, work, args, stdout=True):
    proc = subprocess.run([tsimport, "--settings", os.path.join(work, "s.ini"), "--target-height", "1.5",
                           *args], cwd=work, capture_output=True, text=True)
    if proc.returncode not in (0, 1):
        raise RuntimeError(" ".join(args) + ": " + proc.stderr)
    return proc.stdout


def from_json(text, key="e"):
    got = {}
    for f in json.loads(text)["files"]:
        for item in f["points"] + f["stations"]:
            if "e" in item:
                got.setdefault(item["name"], (item["e"], item["n"], item.get("z")))
    return got


def from_geojson(text):
    got = {}
    for f in json.loads(text)["features"]:
        c = f["geometry"]["coordinates"]
        got.setdefault(f["properties"]["name"], (c[0], c[1], c[2] if len(c) > 2 else None))
    return got


def from_csv(text):
    got = {}
    for row in csv.DictReader(io.StringIO(text)):
        if row["e"]:
            got.setdefault(row["name"], (float(row["e"]), float(row["n"]), float(row["z"]) if row["z"] else None))
    return got


def from_table(text):
    got = {}
    head = None
    for line in text.splitlines():
        if re.match(r"^\s+Name\s", line):
            head = [(m.group(), m.start(), m.end()) for m in re.finditer(r"\S+(?: \S+)*", line)]
            continue
        if head is None or not line.startswith("    ") or line.startswith("     "):
            if not line.startswith("    "):
                head = None
            continue
        # A cell lines up with its heading: numbers end where it ends, texts begin where it begins;
        # an empty cell (no code, no height) is simply not there.
        row = {}
        for m in re.finditer(r"\S+(?: \S+)*", line):
            for name, start, end in head:
                if m.end() == end or m.start() == start:
                    row.setdefault(name, m.group())
                    break
        x = next((row[k] for k in row if k.startswith(("E [", "Longitude"))), "")
        y = next((row[k] for k in row if k.startswith(("N [", "Latitude"))), "")
        z = next((row[k] for k in row if k.startswith("H [")), "")
        try:
            got.setdefault(row["Name"], (float(x), float(y), float(z) if z else None))
        except (ValueError, KeyError):
            pass
    return got


def from_ogr(path, layers):
    got = {}
    if os.path.isdir(path):  # a folder of layer files; points without heights may be a layer of their own
        layers = [os.path.splitext(n)[0] for n in sorted(os.listdir(path))
                  if n.endswith((".shp", ".fgb")) and os.path.splitext(n)[0].split("_2d")[0] in layers]
    for layer in layers:
        # As text, so that a point without a height (2-D in a 3-D layer, or Z NaN) reads as none.
        out = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", path, *([layer] if layer else []), "-lco",
                              "GEOMETRY=AS_WKT"], capture_output=True, text=True, check=True).stdout
        for row in csv.DictReader(io.StringIO(out)):
            m = re.match(r"POINT(?: Z)? \(([^ ]+) ([^ ]+)(?: ([^ )]+))?\)", row.get("WKT", ""))
            if m:
                z = float(m.group(3)) if m.group(3) else math.nan
                got.setdefault(row["name"], (float(m.group(1)), float(m.group(2)), None if math.isnan(z) else z))
    return got


def from_kml(path):
    got = {}
    ns = {"k": "http://www.opengis.net/kml/2.2"}
    for pm in ET.parse(path).getroot().iter("{http://www.opengis.net/kml/2.2}Placemark"):
        name = pm.find("k:name", ns)
        pt = pm.find(".//k:Point/k:coordinates", ns)
        if name is not None and pt is not None:
            v = [float(s) for s in pt.text.strip().split(",")]
            got.setdefault(name.text, (v[0], v[1], v[2] if len(v) > 2 else None))
    return got


def from_landxml(text):
    got = {}
    for el in ET.fromstring(text.encode()).iter():
        if el.tag.endswith("CgPoint") and el.text and el.text.split():
            v = [float(s) for s in el.text.split()]
            got.setdefault(el.get("name"), (v[1], v[0], v[2] if len(v) > 2 else None))
    return got


def from_dxf(path):
    """POINT entities, named by the TEXT that follows each."""
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    pairs = [(lines[i].strip(), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    got, point, entity, values = {}, None, None, {}
    for code, value in pairs + [("0", "EOF")]:
        if code == "0":
            if entity == "POINT":
                point = (float(values["10"]), float(values["20"]), float(values.get("30", 0)))
            elif entity == "TEXT" and point is not None:
                got.setdefault(values.get("1"), point)
                point = None
            entity, values = value, {}
        elif code in ("1", "10", "20", "30") and code not in values:
            values[code] = value
    return got


def main():
    tsimport, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    worst = 0.0
    failed = False
    for src, dst, src_order, dst_order, src_unit, dst_unit, base, sights in CASES:
        geographic = src_unit is None
        text, known = survey(base, sights, geographic)
        with open(os.path.join(work, "audit.txt"), "w") as f:
            f.write(text)
        crs = ["--crs", src]
        # The survey's positions in the input system (the computed one too), then through cs2cs.
        plane = from_json(run(tsimport, work, crs + ["--format", "json", "--scale-factor", "off", "audit.txt"]))
        names = sorted(plane)
        ref = dict(zip(names, cs2cs(src, dst, src_order, dst_order, [(plane[k][0], plane[k][1],
                                                                        plane[k][2] or 0) for k in names])))
        # Heights: between two systems that say what their heights are of, as PROJ carries them;
        # else as the survey gave them, in the output's unit (a geographic system's in metres).
        for k in names:
            h = plane[k][2]
            if h is None or (src, dst) in HEIGHTS_UNKNOWN:
                ref[k] = (ref[k][0], ref[k][1], None)
            elif not (vertical(src) and vertical(dst)):
                metres = h * (src_unit or 1)
                ref[k] = (ref[k][0], ref[k][1], metres / (dst_unit or 1))
        # The file's own known points must be what the file said (in the input unit).
        for name, (n, e, h) in known.items():
            s = 1 if geographic else 1 / src_unit
            assert abs(plane[name][0] - e * s) < 1e-6 and abs(plane[name][1] - n * s) < 1e-6, (src, name)
        # GeoJSON and KML go from the output system to WGS 84: GeoJSON's heights above its
        # ellipsoid where the output system says what its heights are of, KML's as they were.
        out_unit = dst_unit or 1
        globe_ref = cs2cs(dst, "EPSG:4979" if vertical(dst) else "EPSG:4326", dst_order, "latlon",
                          [(ref[k][0], ref[k][1], ref[k][2] or 0) for k in names])
        wgs84 = {k: (g[0], g[1], None if ref[k][2] is None else g[2] if vertical(dst) else ref[k][2] * out_unit)
                 for k, g in zip(names, globe_ref)}
        kml_ref = {k: (g[0], g[1], None if ref[k][2] is None else ref[k][2] * out_unit)
                   for k, g in zip(names, globe_ref)}
        to = crs + ["--to-crs", dst, "--scale-factor", "off"]
        outs = {}
        outs["table"] = from_table(run(tsimport, work, to + ["audit.txt"]))
        outs["json"] = from_json(run(tsimport, work, to + ["--format", "json", "audit.txt"]))
        outs["csv"] = from_csv(run(tsimport, work, to + ["--format", "csv", "audit.txt"]))
        outs["geojson plain"] = from_geojson(run(tsimport, work, to + ["--format", "geojson", "--coordinates",
                                                                          "plain", "audit.txt"]))
        for fmt, target, layers in (("gpkg", "a.gpkg", ["points", "stations"]),
                                    ("fgb", "fgb", ["points", "stations"]),
                                    ("shp", "shp", ["points", "stations"])):
            run(tsimport, work, to + ["--format", fmt, "-o", target, "audit.txt"])
            outs[fmt] = from_ogr(os.path.join(work, target), layers)
        geo = dst_unit is None
        if not geo:
            run(tsimport, work, to + ["--format", "landxml", "-o", "a.xml", "audit.txt"])
            outs["landxml"] = from_landxml(open(os.path.join(work, "a.xml"), encoding="utf-8").read())
            run(tsimport, work, to + ["--format", "dxf", "-o", "a.dxf", "audit.txt"])
            outs["dxf"] = from_dxf(os.path.join(work, "a.dxf"))
        globe = {}
        globe["geojson"] = from_geojson(run(tsimport, work, to + ["--format", "geojson", "audit.txt"]))
        run(tsimport, work, to + ["--format", "kml", "-o", "a.kml", "audit.txt"])
        globe["kml"] = from_kml(os.path.join(work, "a.kml"))
        print(f"{src} -> {dst}")
        for label, got, expected in [(k, v, ref) for k, v in outs.items()] + \
                                    [("geojson", globe["geojson"], wgs84), ("kml", globe["kml"], kml_ref)]:
            tol = 1e-3 if expected is ref and not geo else 1e-8
            dmax, zmax, missing = 0.0, 0.0, []
            for k in names:
                if k not in got:
                    missing.append(k)
                    continue
                dmax = max(dmax, abs(got[k][0] - expected[k][0]), abs(got[k][1] - expected[k][1]))
                if expected[k][2] is not None:
                    zmax = max(zmax, abs((got[k][2] or math.nan) - expected[k][2]) if got[k][2] is not None
                               else math.inf)
                elif got[k][2] is not None and label != "dxf":
                    zmax = math.inf  # a height where none is known (a DXF point's is 0 for none)
            bad = dmax > tol or not zmax <= 1e-3 or missing
            failed |= bool(bad)
            print(f"  {label:14s} xy {dmax:.3g}  z {zmax:.3g}{'  missing ' + ','.join(missing) if missing else ''}"
                  f"{'  FAULT' if bad else ''}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
