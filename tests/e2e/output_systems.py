#!/usr/bin/env python3
"""Positions under --crs and --to-crs against reference values worked out without tsimport.

Usage: output_systems.py TSIMPORT WORKDIR

The references are the known point R1 (and its height) transformed by PROJ 9.1.1's cs2cs, each
system in its official axis order and turned here to x east, y north (for example
`echo 410000 6180000 150 | cs2cs -d 10 EPSG:32633+5773 EPSG:4979`, which answers latitude first).
Planes are in their own unit: EPSG:2263 in US survey feet, the survey's metres divided by
1200/3937. crs_audit.py checks every output format against cs2cs as it runs; this table keeps the
figures themselves, so that a change in how tsimport (or a library under it) places a point shows.
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# --crs, --to-crs, R1 as the file gives it (N, E: metres, or latitude and longitude for a
# geographic --crs), and R1 in the output: x, y, z of JSON, then z of GeoJSON (WGS 84, whose
# heights are above the ellipsoid where the system says what its heights are of).
CASES = [
    ("EPSG:32633", "EPSG:4326", (6180000, 410000), (13.5658670103, 55.7573047370, 150.0), 150.0),
    ("EPSG:32633", "EPSG:3857", (6180000, 410000), (1510145.40776, 7510252.82043, 150.0), 150.0),
    # Northing first in the system's definition: x must still be the easting.
    ("EPSG:31468", "EPSG:25832", (5334000, 4468000), (691065.10594, 5335410.06062, 150.0), 150.0),
    ("EPSG:25832", "EPSG:31468", (5334000, 691000), (4467879.96841, 5332593.59188, 150.0), 150.0),
    # Negative coordinates on axes that point west and south in the original definition.
    ("EPSG:5514", "EPSG:4326", (-1043000, -743000), (14.4185939099, 50.0873466315, 150.0), 150.0),
    # Feet in, metres out, and the reverse: heights follow the unit.
    ("EPSG:2263", "EPSG:32618", (64000, 300000), (584427.99085, 4510709.69546, 150.0), 150.0),
    ("EPSG:32618", "EPSG:2263", (4510000, 585000), (986100.59345, 207622.99026, 492.12500), 150.0),
    # EGM96 heights become ellipsoidal in 3-D, through the geoid grid of Debian's proj-data ...
    ("EPSG:32633+5773", "EPSG:4979", (6180000, 410000), (13.5658670103, 55.7573047370, 185.452848), 185.452848),
    # ... and stay as they were in 2-D, as PROJ leaves them.
    ("EPSG:32633+5773", "EPSG:4326", (6180000, 410000), (13.5658670103, 55.7573047370, 150.0), 150.0),
    ("EPSG:32633+5773", None, (6180000, 410000), (410000.0, 6180000.0, 150.0), 185.452848),
    # NAVD88 heights need a geoid grid that proj-data lacks: cs2cs answers 150 (PROJ's ballpark
    # takes them as they are); tsimport leaves them empty (None), in feet or metres alike.
    ("EPSG:2263+6360", "EPSG:4979", (64000, 300000), (-74.0, 40.7430048608, None), None),
    ("EPSG:2263+5703", "EPSG:4979", (64000, 300000), (-74.0, 40.7430048608, None), None),
    # Its plane in feet, its heights in metres: written in the feet, in its own system.
    ("EPSG:2263+5703", None, (64000, 300000), (984250.0, 209973.33333, 492.12500), None),
    # A vertical datum PROJ knows no way from to the ellipsoid: cs2cs answers 150 again.
    ("EPSG:32637+5705", "EPSG:4979", (6180000, 410000), (37.5658670103, 55.7573047370, None), None),
    ("EPSG:4326", "EPSG:32633", (55.75, 13.56), (409614.94882, 6179194.76432, 150.0), 150.0),
    # The Paris meridian of the input, through the grid shift between the two datums.
    ("EPSG:27572", "EPSG:2154", (2428000, 600000), (651313.02611, 6861349.80975, 150.0), 150.0),
]

SURVEY = """01NM TS670 204117
02NM SYSTEMS 2024-07-09
03NM 41111
04NM 19.5
05NM 99.1
A,R1,{n},{e},150.000
F,END
"""


def near(got, want):
    """Heights within 0.1 mm, or both unknown."""
    return got is None and want is None or got is not None and want is not None and abs(got - want) <= 1e-4


def run(tsimport, work, args):
    proc = subprocess.run([tsimport, "--settings", os.path.join(work, "s.ini"), *args, "r1.txt"], cwd=work,
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError(" ".join(args) + f": status {proc.returncode}\n{proc.stderr}")
    return proc.stdout, proc.stderr


def main():
    tsimport, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    faults = []
    for src, dst, (n, e), want, geojson_z in CASES:
        with open(os.path.join(work, "r1.txt"), "w") as f:
            f.write(SURVEY.format(n=n, e=e))
        args = ["--crs", src] + (["--to-crs", dst] if dst else [])
        geo = abs(want[0]) <= 180 and abs(want[1]) <= 90
        tol = 1e-9 if geo else 1e-4  # degrees (0.1 mm), or the plane's unit
        out, err = run(tsimport, work, args + ["--format", "json"])
        point = json.loads(out)["files"][0]["points"][0]
        got = (point["e"], point["n"], point.get("z"))
        if abs(got[0] - want[0]) > tol or abs(got[1] - want[1]) > tol or not near(got[2], want[2]):
            faults.append(f"{src} -> {dst}: JSON has {got}, expected {want}")
        if (want[2] is None) != ("heights written without a value" in err):
            faults.append(f"{src} -> {dst}: JSON's standard error does not say whether heights are known: {err}")
        out, err = run(tsimport, work, args + ["--format", "geojson"])
        coordinates = json.loads(out)["features"][0]["geometry"]["coordinates"]
        if not near(coordinates[2] if len(coordinates) > 2 else None, geojson_z):
            faults.append(f"{src} -> {dst}: GeoJSON's coordinates {coordinates}, expected height {geojson_z}")
        if (geojson_z is None) != ("heights written without a value" in err):
            faults.append(f"{src} -> {dst}: GeoJSON's standard error does not say whether heights are known: {err}")
    # LandXML has one linear unit for the document: the positions' (feet), lengths of sights too.
    with open(os.path.join(work, "r1.txt"), "w") as f:
        f.write(SURVEY.format(n=4510000, e=585000).replace("F,END", "C,R1,,4510000,585000,150,1.524\nF,END"))
    run(tsimport, work, ["--crs", "EPSG:32618", "--to-crs", "EPSG:2263", "--format", "landxml", "-o", "r1.xml"])
    root = ET.parse(os.path.join(work, "r1.xml")).getroot()
    ns = "{http://www.landxml.org/schema/LandXML-1.2}"
    units = root.find(f"{ns}Units/{ns}Imperial")
    setup = root.find(f".//{ns}InstrumentSetup")
    if units is None or units.get("linearUnit") != "USSurveyFoot":
        faults.append("LandXML in EPSG:2263 does not say US survey feet")
    if setup is None or abs(float(setup.get("instrumentHeight")) - 1.524 * 3937 / 1200) > 1e-9:
        faults.append("LandXML in EPSG:2263 has the instrument height in another unit than its positions")
    # Degrees in a CgPoint's northing and easting would pass for a plane's, and LandXML has no
    # name for kilometres: both refused.
    for system, says in (("EPSG:4326", "EPSG:4326 is geographic"), ("+proj=utm +zone=18 +units=km", "kilometre")):
        proc = subprocess.run([tsimport, "--settings", os.path.join(work, "s.ini"), "--crs", "EPSG:32618",
                               "--to-crs", system, "--format", "landxml", "-o", "r1.xml", "r1.txt"], cwd=work,
                              capture_output=True, text=True)
        if proc.returncode != 2 or says not in proc.stderr:
            faults.append(f"LandXML into {system}: status {proc.returncode}, {proc.stderr}")
    # A datum PROJ has no transformation of into WGS 84 is placed as if it were WGS 84 (about 120 m
    # off here); with the shift given, PROJ moves it and nothing need be said.
    pulkovo = "+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=500000 +y_0=0 +ellps=krass +units=m +no_defs"
    with open(os.path.join(work, "r1.txt"), "w") as f:
        f.write(SURVEY.format(n=6180000, e=410000))
    for system, warned in ((pulkovo, True), (pulkovo + " +towgs84=23.57,-140.95,-79.8,0,0.35,0.79,-0.22", False)):
        out, err = run(tsimport, work, ["--crs", system, "--format", "geojson"])
        if warned != ("as if the two were one datum" in err):
            faults.append(f"GeoJSON from {system}: standard error {err!r}")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
